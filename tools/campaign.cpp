// The fault campaign: many downloads by both programs, each against its own simulated
// target with seeded random faults, and for every run a verdict:
//   success        the program said so, and the target's flash holds every byte of the file
//   failure        the program said the download failed, and ended cleanly
//   false success  said successful, but the flash differs from the file
//   unclear        ended without saying either (or with a status that contradicts its words)
//   hang           still running at its time limit (killed)
//   crash          ended by a signal
//
//   teldo-campaign [--desktop EXE] [--console EXE] [--flash EXE] [--runs N] [--rates R,R,...]
//                  [--jobs J] [--seed S] [--baud RATE] [--vanish] [--parallel N --file FILE]
// Every run is at --baud (default 38400, teldo's own rate). --runs is per program and fault
// rate. --vanish instead runs each program against a target
// whose line closes in the middle of the download and prints how each run ended and how much
// CPU it used after the line was gone. Exit status 0 when no run was a false success, hang,
// crash or unclear.
// --parallel N starts N simulators and N console programs at once, all downloading FILE
// without faults, and prints each one's
// flash check and its ratio to the wire limit.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/srec.h"
#include "image/srec_write.h"
#include "image/text_line.h"
#include "link/protocol.h"
#include "sim/sim.h"
#include "tools/process.h"
#include "tools/temp_dir.h"

