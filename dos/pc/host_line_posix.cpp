// HostLine on a tty. termios2 lives in <asm/termbits.h>, which cannot meet glibc's
// <termios.h> in one file.
#include "dos/pc/host_line.h"

#include "link/net_port.h"
#include "link/port_access.h"
#include "link/serial_port.h"
#include "link/serial_termios2.h"

#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dos/platform.h"

namespace teldo {

namespace pc {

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
constexpr int kOutCapacity = 4096;

}  // namespace

struct HostLine::Backend {
    void close();
    void flush();
    void receiveRaw(const uint8_t* bytes, int count, Nanos now, Uart& uart);

    void queue(const uint8_t* bytes, int count);

    ExclusivePort port;
    NetPort net;           // a socket:// or rfc2217:// line instead of a tty
    bool networked = false;
    int fd = -1;
    int slot = -1;       // in the registry the exit signal handler closes
    bool dead = false;   // the device went away: no more waiting on it
    uint16_t divisor = 0;
    uint8_t format = 0xFF;
    bool parity = false;
    int markState = 0;   // position inside a PARMRK sequence (FF 00 x, or FF FF)
    uint8_t out[kOutCapacity] = {};
    int outHead = 0, outCount = 0;
};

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

HostLine::HostLine() : backend_(std::make_unique<Backend>()) {}

HostLine::~HostLine() { backend_->close(); }

bool HostLine::isOpen() const { return backend_->fd >= 0; }

int HostLine::open(const char* path) {
    Backend& b = *backend_;
    b.close();
    if (netScheme(path) != NetScheme::None) {
        // No lock file and no termios: the far end has the line.
        if (const int error = b.net.connect(path)) return error;
        b.networked = true;
        b.fd = b.net.fd();
        b.dead = false;
        return 0;
    }
    const int error = b.port.open(path);
    if (error != 0) return error;
    const int fd = b.port.fd();
    termios2 original{};
    if (ioctl(fd, TCGETS2, &original) != 0) {
        const int saved = errno;
        (void)b.port.release();
        return saved;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (registry[i].port == nullptr) {
            registry[i].original = original;
            registry[i].port = &b.port;
            b.slot = i;
            break;
        }
    }
    // Bytes left in the device from an earlier user are not ours: the UART's FIFO reset
    // at programming would have dropped them too.
    (void)ioctl(fd, TCFLSH, TCIOFLUSH);
    b.fd = fd;
    b.dead = false;
    setModemControl(false, false);
    return 0;
}

void HostLine::failureText(int com, const char* path, int error, char* out, int size) const {
    portFailureText(com, path, error, backend_->port.holder(), false, out, size);
}

void HostLine::Backend::close() {
    if (fd < 0) return;
    flush();
    if (slot >= 0) {
        (void)ioctl(fd, TCSETS2, &registry[slot].original);
        registry[slot].port = nullptr;
        slot = -1;
    }
    if (networked) {
        (void)net.close();
        networked = false;
    } else {
        (void)port.release();
    }
    fd = -1;
    dead = false;
    divisor = 0;
    format = 0xFF;
    markState = 0;
    outHead = outCount = 0;
}

void HostLine::setFormat(uint16_t divisor, uint8_t format) {
    Backend& b = *backend_;
    if (b.fd < 0 || (divisor == b.divisor && format == b.format)) return;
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
    if (b.networked) {
        int actual = 0;
        b.flush();  // bytes meant for the old rate go first
        if (b.net.configure(line, rate == 0 ? 1 : static_cast<int>(rate), actual) != 0) return;
        b.divisor = divisor;
        b.format = format;
        return;
    }
    LineStep failed = LineStep::ReadSettings;
    if (setRawLine(b.fd, rate == 0 ? 1 : static_cast<int>(rate), line, failed) != 0) {
        return;  // keeps the last setting that took
    }
    b.divisor = divisor;
    b.format = format;
    b.parity = (format & 0x08) != 0;
}

void HostLine::setBreak(bool on) {
    // A pseudo-terminal cannot send a break; the request is simply not honoured there.
    if (backend_->fd >= 0 && !backend_->networked) (void)ioctl(backend_->fd, on ? TIOCSBRK : TIOCCBRK);
}

void HostLine::setModemControl(bool dtr, bool rts) {
    const int fd = backend_->fd;
    if (fd < 0) return;
    if (backend_->networked) {
        (void)backend_->net.setModemLine(kDtrLine, dtr);
        (void)backend_->net.setModemLine(kRtsLine, rts);
        return;
    }
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    // Pseudo-terminals have no modem lines and refuse these; nothing else depends on them.
    if (on != 0) (void)ioctl(fd, TIOCMBIS, &on);
    if (off != 0) (void)ioctl(fd, TIOCMBIC, &off);
}

void HostLine::transmit(uint8_t byte) {
    Backend& b = *backend_;
    if (b.fd < 0 || b.dead) return;
    uint8_t bytes[2];
    b.queue(bytes, b.net.encode(&byte, 1, bytes));
}

void HostLine::Backend::queue(const uint8_t* bytes, int count) {
    if (outCount + count > kOutCapacity) return;  // the host has stopped taking bytes: lost
    for (int i = 0; i < count; ++i) out[(outHead + outCount + i) % kOutCapacity] = bytes[i];
    outCount += count;
}

void HostLine::flush() { backend_->flush(); }

void HostLine::Backend::flush() {
    while (outCount > 0 && fd >= 0 && !dead) {
        int run = kOutCapacity - outHead;
        if (run > outCount) run = outCount;
        // A socket whose far end has gone must not raise SIGPIPE.
        const ssize_t n = networked ? ::send(fd, out + outHead, static_cast<size_t>(run), MSG_NOSIGNAL)
                                    : ::write(fd, out + outHead, static_cast<size_t>(run));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                dead = true;
                outCount = 0;
            }
            return;
        }
        outHead = (outHead + static_cast<int>(n)) % kOutCapacity;
        outCount -= static_cast<int>(n);
    }
}

