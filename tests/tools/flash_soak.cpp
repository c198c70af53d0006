// The soak of teldo-flash's engine (scripts/soak; not part of ctest): many consecutive runs
// in one process against one simulator with random status, header, time-out and late-reply
// faults. A run that
// says "ok" must have programmed every byte of the file (the flash is scrambled before each
// run); descriptors, threads and resident memory must not grow between run 10 and the end.
//
//   flash_soak [--runs N] [--baud RATE] [--fault-rate R] [--seed N] FILE.s19
//
// Prints one line per 50 runs and a summary; exit 0 when no run lied and nothing grew.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "sim/sim.h"
#include "tools/flash/target_run.h"

namespace teldo::flash {
namespace {

struct Usage {
    int fds = 0;
    int threads = 0;
    long rssKb = 0;
};

Usage usageNow() {
    Usage u;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++u.fds;
        closedir(dir);
        u.fds -= 3;  // ".", ".." and the listing's own descriptor
    }
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") status >> u.threads;
        else if (key == "VmRSS:") status >> u.rssKb;
        else status.ignore(256, '\n');
    }
    return u;
}

class Quiet final : public TargetEvents {
public:
    void message(const std::string&, const char*) override {}
    void portError(const std::string& port, const PortFailure& failure) override {
        char line[1024];
        portFailureLine(failure, line, sizeof line);
        std::fprintf(stderr, "flash_soak: %s: %s\n", port.c_str(), line);
    }
    void failedAttempt(const std::string&, const char*) override {}
};

class Label final : public TextHolder, public LineSink {
public:
    const char* text() const override { return text_.c_str(); }
    void setText(const char* text) override { text_ = text; }
    void addLine(const char* line) override { std::fprintf(stderr, "%s\n", line); }
private:
    std::string text_;
};

int soak(int argc, char** argv) {
    int runs = 500;
    int baud = 115200;
    double faultRate = 0.03;
    unsigned seed = 1;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && value) runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--baud") == 0 && value) baud = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--fault-rate") == 0 && value) faultRate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && value) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (argv[i][0] != '-' && file == nullptr) file = argv[i];
        else file = nullptr, i = argc;
    }
    if (file == nullptr || runs < 10) {
        std::fprintf(stderr, "usage: flash_soak [--runs N>=10] [--baud RATE] [--fault-rate R] [--seed N] FILE.s19\n");
        return 2;
    }

    auto image = std::make_unique<FirmwareImage>();
    Label label;
    label.setText(file);
    ImageContext ctx{*image, label, label};
    std::atomic<TransferMode> mode{TransferMode::FileDownload};
    FillTable(ctx, mode);
    if (label.text()[0] == '\0') return 3;

    sim::Options options;
    options.baud = baud;
    options.autoReset = true;  // every run's handshake finds a freshly reset loader
    options.faultRate = faultRate;
    options.seed = seed;
    // Status and header faults, a lost request (the PC's time-out) and a late reply (taken
    // by the retry, its twin by nothing): each run must end true to the flash.
    options.randomKinds = {sim::FaultKind::Status, sim::FaultKind::WrongHeader, sim::FaultKind::NoReply,
                           sim::FaultKind::LateReply};
    sim::Simulator target(options);
    std::string error;
    if (!target.openPseudoTerminal(error) || !target.start(error)) {
        std::fprintf(stderr, "flash_soak: %s\n", error.c_str());
        return 1;
    }

    char history[] = "/tmp/teldo-soak-XXXXXX";
    const int historyFd = mkstemp(history);
    if (historyFd >= 0) close(historyFd);
    TargetSettings settings;
    settings.baud = baud;
    settings.connectTimeoutSeconds = 10;
    settings.historyFile = history;

    std::mt19937 scramble(seed);
    std::vector<std::uint8_t> garbage(sim::kFlashSize);
    Quiet quiet;
    const std::atomic<bool> stop{false};
    int ok = 0;
    int failed = 0;
    int falseSuccesses = 0;
    int otherResults = 0;
    Usage at10;
    for (int run = 1; run <= runs; ++run) {
        for (auto& byte : garbage) byte = static_cast<std::uint8_t>(scramble());
        target.setFlash(garbage);
        TargetRun one(target.linePath(), target.linePath(), quiet);
        one.run(ctx, settings, stop, nullptr);
        const Result result = one.outcome().result;
        if (result == Result::Ok) {
            ++ok;
            const std::vector<std::uint8_t> flash = target.flash();
            for (int a = 0; a < kImageSize; ++a) {
                if (image->presentFlags[a] != 0 && flash[static_cast<std::size_t>(a)] != image->imageData[a]) {
                    ++falseSuccesses;
                    std::fprintf(stderr, "flash_soak: run %d said ok, flash differs at %04X\n", run, a);
                    break;
                }
            }
        } else if (result == Result::Failed) {
            ++failed;
        } else {
            ++otherResults;
            std::fprintf(stderr, "flash_soak: run %d ended %s\n", run, resultName(result));
        }
        if (run == 10) at10 = usageNow();
        if (run % 50 == 0 || run == runs) {
            const Usage u = usageNow();
            std::printf("run %d: ok %d failed %d false-successes %d other %d fds %d threads %d rss %ld kB\n",
                        run, ok, failed, falseSuccesses, otherResults, u.fds, u.threads, u.rssKb);
            std::fflush(stdout);
        }
    }
    // The faults the target made, as its records show them (the first kRecordCapacity).
    int late = 0;
    int lost = 0;
    int other = 0;
    for (const sim::RequestRecord& r : target.requests()) {
        if (!r.faulted) continue;
        if (r.fault == sim::FaultKind::LateReply) ++late;
        else if (r.fault == sim::FaultKind::NoReply) ++lost;
        else ++other;
    }
    std::printf("faults late=%d lost=%d status_or_header=%d\n", late, lost, other);
    const Usage end = usageNow();
    const bool flat = end.fds <= at10.fds && end.threads <= at10.threads && end.rssKb <= at10.rssKb + 256;
    std::printf("soak runs=%d ok=%d failed=%d false_successes=%d other=%d "
                "fds=%d->%d threads=%d->%d rss_kb=%ld->%ld %s\n",
                runs, ok, failed, falseSuccesses, otherResults, at10.fds, end.fds, at10.threads,
                end.threads, at10.rssKb, end.rssKb, falseSuccesses == 0 && flat ? "PASS" : "FAIL");
    std::remove(history);
    return falseSuccesses == 0 && otherResults == 0 && flat ? 0 : 1;
}

}  // namespace
}  // namespace teldo::flash

int main(int argc, char** argv) { return teldo::flash::soak(argc, argv); }
