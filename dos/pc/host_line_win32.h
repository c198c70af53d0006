// A UART's line on a Windows COM port: the UART's rate, word format, break and DTR/RTS go
// to the comm driver; received bytes come from one overlapped read that is always
// pending, so the machine sleeps on its event until a byte arrives. Line errors are not
// reported in-band (the driver only counts them).
#pragma once
#include <stdint.h>

#include "dos/pc/machine.h"

namespace teldo::pc {

class HostLine final : public Line {
public:
    static constexpr int kOutCapacity = 4096;
    static constexpr int kReadChunk = 256;

    HostLine() = default;
    ~HostLine() override;
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // Exclusive, raw, modem lines off. 0, or the system's error code.
    int open(const char* path);
    // "COM1 = \\.\COM1: " and the system's text for an open that failed with error.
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
    struct Io;  // the handles and overlapped blocks, kept out of this header
    bool startRead();
    void close();

    Io* io_ = nullptr;
    bool dead_ = false;   // the device went away: no more waiting on it
    uint16_t divisor_ = 0;
    uint8_t format_ = 0xFF;
    uint8_t in_[kReadChunk] = {};
    uint8_t out_[kOutCapacity] = {};
    uint8_t flight_[kOutCapacity] = {};  // the driver reads a write's bytes until it is done
    int outCount_ = 0;
};

}  // namespace teldo::pc
