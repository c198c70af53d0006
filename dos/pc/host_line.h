// A UART's line on the host's serial device: the UART's rate, word format, break and
// DTR/RTS go to the device; received bytes come back to the UART. One backend per host,
// each with its state in its own file (HostLine::Backend):
//   host_line_posix.cpp  a tty, held for this program alone (port_access.h); the rate by
//                        termios2 with BOTHER, so every divisor's rate is exact; parity,
//                        framing and break marks (PARMRK) come back as LSR errors. A
//                        pseudo-terminal has no modem lines and ignores the rate.
//   host_line_win32.cpp  a COM port through the comm driver, one overlapped read always
//                        pending, so the machine sleeps on its event until a byte arrives;
//                        line errors are not reported in-band (the driver only counts them).
#pragma once
#include <stdint.h>

#include <memory>

#include "dos/pc/machine.h"

namespace teldo::pc {

class HostLine final : public Line {
public:
    HostLine();
    ~HostLine() override;  // the device as found, then closed
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // Exclusive, raw, modem lines off. 0, or the system's error code.
    int open(const char* path);
    bool isOpen() const;
    // "COM1 = /dev/ttyS0: ..." for an open of COM com that failed with error, naming who
    // holds the device where that is known.
    void failureText(int com, const char* path, int error, char* out, int size) const;

    void transmit(uint8_t byte) override;
    void setFormat(uint16_t divisor, uint8_t format) override;
    void setBreak(bool on) override;
    void setModemControl(bool dtr, bool rts) override;

    int waitFd() const override;
    short waitEvents(const Uart& uart) const override;
    void service(short revents, Nanos now, Uart& uart) override;
    void flush() override;

private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

// For the exit handlers (async-signal-safe): drops DTR and RTS, puts every open device back
// as it was found and gives it up. On Windows the system does this as the process ends.
void closeHostLinesForExit();

}  // namespace teldo::pc
