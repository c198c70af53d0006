// Link timings, one bench line per case:
//   link-post-wake / link-post-nowake   a frame posted while the reader sits in an idle
//       read, until its first byte reaches the far end (pages = frames posted; wire = one
//       byte time per frame at the nominal rate)
//   link-exchange-38400[-nowake]        handshake, then page writes answered by hc908-sim
//       at 38400 (wire = pages * 138 byte times + one handshake)
// cpu is the whole process (the simulator runs in it) over the measured wall time.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "link/monotonic_clock.h"
#include "link/serial.h"
#include "sim/sim.h"

namespace {

using namespace teldo;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void printLine(const char* name, int baud, int pages, double time, double wire, double cpuShare) {
    std::printf("bench %s baud=%d pages=%d time=%.4f wire=%.4f ratio=%.3f cpu=%.3f\n", name, baud,
                pages, time, wire, time / wire, cpuShare);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls every millisecond until done() holds; false after timeoutMs.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 5000) {
    for (int ms = 0; !done(); ++ms) {
        if (ms >= timeoutMs) return false;
        sleepMs(1);
    }
    return true;
}

// The master side of a pseudo-terminal, the target's end of the line for postLatency.
class FarEnd {
public:
    FarEnd() : fd_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) path_ = ptsname(fd_);
    }
    ~FarEnd() {
        if (fd_ >= 0) close(fd_);
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    const std::string& path() const { return path_; }
    bool put(const std::uint8_t* bytes, int count) const { return write(fd_, bytes, count) == count; }
    // Takes `count` bytes, each within 5 s.
    bool take(int count) const {
        std::uint8_t byte = 0;
        for (int i = 0; i < count; ++i) {
            pollfd in{fd_, POLLIN, 0};
            if (poll(&in, 1, 5000) != 1 || read(fd_, &byte, 1) != 1) return false;
        }
        return true;
    }

private:
    int fd_;
    std::string path_;
};

class Quiet : public PortErrorReporter {
public:
    void showPortError(const PortFailure& failure) override {
        char line[1024];
        portFailureLine(failure, line, sizeof line);
        std::fprintf(stderr, "link-bench: %s\n", line);
    }
};

// COM com open, its reader running, waiting for the target's handshake answer.
bool openAwaiting(SerialLink& link, Quiet& quiet, int com, bool wake, int baud) {
    link.setErrorReporter(&quiet);
    link.setWakeOnPost(wake);
    if (!link.OpenPort(com, kFormat8N1, baud)) return false;
    startAwaitingTarget(link);
    return true;
}

int postLatency(const char* name, bool wake, int frames) {
    constexpr int kCom = 15;
    constexpr int kBaud = 38400;
    FarEnd peer;
    if (peer.path().empty()) return std::fprintf(stderr, "%s: no pseudo-terminal\n", name), 1;
    setenv("TELDO_COM15", peer.path().c_str(), 1);
    Quiet quiet;
    SerialLink link;
    if (!openAwaiting(link, quiet, kCom, wake, kBaud)) return 1;
    peer.put(kHandshakeAnswer, kHandshakeLength);
    if (!waitUntil([&] { return link.linkState() == LinkState::Connected; })) return 1;

    double total = 0;
    const double wall0 = monotonicSeconds();
    const double cpu0 = cpuSeconds();
    std::srand(7);
    for (int i = 0; i < frames; ++i) {
        sleepMs(5 + std::rand() % 90);  // land anywhere inside the reader's read cycle
        const int length = buildBlockRead(link.txFrame(), 0x2000);
        const double posted = monotonicSeconds();
        link.postFrame(length);
        if (!peer.take(1)) return std::fprintf(stderr, "%s: frame lost\n", name), 1;
        total += monotonicSeconds() - posted;
        peer.take(length - 1);
        // A target answers once the frame has crossed the line, and the answer takes its own
        // time; a pty delivers both at once, so the answer is written when it would have landed.
        usleep(static_cast<useconds_t>((length + kStatusReplyLength) * 10 * 1000000LL / kBaud));
        const std::uint8_t reply[kStatusReplyLength] = {0xAA, 0x55, 0x20, 0x00, 0x00};
        peer.put(reply, kStatusReplyLength);
        if (!waitUntil([&] { return link.replyResult() != kReplyEmpty; }))
            return std::fprintf(stderr, "%s: no reply\n", name), 1;
    }
    // cpu over the whole loop: the reader's idle reads included.
    const double cpu = cpuSeconds() - cpu0;
    const double wall = monotonicSeconds() - wall0;
    link.StopReader();
    printLine(name, kBaud, frames, total, frames * 10.0 / kBaud, cpu / wall);
    return 0;
}

int simExchange(const char* name, bool wake, int pages) {
    constexpr int kCom = 16;
    constexpr int kBaud = 38400;
    sim::Options options;
    options.baud = kBaud;
    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.openPseudoTerminal(error) || !simulator.start(error))
        return std::fprintf(stderr, "%s: %s\n", name, error.c_str()), 1;
    setenv("TELDO_COM16", simulator.linePath().c_str(), 1);
    Quiet quiet;
    SerialLink link;
    if (!openAwaiting(link, quiet, kCom, wake, kBaud)) return 1;
    sleepMs(150);  // the reader is in its read cycle, as it is when the timer fires

    std::uint8_t data[kFramePageSize];
    const double wall0 = monotonicSeconds();
    const double cpu0 = cpuSeconds();
    link.handshakeTick();
    if (!waitUntil([&] { return link.linkState() == LinkState::Connected; })) return 1;
    for (int page = 0; page < pages; ++page) {
        for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<std::uint8_t>(page + i);
        link.postFrame(buildPageWrite(link.txFrame(), 64 + page, data));
        const bool done = waitUntil(
            [&] { return !link.framePending() && link.replyResult() != kReplyEmpty; });
        if (!done || link.replyResult() != 0) return std::fprintf(stderr, "%s: page %d failed\n", name, page), 1;
    }
    const double time = monotonicSeconds() - wall0;
    const double cpu = cpuSeconds() - cpu0;
    link.StopReader();
    simulator.stop();
    const double wire = (pages * (kPageWriteLength + kStatusReplyLength) + 2 * kHandshakeLength) * 10.0 / kBaud;
    printLine(name, kBaud, pages, time, wire, cpu / time);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 40;
    if (which == "link-post-wake") return postLatency(which.c_str(), true, count);
    if (which == "link-post-nowake") return postLatency(which.c_str(), false, count);
    if (which == "link-exchange-38400") return simExchange(which.c_str(), true, count);
    if (which == "link-exchange-38400-nowake") return simExchange(which.c_str(), false, count);
    std::fprintf(stderr, "usage: link-bench CASE [COUNT]\n");
    return 2;
}
