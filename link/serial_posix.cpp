// The Linux backend of the port layer.
//
// How the comm driver's steps map onto Linux (each keeps its own error box):
//   CreateFile        the COM n path (com_path.h; none for port 0: ENODEV), opened and
//                     held for this program alone (port_access.h). A port another
//                     program holds gives EBUSY, and the box names the holder.
//   GetCommConfig     fstat: the path must name a character device (else ENOTTY).
//   GetCommProperties tcgetattr: the device must be a terminal; TIOCMGET is asked too, and
//                     a device without modem lines (a pseudo-terminal) is accepted.
//   SetupComm         tcflush(TCIOFLUSH) and an empty transmit queue of kTxQueueSize.
//   GetCommState      TCGETS2, the driver's settings.
//   SetCommState      TCSETS2 with BOTHER, the rate read back (more than 2 % off: EINVAL),
//                     DTR and RTS dropped (TIOCMBIC; no modem lines is fine).
//   SetCommTimeouts   the read time-outs are kept here and enforced with ppoll(), so the
//                     descriptor must be non-blocking (fcntl F_SETFL O_NONBLOCK).
// Write time-outs are not emulated: there is no flow control, so the driver always
// drains, and bytes it cannot take at once wait in the transmit queue.
//
// A socket:// or rfc2217:// name is a network port (link/net_port.h) instead: CreateFile is
// the connect (no lock file), SetCommState the far end's line settings, and the rest as for
// a tty on the socket.
#include "link/serial_port.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/com_path.h"
#include "link/monotonic_clock.h"
#include "link/net_port.h"
#include "link/port_access.h"
#include "link/serial_termios2.h"

namespace teldo {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

timespec toTimespec(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

// A device without modem lines (pseudo-terminal, some adapters) refuses these ioctls.
bool noModemLines(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

void raiseReaderPriority() {
    // Nice values are per thread on Linux. Going below the current one needs
    // CAP_SYS_NICE or a RLIMIT_NICE allowance; without them setpriority fails with
    // EACCES (EPERM on older kernels) and the thread stays at normal priority.
    const pid_t self = gettid();
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (current == -1 && errno != 0) return;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), current - 1) != 0) return;
}

struct SerialPort::Backend {
    enum class Handle : std::uint8_t { None, Invalid, Open };