namespace teldo::reliability {
namespace {


enum class Program { Desktop, Console, Flash };
const char* programName(Program p) {
    return p == Program::Desktop ? "teldowin" : p == Program::Console ? "teldo" : "teldo-flash";
}

// teldo's own line is fixed at 38400; its Linux build opens another rate when
// TELDO_BENCH_BAUD asks, so both programs can run the campaign at any rate of --baud.
constexpr int kConsoleFixedBaud = 38400;

std::vector<std::string> lineEnvironment(Program p, const std::string& path, int baud) {
    std::vector<std::string> env{"TELDO_COM1=" + path};
    if (p == Program::Console && baud != kConsoleFixedBaud)
        env.push_back("TELDO_BENCH_BAUD=" + std::to_string(baud));
    return env;
}

enum class Verdict { Success, Failure, FalseSuccess, Unclear, Hang, Crash };

struct Counts {
    int runs = 0, successes = 0, failures = 0, falseSuccesses = 0, unclear = 0, hangs = 0,
        crashes = 0;
    void add(Verdict v) {
        ++runs;
        switch (v) {
        case Verdict::Success: ++successes; break;
        case Verdict::Failure: ++failures; break;
        case Verdict::FalseSuccess: ++falseSuccesses; break;
        case Verdict::Unclear: ++unclear; break;
        case Verdict::Hang: ++hangs; break;
        case Verdict::Crash: ++crashes; break;
        }
    }
    void add(const Counts& o) {
        runs += o.runs; successes += o.successes; failures += o.failures;
        falseSuccesses += o.falseSuccesses; unclear += o.unclear; hangs += o.hangs;
        crashes += o.crashes;
    }
    bool clean() const { return falseSuccesses == 0 && unclear == 0 && hangs == 0 && crashes == 0; }
};

// A file's bytes as the programs read them, through the one record grammar.
class ImageOfFile final : public RecordSink {
public:
    bool store(uint32_t address, uint8_t value) override {
        if (address > 0xFFFF) return false;
        data[address] = value;
        present[address] = true;
        return true;
    }
    bool load(const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) return false;
        char line[kRecordLineLimit];
        RecordPass pass;
        while (readRecord(file, line, *this, pass) == RecordOutcome::Continue) {
        }
        std::fclose(file);
        return pass.ended;
    }
    bool matches(const std::vector<uint8_t>& flash) const {
        for (int a = 0; a < 0x10000; ++a) {
            if (present[a] && flash[static_cast<std::size_t>(a)] != data[a]) return false;
        }
        return true;
    }
    uint8_t data[0x10000] = {};
    bool present[0x10000] = {};
};

// Small files that pass the desktop program's map check: the start vector at 0x2000, data
// in a few pages, gaps inside pages, the information block in one of them.
std::vector<std::string> writeFiles(const TempDir& dir, unsigned seed) {
    std::vector<std::string> paths;
    const std::vector<std::vector<std::pair<int, int>>> layouts = {
        {{0x2000, 256}},                                    // two full pages
        {{0x2000, 2}, {0x2010, 45}, {0x2100, 3}},           // gaps; three pages
        {{0x1F00, 2}, {0x2000, 128}, {0x3000, 17}},         // info block page first
        {{0x2000, 512}},                                    // four full pages
    };
    unsigned state = seed * 2654435761u + 1;
    for (std::size_t f = 0; f < layouts.size(); ++f) {
        std::string text = "S00600004844521B\r\n";
        for (const auto& [start, length] : layouts[f]) {
            for (int at = start; at < start + length; at += 16) {
                std::vector<uint8_t> bytes;
                for (int i = at; i < std::min(at + 16, start + length); ++i) {
                    state = state * 1103515245u + 12345u;
                    bytes.push_back(static_cast<uint8_t>(state >> 16));
                }
                text += s1Record(static_cast<unsigned>(at), bytes) + "\r\n";
            }
        }
        text += "S9030000FC\r\n";
        paths.push_back(dir.write("f" + std::to_string(f) + ".s19", text));
    }
    return paths;
}

struct Job {
    Program program;
    double rate;
    std::uint32_t seed;
    std::size_t file;
    std::size_t cell;  // index into the per-(program, rate) counts
};

struct Settings {
    std::string desktop;
    std::string console;
    std::string flash;  // teldo-flash: the desktop program's engine with prompt reads
    int runs = 100;
    std::vector<double> rates = {0.0, 0.05, 0.1, 0.2, 0.3};
    int jobs = 14;
    std::uint32_t seed = 1;
    bool vanish = false;
    int parallel = 0;
    std::string file;
    int baud = kConsoleFixedBaud;  // of every run: the campaign, the vanish and the parallel ones
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::vector<std::string> commandFor(const Settings& s, Program p, const std::string& file,
                                    const std::string& history) {
    if (p == Program::Desktop) {
        return {s.desktop, "--baud", std::to_string(s.baud), "--history", history,
                "--connect-seconds", "5", file};
    }
    if (p == Program::Flash) {
        return {s.flash, "-b", std::to_string(s.baud), "--history", history, "--connect-timeout", "5",
                "--progress", "none", file};
    }
    return {s.console, file};
}

// Longest honest run: three attempts of every page ending in the program's own time limit.
int timeLimitMs(Program p) { return p == Program::Console ? 40000 : 90000; }

bool saidSuccess(Program p, const ProcessResult& r) {
    if (p == Program::Flash) return endedWith(r, 0) && contains(r.out, "The download is successful.");
    return p == Program::Desktop ? endedWith(r, 0) && contains(r.out, "The download is successful.")
                                 : endedWith(r, 1) && contains(r.out, "OK!");
}

bool saidFailure(Program p, const ProcessResult& r) {
    if (p == Program::Flash) {
        // A failed page, a port lost on the way (exit 4), or no target.
        return (endedWith(r, 1) && contains(r.out, "The download does not successful!")) ||
               endedWith(r, 4) || (endedWith(r, 5) && contains(r.out, "No answer from the target."));
    }
    if (p == Program::Desktop) {
        return (endedWith(r, 1) && contains(r.out, "The download does not successful!") &&
                contains(r.out, "Error!")) ||
               (endedWith(r, 2) && contains(r.out, "No answer from the target."));
    }
    return endedWith(r, 0) && contains(r.out, "HIBA!");
}

Verdict judge(Program p, const ProcessResult& r, bool flashMatches) {
    if (r.hung) return Verdict::Hang;
    if (r.signaled) return Verdict::Crash;
    if (saidSuccess(p, r)) return flashMatches ? Verdict::Success : Verdict::FalseSuccess;
    if (saidFailure(p, r)) return Verdict::Failure;
    return Verdict::Unclear;
}

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Success: return "success";
    case Verdict::Failure: return "failure";
    case Verdict::FalseSuccess: return "FALSE SUCCESS";
    case Verdict::Unclear: return "UNCLEAR";
    case Verdict::Hang: return "HANG";
    case Verdict::Crash: return "CRASH";
    }
    return "?";
}

class LineWatch final : public sim::Events {
public:
    void lineClosed() override { closed.store(true); }
    std::atomic<bool> closed{false};
};

