/*
 * Carries the simulator's bytes over a pseudo-terminal, a serial device or a TCP connection on the
 * loopback address. One of the three open calls sets kind_ and pace_, and read and write then work
 * on fd_ whichever it is; for TCP, fd_ comes later, from acceptClient. read stamps the incoming
 * bytes with the time a real line would have delivered them, and write sends the bytes whose time
 * has come. Both return false when the connection is gone or fails, and dropClient or close then
 * gives up the descriptor.
 */
#include "sim/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/serial_termios2.h"

namespace teldo::sim {

namespace {

// Raw 8N1 at the line rate (exact on a real tty), reads waiting for a byte.
int setRawMode(int fd, int baud) {
    LineFormat format;
    // read() takes a result of 0 as the far side being gone, so an idle tty must not answer with
    // 0.
    format.blockingReads = true;
    LineStep failed = LineStep::ReadSettings;
    return setRawLine(fd, baud, format, failed);
}

std::string systemError(const std::string& what, int err) { return what + ": " + std::strerror(err); }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// A character is ten bits in 8N1 (start, eight data, stop): at 9600 baud 1041666 ns. The lower
// bound of 1 keeps a zero baud from dividing by zero.
Line::Line(int baud) : baud_(baud), charTime_(static_cast<Nanos>(10) * 1000000000 / std::max(1, baud)) {}

Line::~Line() { close(); }

bool Line::openPseudoTerminal(std::string& path, std::string& error) {
    if (open()) {
        error = "the line is already open";
        return false;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = systemError("posix_openpt", errno);
        return false;
    }
    char name[128] = {};
    // The slave can be opened only after unlockpt, so these steps come before the open below.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = systemError("pseudo-terminal", errno);
        closeFd(master);
        return false;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = systemError(name, errno);
        closeFd(master);
        return false;
    }
    // At once: the default line discipline would echo requests back as replies.
    const int err = setRawMode(slave, baud_);
    if (err != 0) {
        error = systemError(name, err);
        closeFd(slave);
        closeFd(master);
        return false;
    }
    // The members are set only now, so a failure above leaves the line closed. The slave stays
    // open here too: without it, reading the master would fail with EIO whenever the other program
    // closes its end.
    fd_ = master;
    slaveFd_ = slave;
    kind_ = Kind::Pty;
    pace_ = charTime_;
    path = name;
    return true;
}

bool Line::openDevice(const std::string& device, std::string& error) {
    if (open()) {
        error = "the line is already open";
        return false;
    }
    if (const int claimed = device_.open(device.c_str()); claimed != 0) {
        PortFailure failure;
        failure.code = claimed;
        std::snprintf(failure.device, sizeof failure.device, "%s", device.c_str());
        if (claimed == EBUSY) failure.holder = device_.holder();
        char text[2 * kDevicePathSize];
        portFailureLine(failure, text, sizeof text);
        error = text;
        return false;
    }
    // device_ keeps ownership of this descriptor and fd_ only borrows it, so it is given back
    // through release() and not through closeFd.
    const int fd = device_.fd();
    if (!isatty(fd)) {
        error = device + ": not a terminal device";
        (void)device_.release();
        return false;
    }
    const int err = setRawMode(fd, baud_);
    if (err != 0) {
        error = systemError(device, err);
        (void)device_.release();
        return false;
    }
    // Drops what was queued in either direction before the line was taken over, so old bytes do
    // not pass for a request.
    tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    kind_ = Kind::Device;
    pace_ = 0;  // the UART paces the bytes itself
    return true;
}

bool Line::listenTcp(int port, std::string& path, std::string& error) {
    if (open()) {
        error = "the line is already open";
        return false;
    }
    if (port < 0 || port > 65535) {
        error = "TCP port must be 0 to 65535";
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("socket", errno);
        return false;
    }
    const int on = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = systemError("127.0.0.1:" + std::to_string(port), errno);
        closeFd(fd);
        return false;
    }
    listenFd_ = fd;
    kind_ = Kind::Tcp;
    // Port 0 lets the system choose, so the number reported is the one getsockname gave.
    tcpPort_ = ntohs(address.sin_port);
    pace_ = charTime_;
    path = "127.0.0.1:" + std::to_string(tcpPort_);
    return true;
}

// Takes what is waiting until the input is full; the rest stays with the system for a later call.
// Bytes that come in one burst are spread out: two read at time 0 at 9600 baud are stamped 1041666
// and 2083332 ns. With a pace of 0 they share one stamp.
bool Line::read(Nanos now) {
    std::uint8_t buffer[512];
    while (!input_.full()) {
        const std::size_t room =
            std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(kInputCapacity - input_.size()));
        const ssize_t n = ::read(fd_, buffer, room);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                // The byte's last bit arrives one character time after the line was free.
                lastArrival_ = std::max(lastArrival_, now) + pace_;
                input_.push({buffer[i], lastArrival_});
            }
            continue;
        }
        if (n == 0) return false;  // TCP client gone
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        return false;
    }
    return true;
}

// Sends in batches of up to 512 due bytes and removes only those the system took, so a partial
// write goes on from the right place. wrote can be true even when the result is false.
bool Line::write(ReplyBytes& output, Nanos now, bool& wrote) {
    wrote = false;
    while (!output.empty() && !waitWritable_ && output.front().time <= now) {
        std::uint8_t buffer[512];
        int count = 0;
        while (count < output.size() && count < static_cast<int>(sizeof buffer) && output.at(count).time <= now) {
            buffer[count] = output.at(count).value;
            ++count;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would otherwise
        // end the process by default.
        const ssize_t n = kind_ == Kind::Tcp
                              ? ::send(fd_, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL)
                              : ::write(fd_, buffer, static_cast<std::size_t>(count));
        if (n > 0) {
            output.pop(static_cast<int>(n));
            wrote = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full system buffer is not a failure: the bytes stay in output, and no write is
            // tried while this flag is set.
            waitWritable_ = true;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

bool Line::acceptClient() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    if (fd_ >= 0) {
        ::close(fd);  // one client at a time
        return false;
    }
    const int on = 1;
    // Without this, small replies could be held back to be joined with later ones, which would
    // upset their timing.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    return true;
}

// The listening socket and the slave side stay open and kind_ is kept, so after a TCP client
// leaves, acceptClient can take the next one.
void Line::dropClient() {
    if (kind_ == Kind::Device) {
        fd_ = -1;
        (void)device_.release();
        return;
    }
    closeFd(fd_);
}

void Line::clearInput(Nanos now) {
    input_.clear();
    // The dropped bytes may have pushed this into the future; left there, the next byte would be
    // stamped as if it had queued behind them.
    lastArrival_ = now;
}

void Line::close() {
    if (kind_ == Kind::Device) {
        // Cleared before closeFd below, which would otherwise close the descriptor a second time
        // after device_ has released it.
        fd_ = -1;
        (void)device_.release();
    }
    closeFd(fd_);
    closeFd(slaveFd_);
    closeFd(listenFd_);
    kind_ = Kind::None;
}

}  // namespace teldo::sim
