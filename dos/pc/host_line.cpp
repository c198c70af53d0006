// termios2 lives in <asm/termbits.h>, which cannot meet glibc's <termios.h> in one file.
#include "dos/pc/host_line.h"

#include "link/serial_termios2.h"

#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace teldo::pc {

namespace {

struct Registered {
    ExclusivePort* port;
    termios2 original;
};
// One slot per COM port; read by the signal handler, so plain and fixed.
constexpr int kSlots = 2;
Registered registry[kSlots] = {{nullptr, {}}, {nullptr, {}}};

constexpr uint8_t kMark = 0xFF;
constexpr uint32_t kUartClock = 115200;
constexpr int kReadChunk = 512;

}  // namespace

void closeHostLinesForExit() {
    for (Registered& r : registry) {
        ExclusivePort* port = r.port;
        if (port == nullptr) continue;
        r.port = nullptr;
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)ioctl(port->fd(), TIOCMBIC, &lines);
        (void)ioctl(port->fd(), TCSETS2, &r.original);
        (void)port->release();
    }
}

HostLine::~HostLine() { close(); }

int HostLine::open(const char* path) {
    close();
    const int error = port_.open(path);
    if (error != 0) return error;
    const int fd = port_.fd();
    termios2 original{};
    if (ioctl(fd, TCGETS2, &original) != 0) {
        const int saved = errno;
        (void)port_.release();
        return saved;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (registry[i].port == nullptr) {
            registry[i].original = original;
            registry[i].port = &port_;
            slot_ = i;
            break;
        }
    }
    // Bytes left in the device from an earlier user are not ours: the UART's FIFO reset
    // at programming would have dropped them too.
    (void)ioctl(fd, TCFLSH, TCIOFLUSH);
    fd_ = fd;
    dead_ = false;
    setModemControl(false, false);
    return 0;
}

void HostLine::close() {
    if (fd_ < 0) return;
    flush();
    if (slot_ >= 0) {
        (void)ioctl(fd_, TCSETS2, &registry[slot_].original);
        registry[slot_].port = nullptr;
        slot_ = -1;
    }
    (void)port_.release();
    fd_ = -1;
}

void HostLine::setFormat(uint16_t divisor, uint8_t format) {
    if (fd_ < 0 || (divisor == divisor_ && format == format_)) return;
    // LCR: bits 0-1 word length, bit 2 stop bits, bit 3 parity on, bit 4 even, bit 5 stick.
    LineFormat line;
    line.dataBits = 5 + (format & 0x03);
    line.twoStopBits = (format & 0x04) != 0;
    if ((format & 0x08) != 0) {
        const bool even = (format & 0x10) != 0;
        if ((format & 0x20) != 0)
            line.parity = even ? Parity::Space : Parity::Mark;
        else
            line.parity = even ? Parity::Even : Parity::Odd;
    }
    line.reportLineErrors = true;  // line errors arrive in-band: FF 00 x
    const uint32_t rate = kUartClock / (divisor == 0 ? 65536u : divisor);
    LineStep failed = LineStep::ReadSettings;
    if (setRawLine(fd_, rate == 0 ? 1 : static_cast<int>(rate), line, failed) != 0) {
        return;  // keeps the last setting that took
    }
    divisor_ = divisor;
    format_ = format;
    parity_ = (format & 0x08) != 0;
}

void HostLine::setBreak(bool on) {
    // A pseudo-terminal cannot send a break; the request is simply not honoured there.
    if (fd_ >= 0) (void)ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

void HostLine::setModemControl(bool dtr, bool rts) {
    if (fd_ < 0) return;
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    // Pseudo-terminals have no modem lines and refuse these; nothing else depends on them.
    if (on != 0) (void)ioctl(fd_, TIOCMBIS, &on);
    if (off != 0) (void)ioctl(fd_, TIOCMBIC, &off);
}

void HostLine::transmit(uint8_t byte) {
    if (fd_ < 0 || dead_) return;
    if (outCount_ == kOutCapacity) return;  // the host has stopped taking bytes: lost
    out_[(outHead_ + outCount_) % kOutCapacity] = byte;
    ++outCount_;
}

void HostLine::flush() {
    while (outCount_ > 0 && fd_ >= 0 && !dead_) {
        int run = kOutCapacity - outHead_;
        if (run > outCount_) run = outCount_;
        const ssize_t n = ::write(fd_, out_ + outHead_, static_cast<size_t>(run));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                dead_ = true;
                outCount_ = 0;
            }
            return;
        }
        outHead_ = (outHead_ + static_cast<int>(n)) % kOutCapacity;
        outCount_ -= static_cast<int>(n);
    }
}

short HostLine::waitEvents(const Uart& uart) const {
    short events = 0;
    // With the wire queue full, wait for the UART to clock bytes in, not for the host.
    if (uart.wireRoom() >= 4) events |= POLLIN;
    if (outCount_ > 0) events |= POLLOUT;
    return events;
}

void HostLine::service(short revents, Nanos now, Uart& uart) {
    if (revents & POLLOUT) flush();
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        uint8_t buf[kReadChunk];
        for (;;) {
            // Room for the worst case: every byte a mark.
            int room = uart.wireRoom();
            if (room < 4) break;
            const int want = room < kReadChunk ? room : kReadChunk;
            const ssize_t n = ::read(fd_, buf, static_cast<size_t>(want));
            if (n > 0) {
                receiveRaw(buf, static_cast<int>(n), now, uart);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            // End of file or an error after a hang-up: the device is gone.
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) dead_ = true;
            if (n < 0) dead_ = true;
            break;
        }
    }
}

void HostLine::receiveRaw(const uint8_t* bytes, int count, Nanos now, Uart& uart) {
    // Bytes that waited in the host's buffer came in one after another, the last by now:
    // stamp them so, and the UART does not space them out a second time.
    Nanos at = now - static_cast<Nanos>(count - 1) * uart.byteTime();
    auto receive = [&](uint8_t byte, uint8_t errors) {
        (void)uart.receive(byte, errors, at < now ? at : now);
        at += uart.byteTime();
    };
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (markState_) {
        case 0:
            if (b == kMark) {
                markState_ = 1;
            } else {
                receive(b, 0);
            }
            break;
        case 1:
            if (b == kMark) {  // FF FF: a data byte 0xFF
                receive(kMark, 0);
                markState_ = 0;
            } else if (b == 0x00) {
                markState_ = 2;
            } else {  // not a mark after all
                receive(kMark, 0);
                receive(b, 0);
                markState_ = 0;
            }
            break;
        default:
            // FF 00 00 is a break; FF 00 x a byte with a parity or framing error.
            if (b == 0x00) {
                receive(0x00, lsr::kBreak);
            } else {
                receive(b, parity_ ? lsr::kParity : lsr::kFraming);
            }
            markState_ = 0;
            break;
        }
    }
}

}  // namespace teldo::pc
