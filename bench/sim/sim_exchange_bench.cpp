// N page-write exchanges (133-byte request, 5-byte reply) against the simulator on a
// pseudo-terminal, the client answering at once; prints one bench line.
//   sim-exchange-bench CASE BAUD EXCHANGES
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/monotonic_clock.h"
#include "link/protocol.h"
#include "sim/sim.h"

namespace {

// User plus system time of the whole process, so the simulator's work inside it counts as well as
// the client's.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// A read may return only part of a reply, so the loop gathers pieces until count bytes are in. The
// 5 s limit restarts with each piece; a time-out, end of file or error gives false, with out
// possibly part filled.
bool readExactly(int fd, std::uint8_t* out, int count) {
    int got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return false;
        const ssize_t n = read(fd, out + got, static_cast<std::size_t>(count - got));
        if (n <= 0) return false;
        got += static_cast<int>(n);
    }
    return true;
}

int fail(const char* what) {
    std::fprintf(stderr, "sim-exchange-bench: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: sim-exchange-bench CASE BAUD EXCHANGES");
    const std::string name = argv[1];
    const int baud = std::atoi(argv[2]);
    const int exchanges = std::atoi(argv[3]);
    if (baud <= 0 || exchanges <= 0) return fail("BAUD and EXCHANGES must be positive");

    teldo::sim::Options options;
    options.baud = baud;
    teldo::sim::Simulator sim(options);
    std::string error;
    if (!sim.openPseudoTerminal(error) || !sim.start(error)) return fail(error.c_str());
    const int fd = open(sim.linePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fail("cannot open the pseudo-terminal");
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode has to be set before the first write: the line discipline would otherwise hold
    // binary input back for a newline, echo it or translate bytes.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);

    std::uint8_t reply[teldo::kBlockReplyLength];
    // Done before the clocks start, so the handshake is in neither time nor wire.
    if (write(fd, teldo::kHandshakeRequest, teldo::kHandshakeLength) != teldo::kHandshakeLength ||
        !readExactly(fd, reply, teldo::kHandshakeLength))
        return fail("no handshake answer");

    std::uint8_t data[teldo::kFramePageSize];
    std::uint8_t frame[teldo::kPageWriteLength];
    const double cpu0 = cpuSeconds();
    const double start = teldo::monotonicSeconds();
    for (int i = 0; i < exchanges; ++i) {
        for (int b = 0; b < teldo::kFramePageSize; ++b) data[b] = static_cast<std::uint8_t>(i + b);
        // Page numbers run from 64 to 463 and then repeat: exchange 400 writes page 64 again.
        teldo::buildPageWrite(frame, 64 + i % 400, data);
        if (write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return fail("write failed");
        // The next frame waits for the full reply, so exchanges never overlap and each one's
        // turnaround adds to time.
        if (!readExactly(fd, reply, teldo::kStatusReplyLength)) return fail("no reply");
        if (static_cast<teldo::TargetStatus>(reply[4]) != teldo::TargetStatus::Accepted) return fail("page refused");
    }
    const double time = teldo::monotonicSeconds() - start;
    const double cpu = cpuSeconds() - cpu0;
    // Ten bit times per byte (start, eight data, stop): 138 bytes at 38400 baud take about 0.0359
    // s, so 100 exchanges give 3.594.
    const double wire = exchanges * static_cast<double>(teldo::kPageWriteLength + teldo::kStatusReplyLength) * 10 / baud;
    std::printf("bench %s baud=%d pages=%d time=%.3f wire=%.3f ratio=%.3f cpu=%.3f\n", name.c_str(), baud,
                exchanges, time, wire, time / wire, cpu / time);
    close(fd);
    return 0;
}
