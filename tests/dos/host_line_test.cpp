// The host-tty line over a pseudo-terminal: bytes both ways, 0xFF through the in-band
// error marks, and a vanished peer that stops the waiting instead of spinning.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "dos/pc/host_line.h"

namespace teldo::pc {
namespace {

struct ManualTime final : TimeSource {
    Nanos t = 0;
    Nanos now() const override { return t; }
};
struct NoIrq final : InterruptLine {
    void setLevel(bool) override {}
};

struct PtyBench {
    PtyBench() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        EXPECT_EQ(line.open(ptsname(master)), 0);
        uart.write(reg::kFcr, 0x07);
    }
    ~PtyBench() {
        if (master >= 0) close(master);
    }
    // Waits for the line's descriptor and lets it hand what came to the UART.
    void serviceOnce() {
        ASSERT_GE(line.waitFd(), 0);
        pollfd p{line.waitFd(), line.waitEvents(uart), 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        line.service(p.revents, time.t, uart);
    }
    std::vector<uint8_t> drainUart() {
        time.t += 100 * kNanosPerMs;
        uart.advanceTo(time.t);
        std::vector<uint8_t> out;
        while (uart.read(reg::kLsr) & lsr::kDataReady) out.push_back(uart.read(reg::kData));
        return out;
    }

    int master = -1;
    HostLine line;
    ManualTime time;
    NoIrq irq;
    Uart uart{UartChip::Ns16550A, time, irq, line};
};

TEST(HostLine, BytesBothWaysWith0xFFIntact) {
    PtyBench b;
    // The BIOS set-up: 9600 8N1 is applied to the tty through termios2.
    b.uart.write(reg::kLcr, 0x83);
    b.uart.write(reg::kData, 3);
    b.uart.write(reg::kLcr, 0x03);
    const uint8_t in[] = {0xFF, 0x41, 0x00, 0xFF, 0xFF, 0x0D, 0x0A};
    ASSERT_EQ(write(b.master, in, sizeof in), static_cast<ssize_t>(sizeof in));
    b.serviceOnce();
    EXPECT_EQ(b.drainUart(), std::vector<uint8_t>(in, in + sizeof in));

    for (uint8_t v : {0x55, 0xAA, 0xFF}) {
        b.uart.write(reg::kData, v);
        b.time.t += b.uart.byteTime();
        b.uart.advanceTo(b.time.t);
    }
    b.line.flush();
    uint8_t out[8] = {};
    pollfd p{b.master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ASSERT_EQ(read(b.master, out, sizeof out), 3);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[1], 0xAA);
    EXPECT_EQ(out[2], 0xFF);
}

TEST(HostLine, VanishedPeerEndsTheWaiting) {
    PtyBench b;
    close(b.master);
    b.master = -1;
    b.serviceOnce();
    EXPECT_LT(b.line.waitFd(), 0) << "a hung-up line must not be polled again";
    b.uart.write(reg::kData, 0x12);  // and sending to it is harmless
    b.line.flush();
}

TEST(HostLine, RefusesWhatIsNoTty) {
    HostLine line;
    EXPECT_EQ(line.open("/dev/null"), ENOTTY);
    EXPECT_EQ(line.open("/nonexistent/tty"), ENOENT);
    EXPECT_FALSE(line.isOpen());
}

}  // namespace
}  // namespace teldo::pc