    Backend() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    // Without a wake descriptor (descriptor limit reached) reads simply run their time.
    ~Backend() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    bool held() const { return handle.load(std::memory_order_acquire) != Handle::None; }
    bool claim(int com, const char* path, std::uint8_t formatFlags, int rate, OpenStep& failedStep,
               int& error);
    bool openDevice(std::uint8_t formatFlags, int rate, int fd, OpenStep& failedStep, int& error);
    bool openNetwork(const char* path, std::uint8_t formatFlags, int rate, OpenStep& failedStep, int& error);
    void flushQueueLocked(int fd);
    void dropQueueLocked();
    // ::write, or a send that never raises SIGPIPE on a network port.
    ssize_t put(int fd, const std::uint8_t* bytes, int count) const {
        if (networked) return ::send(fd, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        return ::write(fd, bytes, static_cast<std::size_t>(count));
    }
    // A tty keeps kTxQueueSize bytes; a network port the same data escaped.
    int queueCapacity() const { return networked ? netEscapedSize(kTxQueueSize) : kTxQueueSize; }
    // bytes[0..count) as they are, behind whatever waits in the queue.
    bool sendLocked(int fd, const std::uint8_t* bytes, int count);

    std::atomic<Handle> handle{Handle::None};
    std::atomic<int> fd{-1};
    int wakeFd = -1;
    std::atomic<bool> wakeOnPost{true};
    std::atomic<bool> promptReads{false};
    std::atomic<int> actualRate{0};
    ReadTimeouts timeouts{};
    ExclusivePort device;
    NetPort net;
    std::atomic<bool> networked{false};  // net holds the port (set while no read or write runs)

    mutable std::mutex textMutex;  // what the error texts name
    int com = 0;
    char path[kDevicePathSize] = {};
    PortHolder holder;

    std::mutex readGate;    // held by a read; close takes it before closing
    std::mutex writeMutex;  // the transmit queue
    std::atomic<bool> queued{false};
    std::uint8_t queue[netEscapedSize(kTxQueueSize)] = {};  // a network port's bytes may double
    int queueStart = 0;
    int queueCount = 0;
};

SerialPort::SerialPort() : backend_(std::make_unique<Backend>()) {}

SerialPort::~SerialPort() {
    int error = 0;
    if (held()) close(error);
}

bool SerialPort::held() const { return backend_->held(); }
void SerialPort::setWakeOnPost(bool wake) { backend_->wakeOnPost.store(wake, std::memory_order_relaxed); }
bool SerialPort::wakeOnPost() const { return backend_->wakeOnPost.load(std::memory_order_relaxed); }
void SerialPort::setPromptReads(bool prompt) {
    backend_->promptReads.store(prompt, std::memory_order_relaxed);
}
int SerialPort::actualRate() const {
    return held() ? backend_->actualRate.load(std::memory_order_relaxed) : 0;
}

bool SerialPort::open(int port, std::uint8_t formatFlags, int rate, OpenStep& failedStep,
                      int& error) {
    Backend& b = *backend_;
    failedStep = OpenStep::CreateFile;
    char path[kDevicePathSize] = {};
    const bool named = comDevicePath(port, path, sizeof path);
    return b.claim(port, named ? path : nullptr, formatFlags, rate, failedStep, error);
}

bool SerialPort::openPath(const char* path, std::uint8_t formatFlags, int rate,
                          OpenStep& failedStep, int& error) {
    failedStep = OpenStep::CreateFile;
    return backend_->claim(-1, path, formatFlags, rate, failedStep, error);
}

// com: the COM number the texts name (-1: none, the path alone); path: nullptr for a COM
// number that names no device.
bool SerialPort::Backend::claim(int com, const char* path, std::uint8_t formatFlags, int rate,
                                OpenStep& failedStep, int& error) {
    Backend& b = *this;
    {
        std::lock_guard<std::mutex> text(b.textMutex);
        b.com = com;
        std::snprintf(b.path, sizeof b.path, "%s", path != nullptr ? path : "");
        b.holder = PortHolder{};
    }
    b.networked = netScheme(path) != NetScheme::None;
    if (b.networked) return b.openNetwork(path, formatFlags, rate, failedStep, error);
    const int claimed = path != nullptr ? b.device.open(path) : ENODEV;
    if (claimed != 0) {
        std::lock_guard<std::mutex> text(b.textMutex);
        b.holder = b.device.holder();
        error = claimed;
        b.handle.store(Backend::Handle::Invalid, std::memory_order_release);
        return false;
    }
    const int fd = b.device.fd();
    {
        std::lock_guard<std::mutex> write(b.writeMutex);
        b.dropQueueLocked();
        b.fd.store(fd, std::memory_order_release);
    }
    b.handle.store(Backend::Handle::Open, std::memory_order_release);
    return b.openDevice(formatFlags, rate, fd, failedStep, error);
}

bool SerialPort::Backend::openNetwork(const char* path, std::uint8_t formatFlags, int rate,
                                      OpenStep& failedStep, int& error) {
    failedStep = OpenStep::CreateFile;
    if (const int failed = net.connect(path)) {
        error = failed;
        handle.store(Handle::Invalid, std::memory_order_release);
        return false;
    }
    {
        std::lock_guard<std::mutex> write(writeMutex);
        dropQueueLocked();
        fd.store(net.fd(), std::memory_order_release);
    }
    handle.store(Handle::Open, std::memory_order_release);
    failedStep = OpenStep::SetCommState;
    int reported = 0;
    error = net.configure(formatFlags, rate, reported);
    actualRate.store(reported, std::memory_order_relaxed);
    if (error != 0) return false;
    timeouts = ReadTimeouts{};
    return true;
}

bool SerialPort::Backend::openDevice(std::uint8_t formatFlags, int rate, int fd,
                                     OpenStep& failedStep, int& error) {
    failedStep = OpenStep::GetCommConfig;
    struct stat device {};
    if (fstat(fd, &device) != 0) return error = errno, false;
    if (!S_ISCHR(device.st_mode)) return error = ENOTTY, false;

    failedStep = OpenStep::GetCommProperties;
    struct termios properties {};
    if (tcgetattr(fd, &properties) != 0) return error = errno, false;
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0 && !noModemLines(errno)) return error = errno, false;

    failedStep = OpenStep::SetupComm;
    if (tcflush(fd, TCIOFLUSH) != 0) return error = errno, false;

