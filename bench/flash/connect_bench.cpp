// flash-connect: a production station's connect, from the target's reset to its first page
// request, median of 20 resets. Each reset is one teldo-flash run (one board) against an
// in-process simulator whose loader listens 150 ms after a reset, reset at a random moment
// of teldo-flash's wait. wire = one handshake (4 + 4 bytes) and one page frame (133 bytes);
// cpu = teldo-flash's CPU time over its wall time, all runs together.
//   flash-connect-bench TELDO-FLASH FILE
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/monotonic_clock.h"
#include "sim/sim.h"
#include "tools/process.h"

namespace {

using namespace teldo;

constexpr int kBaud = 115200;
constexpr int kResets = 20;
constexpr int kListenMs = 150;

// The monotonic time of the first page request since armed.
class FirstPage final : public sim::Events {
public:
    void arm() { at_.store(0); }
    std::int64_t at() const { return at_.load(); }
    void requestSeen(const sim::RequestRecord& record) override {
        std::int64_t none = 0;
        if (record.kind == sim::RequestKind::PageWrite) at_.compare_exchange_strong(none, monotonicNanos());
    }
private:
    std::atomic<std::int64_t> at_{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flash-connect-bench TELDO-FLASH FILE\n");
        return 2;
    }
    sim::Options options;
    options.baud = kBaud;
    options.listenMs = kListenMs;
    sim::Simulator target(options);
    FirstPage firstPage;
    target.setEvents(&firstPage);
    std::string error;
    if (!target.openPseudoTerminal(error) || !target.start(error)) {
        std::fprintf(stderr, "flash-connect-bench: %s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kListenMs));  // past the power-on window
    std::mt19937 phases(1);
    std::vector<double> times;
    double cpu = 0;
    double wall = 0;
    for (int i = 0; i < kResets; ++i) {
        std::atomic<bool> waiting{false};
        reliability::ProcessOptions run;
        run.timeoutMs = 30000;
        run.watch = [&](const std::string& out, int) {
            if (out.find("Waiting for the target") != std::string::npos) waiting.store(true);
        };
        reliability::ProcessResult result;
        std::thread flasher([&] {
            result = reliability::runProcess({argv[1], "-p", target.linePath(), "-b", std::to_string(kBaud),
                                              "--connect-timeout", "5", "--no-history", argv[2]},
                                             run);
        });
        while (!waiting.load() && target.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Any moment of the wait, and long after the last listening window closed.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(2 * kListenMs + std::uniform_int_distribution<int>(0, 999)(phases)));
        firstPage.arm();
        const std::int64_t reset = monotonicNanos();
        target.reset();
        flasher.join();
        if (!result.exited || result.status != 0 || firstPage.at() == 0) {
            std::fprintf(stderr, "flash-connect-bench: reset %d: no download (status %d)\n%s", i + 1,
                         result.status, result.err.c_str());
            return 1;
        }
        times.push_back(static_cast<double>(firstPage.at() - reset) / 1e9);
        cpu += result.cpuSeconds;
        wall += result.wallSeconds;
    }
    std::sort(times.begin(), times.end());
    const double median = (times[kResets / 2 - 1] + times[kResets / 2]) / 2;
    const double wire = (4 + 4 + 133) * 10.0 / kBaud;
    std::printf("bench flash-connect baud=%d pages=1 time=%.3f wire=%.3f ratio=%.3f cpu=%.3f\n", kBaud, median,
                wire, median / wire, wall > 0 ? cpu / wall : 0.0);
    return 0;
}