int HostLine::waitFd() const { return backend_->dead ? -1 : backend_->fd; }

short HostLine::waitEvents(const Uart& uart) const {
    short events = 0;
    // With the wire queue full, wait for the UART to clock bytes in, not for the host.
    if (uart.wireRoom() >= 4) events |= POLLIN;
    if (backend_->outCount > 0) events |= POLLOUT;
    return events;
}

void HostLine::service(short revents, Nanos now, Uart& uart) {
    Backend& b = *backend_;
    if (revents & POLLOUT) b.flush();
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        uint8_t buf[kReadChunk];
        for (;;) {
            // Room for the worst case: every byte a mark.
            int room = uart.wireRoom();
            if (room < 4) break;
            const int want = room < kReadChunk ? room : kReadChunk;
            const ssize_t n = ::read(b.fd, buf, static_cast<size_t>(want));
            if (n > 0 && b.networked) {
                const int data = b.net.decode(buf, static_cast<int>(n));
                if (b.net.pendingReplyLength() > 0) {
                    b.queue(b.net.pendingReply(), b.net.pendingReplyLength());
                    b.net.replySent();
                    b.flush();
                }
                // No line errors come in-band from the far end: every byte is data.
                Nanos at = now - static_cast<Nanos>(data > 0 ? data - 1 : 0) * uart.byteTime();
                for (int i = 0; i < data; ++i, at += uart.byteTime()) (void)uart.receive(buf[i], 0, at < now ? at : now);
                continue;
            }
            if (n > 0) {
                b.receiveRaw(buf, static_cast<int>(n), now, uart);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            // End of file or an error after a hang-up: the device is gone.
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) b.dead = true;
            if (n < 0) b.dead = true;
            break;
        }
    }
}

void HostLine::Backend::receiveRaw(const uint8_t* bytes, int count, Nanos now, Uart& uart) {
    // Bytes that waited in the host's buffer came in one after another, the last by now:
    // stamp them so, and the UART does not space them out a second time.
    Nanos at = now - static_cast<Nanos>(count - 1) * uart.byteTime();
    auto receive = [&](uint8_t byte, uint8_t errors) {
        (void)uart.receive(byte, errors, at < now ? at : now);
        at += uart.byteTime();
    };
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (markState) {
        case 0:
            if (b == kMark) {
                markState = 1;
            } else {
                receive(b, 0);
            }
            break;
        case 1:
            if (b == kMark) {  // FF FF: a data byte 0xFF
                receive(kMark, 0);
                markState = 0;
            } else if (b == 0x00) {
                markState = 2;
            } else {  // not a mark after all
                receive(kMark, 0);
                receive(b, 0);
                markState = 0;
            }
            break;
        default:
            // FF 00 00 is a break; FF 00 x a byte with a parity or framing error.
            if (b == 0x00) {
                receive(0x00, lsr::kBreak);
            } else {
                receive(b, parity ? lsr::kParity : lsr::kFraming);
            }
            markState = 0;
            break;
        }
    }
}

}  // namespace pc

void printComHelp() {
    printf("On Linux COM1 is the device named by TELDO_COM1, else COM1 in the [Ports] group\n"
           "of teldowin's settings file ($TELDO_SETTINGS, else ~/.config/teldo/teldowin.ini),\n"
           "else /dev/ttyS0.\n"
           "A port that another program holds is refused; standard error says why.\n");
}

}  // namespace teldo