    LineStep lineStep = LineStep::ReadSettings;
    int reported = 0;
    const int lineError = configureLine(fd, formatFlags, rate, lineStep, reported);
    actualRate.store(reported, std::memory_order_relaxed);
    if (lineError != 0) {
        failedStep = lineStep == LineStep::ReadSettings ? OpenStep::GetCommState : OpenStep::SetCommState;
        error = lineError;
        return false;
    }
    failedStep = OpenStep::SetCommState;
    const int modemLines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd, TIOCMBIC, &modemLines) != 0 && !noModemLines(errno)) return error = errno, false;

    failedStep = OpenStep::SetCommTimeouts;
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0) return error = errno, false;
    timeouts = ReadTimeouts{};
    error = 0;
    return true;
}

bool SerialPort::close(int& error) {
    Backend& b = *backend_;
    const Backend::Handle previous = b.handle.exchange(Backend::Handle::None, std::memory_order_acq_rel);
    if (previous == Backend::Handle::None) return error = 0, true;
    wake();  // a read in progress ends now instead of at its time-out
    std::lock_guard<std::mutex> gate(b.readGate);
    std::lock_guard<std::mutex> write(b.writeMutex);
    b.dropQueueLocked();
    b.actualRate.store(0, std::memory_order_relaxed);
    const int fd = b.fd.exchange(-1, std::memory_order_acq_rel);
    if (previous == Backend::Handle::Invalid || fd < 0) return error = EBADF, false;
    error = b.networked ? b.net.close() : b.device.release();
    return error == 0;
}

void SerialPort::Backend::dropQueueLocked() {
    queueStart = 0;
    queueCount = 0;
    queued.store(false, std::memory_order_relaxed);
}

void SerialPort::Backend::flushQueueLocked(int fd) {
    while (queueCount > 0) {
        const ssize_t n = put(fd, queue + queueStart, queueCount);
        if (n > 0) {
            queueStart += static_cast<int>(n);
            queueCount -= static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            dropQueueLocked();  // the device failed: these bytes cannot go anywhere
            break;
        }
    }
    if (queueCount == 0) queueStart = 0;
    queued.store(queueCount > 0, std::memory_order_relaxed);
}

bool SerialPort::setModemLine(int which, bool raised, int& error) {
    Backend& b = *backend_;
    std::lock_guard<std::mutex> lock(b.writeMutex);
    if (b.handle.load(std::memory_order_acquire) != Backend::Handle::Open) return error = EBADF, false;
    if (b.networked) {
        error = b.net.setModemLine(which, raised);
        return error == 0;
    }
    const int bits = which == kDtrLine ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(b.fd.load(std::memory_order_acquire), raised ? TIOCMBIS : TIOCMBIC, &bits) != 0 &&
        !noModemLines(errno))
        return error = errno, false;
    error = 0;
    return true;
}

bool SerialPort::write(const std::uint8_t* buffer, int count) {
    if (buffer == nullptr || count < 1 || count > kTxQueueSize) return false;
    Backend& b = *backend_;
    std::lock_guard<std::mutex> lock(b.writeMutex);
    if (b.handle.load(std::memory_order_acquire) != Backend::Handle::Open) return false;
    const int fd = b.fd.load(std::memory_order_acquire);
    if (!b.networked) return b.sendLocked(fd, buffer, count);
    std::uint8_t escaped[netEscapedSize(kTxQueueSize)];
    return b.sendLocked(fd, escaped, b.net.encode(buffer, count, escaped));
}

bool SerialPort::Backend::sendLocked(int fd, const std::uint8_t* buffer, int count) {
    Backend& b = *this;
    b.flushQueueLocked(fd);
    if (b.queueCount > 0) {
        // Earlier bytes still wait: these go behind them, whole or not at all.
        if (b.queueStart + b.queueCount + count > b.queueCapacity()) {
            std::memmove(b.queue, b.queue + b.queueStart, static_cast<std::size_t>(b.queueCount));
            b.queueStart = 0;
        }
        if (b.queueCount + count > b.queueCapacity()) return false;
        std::memcpy(b.queue + b.queueStart + b.queueCount, buffer, static_cast<std::size_t>(count));
        b.queueCount += count;
        return false;
    }
    int written = 0;
    while (written < count) {
        const ssize_t n = b.put(fd, buffer + written, count - written);
        if (n > 0) {
            written += static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            return false;
        }
    }
    if (written == count) return true;
    std::memcpy(b.queue, buffer + written, static_cast<std::size_t>(count - written));
    b.queueStart = 0;
    b.queueCount = count - written;
    b.queued.store(true, std::memory_order_relaxed);
    return false;
}