int runCampaign(const Settings& s) {
    TempDir dir;
    const std::vector<std::string> files = writeFiles(dir, s.seed);
    std::vector<ImageOfFile> images(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!images[i].load(files[i])) {
            std::fprintf(stderr, "campaign: cannot read back %s\n", files[i].c_str());
            return 2;
        }
    }
    std::vector<Program> programs;
    if (!s.desktop.empty()) programs.push_back(Program::Desktop);
    if (!s.console.empty()) programs.push_back(Program::Console);
    if (!s.flash.empty()) programs.push_back(Program::Flash);

    std::vector<Job> jobs;
    std::uint32_t seed = s.seed;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        for (std::size_t r = 0; r < s.rates.size(); ++r) {
            for (int i = 0; i < s.runs; ++i) {
                jobs.push_back({programs[p], s.rates[r], seed++,
                                static_cast<std::size_t>(i) % files.size(), p * s.rates.size() + r});
            }
        }
    }
    std::vector<Counts> cells(programs.size() * s.rates.size());
    std::mutex mutex;
    std::atomic<std::size_t> next{0};

    auto worker = [&] {
        for (std::size_t j = next++; j < jobs.size(); j = next++) {
            const Job& job = jobs[j];
            sim::Options options;
            options.baud = s.baud;
            options.seed = job.seed;
            options.faultRate = job.rate;
            sim::Simulator target(options);
            std::string error;
            if (!target.openPseudoTerminal(error) || !target.start(error)) {
                std::lock_guard<std::mutex> lock(mutex);
                std::fprintf(stderr, "campaign: simulator: %s\n", error.c_str());
                std::exit(2);
            }
            ProcessOptions po;
            po.env = lineEnvironment(job.program, target.linePath(), s.baud);
            po.timeoutMs = timeLimitMs(job.program);
            const std::string history = dir.path() + "/h" + std::to_string(j) + ".his";
            const ProcessResult r =
                runProcess(commandFor(s, job.program, files[job.file], history), po);
            target.stop();
            const Verdict v = judge(job.program, r, images[job.file].matches(target.flash()));
            std::lock_guard<std::mutex> lock(mutex);
            cells[job.cell].add(v);
            if (v != Verdict::Success && v != Verdict::Failure) {
                std::fprintf(stderr, "campaign: %s %s rate=%.2f seed=%u file=%zu: %s\n",
                             verdictName(v), programName(job.program), job.rate, job.seed,
                             job.file, describe(r).c_str());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < s.jobs; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();

    Counts total;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        for (std::size_t r = 0; r < s.rates.size(); ++r) {
            const Counts& c = cells[p * s.rates.size() + r];
            std::printf("campaign %s baud=%d rate=%.2f runs=%d successes=%d failures=%d "
                        "false_successes=%d hangs=%d crashes=%d unclear=%d\n",
                        programName(programs[p]), s.baud, s.rates[r], c.runs, c.successes, c.failures,
                        c.falseSuccesses, c.hangs, c.crashes, c.unclear);
            total.add(c);
        }
    }
    std::printf("campaign total baud=%d runs=%d successes=%d failures=%d false_successes=%d hangs=%d "
                "crashes=%d unclear=%d\n",
                s.baud, total.runs, total.successes, total.failures, total.falseSuccesses, total.hangs,
                total.crashes, total.unclear);
    return total.clean() ? 0 : 1;
}

// The line closes at the second page write's first attempt; the file has four pages.
int runVanish(const Settings& s) {
    TempDir dir;
    const std::vector<std::string> files = writeFiles(dir, s.seed);
    const std::string& file = files[3];
    int bad = 0;
    for (Program p : {Program::Desktop, Program::Console, Program::Flash}) {
        if ((p == Program::Desktop ? s.desktop : p == Program::Console ? s.console : s.flash).empty()) continue;
        sim::Options options;
        options.baud = s.baud;
        sim::Fault fault;
        fault.address = 0x2080;
        fault.attempt = 1;
        fault.kind = sim::FaultKind::Vanish;
        options.faults.push_back(fault);
        sim::Simulator target(options);
        LineWatch watch;
        target.setEvents(&watch);
        std::string error;
        if (!target.openPseudoTerminal(error) || !target.start(error)) {
            std::fprintf(stderr, "vanish: simulator: %s\n", error.c_str());
            return 2;
        }
        ProcessOptions po;
        po.env = lineEnvironment(p, target.linePath(), s.baud);
        po.timeoutMs = timeLimitMs(p);
        po.mark = &watch.closed;
        const ProcessResult r =
            runProcess(commandFor(s, p, file, dir.path() + "/vanish.his"), po);
        target.stop();
        const bool clean = !r.hung && !r.signaled && r.exited && saidFailure(p, r);
        if (!clean) ++bad;
        std::printf("vanish %s baud=%d ended=%s line_closed=%s after_close_wall=%.3f "
                    "after_close_cpu=%.3f total_cpu=%.3f\n",
                    programName(p), s.baud, clean ? "failure-reported" : verdictName(judge(p, r, false)),
                    watch.closed.load() ? "yes" : "no", r.wallAfterMark, r.cpuAfterMark,
                    r.cpuSeconds);
        std::printf("%s", r.out.c_str());
        if (!r.err.empty()) std::printf("[stderr] %s", r.err.c_str());
    }
    return bad == 0 ? 0 : 1;
}

// Wire limit of a download: every page write sent, (133 + 5) bytes of 10 bits, plus one
// handshake (4 + 4 bytes).
double wireSeconds(int pagesSent, int baud) {
    return (pagesSent * (teldo::kPageWriteLength + teldo::kStatusReplyLength) +
            2 * teldo::kHandshakeLength) * 10.0 / baud;
}

int runParallel(const Settings& s) {
    ImageOfFile image;
    if (!image.load(s.file)) {
        std::fprintf(stderr, "parallel: cannot read %s\n", s.file.c_str());
        return 2;
    }
    const Program p = Program::Console;
    const int baud = s.baud;
    std::vector<std::unique_ptr<sim::Simulator>> targets;
    for (int i = 0; i < s.parallel; ++i) {
        sim::Options options;
        options.baud = baud;
        targets.push_back(std::make_unique<sim::Simulator>(options));
        std::string error;
        if (!targets.back()->openPseudoTerminal(error) || !targets.back()->start(error)) {
            std::fprintf(stderr, "parallel: simulator: %s\n", error.c_str());
            return 2;
        }
    }
    std::vector<ProcessResult> results(static_cast<std::size_t>(s.parallel));
    std::vector<std::thread> threads;
    for (int i = 0; i < s.parallel; ++i) {
        threads.emplace_back([&, i] {
            ProcessOptions po;
            po.env = lineEnvironment(p, targets[static_cast<std::size_t>(i)]->linePath(), baud);
            po.timeoutMs = 600000;
            results[static_cast<std::size_t>(i)] = runProcess({s.console, s.file}, po);
        });
    }
    for (std::thread& t : threads) t.join();
    int bad = 0;
    double worst = 0;
    for (int i = 0; i < s.parallel; ++i) {
        sim::Simulator& target = *targets[static_cast<std::size_t>(i)];
        target.stop();
        const ProcessResult& r = results[static_cast<std::size_t>(i)];
        int pagesSent = 0;
        for (const sim::RequestRecord& record : target.requests())
            pagesSent += record.kind == sim::RequestKind::PageWrite ? 1 : 0;
        const bool flashOk = image.matches(target.flash());
        const bool ok = saidSuccess(p, r) && flashOk;
        if (!ok) ++bad;
        const double wire = wireSeconds(pagesSent, baud);
        const double ratio = r.wallSeconds / wire;
        if (ratio > worst) worst = ratio;
        std::printf("parallel %s run=%d result=%s flash=%s baud=%d pages=%d time=%.3f wire=%.3f "
                    "ratio=%.3f cpu=%.3f\n",
                    programName(p), i + 1, ok ? "ok" : verdictName(judge(p, r, flashOk)),
                    flashOk ? "equal" : "DIFFERENT", baud, pagesSent, r.wallSeconds, wire, ratio,
                    r.cpuSeconds / r.wallSeconds);
        if (!ok) std::fprintf(stderr, "%s\n", describe(r).c_str());
    }
    std::printf("parallel total runs=%d correct=%d worst_ratio=%.3f\n", s.parallel,
                s.parallel - bad, worst);
    return bad == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "usage: teldo-campaign [--desktop EXE] [--console EXE] [--flash EXE] [--runs N] "
                         "[--rates R,R,...] [--jobs J] [--seed S] [--baud RATE] [--vanish] "
                         "[--parallel N --file FILE]\n");
    return 2;
}

}  // namespace
}  // namespace teldo::reliability

int main(int argc, char** argv) {
    using namespace teldo::reliability;
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--desktop" && value) s.desktop = argv[++i];
        else if (arg == "--console" && value) s.console = argv[++i];
        else if (arg == "--flash" && value) s.flash = argv[++i];
        else if (arg == "--runs" && value) s.runs = std::atoi(argv[++i]);
        else if (arg == "--jobs" && value) s.jobs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seed" && value) s.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--vanish") s.vanish = true;
        else if (arg == "--parallel" && value) s.parallel = std::atoi(argv[++i]);
        else if (arg == "--file" && value) s.file = argv[++i];
        else if (arg == "--baud" && value) s.baud = std::atoi(argv[++i]);
        else if (arg == "--rates" && value) {
            s.rates.clear();
            for (char* part = std::strtok(argv[++i], ","); part != nullptr; part = std::strtok(nullptr, ","))
                s.rates.push_back(std::atof(part));
        } else return usage();
    }
    if (s.desktop.empty() && s.console.empty() && s.flash.empty()) return usage();
    if (s.parallel > 0) return s.console.empty() || s.file.empty() ? usage() : runParallel(s);
    return s.vanish ? runVanish(s) : runCampaign(s);
}
