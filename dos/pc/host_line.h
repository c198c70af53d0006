// A UART's line on a host tty: the UART's rate, word format, break and DTR/RTS go to the
// tty (termios2 with BOTHER, so every divisor's rate is exact); received bytes come back
// with the host's parity, framing and break marks (PARMRK) as LSR errors. A pseudo-terminal
// has no modem lines and ignores the rate; its peer paces itself.
#pragma once
#include <stdint.h>

#include "dos/pc/machine.h"
#include "link/port_access.h"

namespace teldo::pc {

class HostLine final : public Line {
public:
    static constexpr int kOutCapacity = 4096;

    HostLine() = default;
    ~HostLine() override;  // the tty as found, then closed
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // Held for this program alone (port_access.h), raw, modem lines off. 0, or the error
    // code; holder() names who has the device when it is busy.
    int open(const char* path);
    bool isOpen() const { return fd_ >= 0; }
    const PortHolder& holder() const { return port_.holder(); }
    // "COM1 = /dev/ttyS0: ..." for an open that failed with error.
    void failureText(int com, const char* path, int error, char* out, int size) const {
        portFailureText(com, path, error, holder(), false, out, size);
    }

    void transmit(uint8_t byte) override;
    void setFormat(uint16_t divisor, uint8_t format) override;
    void setBreak(bool on) override;
    void setModemControl(bool dtr, bool rts) override;

    int waitFd() const override { return dead_ ? -1 : fd_; }
    short waitEvents(const Uart& uart) const override;
    void service(short revents, Nanos now, Uart& uart) override;
    void flush() override;

private:
    void receiveRaw(const uint8_t* bytes, int count, Nanos now, Uart& uart);
    void close();

    ExclusivePort port_;
    int fd_ = -1;
    int slot_ = -1;       // in the registry the exit signal handler closes
    bool dead_ = false;   // the device went away: no more waiting on it
    uint16_t divisor_ = 0;
    uint8_t format_ = 0xFF;
    bool parity_ = false;
    int markState_ = 0;   // position inside a PARMRK sequence (FF 00 x, or FF FF)
    uint8_t out_[kOutCapacity] = {};
    int outHead_ = 0, outCount_ = 0;
};

// For the exit signal handler (async-signal-safe): drops DTR and RTS, puts every open tty
// back as it was found and gives it up (port_access.h: unlocked, lock file removed).
void closeHostLinesForExit();

}  // namespace teldo::pc