ReadResult SerialPort::read(std::uint8_t* out, int max, ReadWatch& watch) {
    Backend& b = *backend_;
    std::lock_guard<std::mutex> gate(b.readGate);
    if (b.handle.load(std::memory_order_acquire) != Backend::Handle::Open) return {0, EBADF};
    const int fd = b.fd.load(std::memory_order_acquire);
    const bool wakeable = wakeOnPost() && b.wakeFd >= 0;
    const bool prompt = b.promptReads.load(std::memory_order_relaxed);
    const std::int64_t start = monotonicNanos();
    std::int64_t lastByte = start;
    int count = 0;
    int error = 0;
    for (;;) {
        const std::int64_t now = monotonicNanos();
        const std::int64_t left =
            std::min(readTimeLeftNs(b.timeouts, max, count, start, lastByte, now), watch.endByNs() - now);
        if (left <= 0) break;
        pollfd fds[2] = {
            {fd, static_cast<short>(POLLIN | (b.queued.load(std::memory_order_relaxed) ? POLLOUT : 0)), 0},
            {b.wakeFd, POLLIN, 0},
        };
        const timespec limit = toTimespec(left);
        const int ready = ppoll(fds, wakeable ? 2 : 1, &limit, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (ready == 0) continue;  // the next pass finds the time used up
        if (wakeable && fds[1].revents != 0) {
            clearWake();
            if (watch.endOnWake()) break;
            continue;
        }
        // Bytes that came after the watch's end belong to the next read.
        if (monotonicNanos() >= watch.endByNs()) break;
        const short events = fds[0].revents;
        if ((events & POLLOUT) != 0) {
            std::lock_guard<std::mutex> lock(b.writeMutex);
            b.flushQueueLocked(fd);
        }
        if ((events & POLLIN) != 0) {
            ssize_t n = ::read(fd, out + count, static_cast<std::size_t>(max - count));
            if (n > 0 && b.networked) {
                b.net.acknowledgeNow();
                n = b.net.decode(out + count, static_cast<int>(n));
                if (b.net.pendingReplyLength() > 0) {
                    std::lock_guard<std::mutex> lock(b.writeMutex);
                    b.sendLocked(fd, b.net.pendingReply(), b.net.pendingReplyLength());
                    b.net.replySent();
                }
                if (n == 0) continue;  // Telnet's own bytes alone
            }
            if (n > 0) {
                lastByte = monotonicNanos();
                watch.bytesCame(out + count, static_cast<int>(n));
                count += static_cast<int>(n);
                if (prompt) break;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            error = n == 0 ? EIO : errno;  // end of file on a tty: the device is gone
            break;
        }
        if ((events & POLLNVAL) != 0) {
            error = EBADF;
            break;
        }
        if ((events & (POLLHUP | POLLERR)) != 0) {
            error = EIO;
            break;
        }
    }
    // Bytes that came before a failure are kept; the failure shows on the next read.
    if (count > 0) error = 0;
    return {count, error};
}

void SerialPort::describeFailure(PortFailure& failure) const {
    const Backend& b = *backend_;
    std::lock_guard<std::mutex> text(b.textMutex);
    failure.com = b.com;
    std::memcpy(failure.device, b.path, sizeof failure.device);
    // The holder is why only when the device was busy.
    failure.holder = failure.code == EBUSY ? b.holder : PortHolder{};
}

void SerialPort::wake() {
    const int wakeFd = backend_->wakeFd;
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    // Full counter (EAGAIN) means a wake is already pending: nothing lost.
    if (::write(wakeFd, &one, sizeof one) < 0) return;
}

void SerialPort::clearWake() {
    const int wakeFd = backend_->wakeFd;
    if (wakeFd < 0) return;
    std::uint64_t count = 0;
    if (::read(wakeFd, &count, sizeof count) < 0) return;  // EAGAIN: nothing to clear
}

void SerialPort::idleWait(int ms) {
    const int wakeFd = backend_->wakeFd;
    if (wakeFd < 0) {
        const timespec pause = toTimespec(static_cast<std::int64_t>(ms) * kNsPerMs);
        nanosleep(&pause, nullptr);
        return;
    }
    pollfd wakeup{wakeFd, POLLIN, 0};
    if (poll(&wakeup, 1, ms) > 0) clearWake();
}

}  // namespace teldo
