/*
 * Carries a serial line over a non-blocking TCP socket, raw or wrapped in Telnet. connect() finds
 * an address that answers and resets the protocol state; configure() then negotiates and reads the
 * socket itself until the rate is confirmed. From then on received bytes pass through decode(), a
 * state machine that survives commands split between reads, and outgoing data passes through
 * encode(). decode() only queues its answers in reply_; whoever calls it has to send them and then
 * call replySent(), as configure() does.
 */
#include "link/net_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/monotonic_clock.h"
#include "link/serial_port.h"
#include "link/serial_termios2.h"

namespace teldo {

namespace {

// Telnet (RFC 854) and its options.
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands (RFC 2217); the far end answers each with command + 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;

// The options accepted in either direction; answerOption() refuses a request for any other.
bool wanted(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

bool startsWith(const char* name, const char* prefix) {
    return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// "HOST:PORT" or "[HOST]:PORT" into host and port; false when it is neither.
bool splitAddress(const char* address, char* host, int hostSize, char* port, int portSize) {
    const char* colon = nullptr;
    const char* hostStart = address;
    const char* hostEnd = nullptr;
    // The brackets keep the colons of an IPv6 host apart from the one before the port.
    if (*address == '[') {
        hostStart = address + 1;
        hostEnd = std::strchr(hostStart, ']');
        if (hostEnd == nullptr || hostEnd[1] != ':') return false;
        colon = hostEnd + 1;
    } else {
        // The last colon is the separator, so "::1:4000" without brackets splits into "::1" and
        // "4000".
        colon = std::strrchr(address, ':');
        hostEnd = colon;
    }
    if (colon == nullptr || hostEnd == hostStart || colon[1] == '\0') return false;
    const int hostLength = static_cast<int>(hostEnd - hostStart);
    // Both comparisons leave room for the final zero: a 256-byte host buffer takes at most 255
    // characters.
    if (hostLength >= hostSize || static_cast<int>(std::strlen(colon + 1)) >= portSize) return false;
    std::memcpy(host, hostStart, static_cast<std::size_t>(hostLength));
    host[hostLength] = '\0';
    std::snprintf(port, static_cast<std::size_t>(portSize), "%s", colon + 1);
    // Digits only, so getaddrinfo() is never handed a service name such as "telnet".
    for (const char* p = port; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// A connect that gives up after timeoutMs; fd is non-blocking already.
int connectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    if (::connect(fd, address, length) == 0) return 0;
    // On a non-blocking socket EINPROGRESS is the normal start of a connect; any other error is
    // final.
    if (errno != EINPROGRESS) return errno;
    pollfd wait{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    // A writable socket only says that the attempt is over. SO_ERROR holds its result, 0 when the
    // connection stands.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

// The codes start at 1 because 0 in this command asks for the present setting instead of changing
// it. The last return covers a value outside the enum.
std::uint8_t rfc2217Parity(Parity parity) {
    switch (parity) {
    case Parity::None: return 1;
    case Parity::Odd: return 2;
    case Parity::Even: return 3;
    case Parity::Mark: return 4;
    case Parity::Space: return 5;
    }
    return 1;
}

}  // namespace

NetScheme netScheme(const char* name) {
    if (name == nullptr) return NetScheme::None;
    if (startsWith(name, "socket://")) return NetScheme::Socket;
    if (startsWith(name, "rfc2217://")) return NetScheme::Rfc2217;
    return NetScheme::None;
}

int NetPort::connect(const char* name) {
    // Any earlier connection goes first, so a connect that fails leaves the port closed, with fd_
    // at -1 and no scheme.
    close();
    const NetScheme scheme = netScheme(name);
    if (scheme == NetScheme::None) return EINVAL;
    char host[256];
    char port[16];
    if (!splitAddress(std::strchr(name, '/') + 2, host, sizeof host, port, sizeof port)) return EINVAL;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve is a device that is not there.
    if (getaddrinfo(host, port, &hints, &found) != 0 || found == nullptr) return ENXIO;
    int error = ECONNREFUSED;
    // The addresses are tried in the resolver's order until one connects. If none does, the error
    // of the last attempt is the one returned.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connectWithin(fd, a->ai_addr, a->ai_addrlen, kConnectTimeoutMs);
        if (error == 0) {
            // Each frame goes out as it is written: the loader's exchange is one frame at a time.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            break;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    if (error != 0) return error;
    scheme_ = scheme;
    // Nothing of an earlier connection may carry over: a half-read command would swallow the first
    // bytes, and an option still marked as agreed would keep configure() from sending its offers.
    state_ = Telnet::Data;
    subLength_ = 0;
    replyLength_ = 0;
    answeredRate_ = 0;
    std::memset(weWill_, 0, sizeof weWill_);
    std::memset(theyWill_, 0, sizeof theyWill_);
    return 0;
}

int NetPort::close() {
    // Closing a closed port is a harmless success, which connect() and the destructor rely on.
    if (fd_ < 0) return 0;
    const int fd = fd_;
    // Cleared before the system call, so even a close that reports an error leaves the port closed
    // and the descriptor is never closed twice.
    fd_ = -1;
    scheme_ = NetScheme::None;
    return ::close(fd) == 0 ? 0 : errno;
}

// Loops because a non-blocking send may take only part of the bytes. With the socket's buffer full
// it waits for room, and gives up with ETIMEDOUT if none comes within kRfc2217AnswerMs.
int NetPort::sendAll(const std::uint8_t* bytes, int count) {
    int sent = 0;
    while (sent < count) {
        // Without MSG_NOSIGNAL, writing to a connection the far end has dropped would raise
        // SIGPIPE, which by default ends the program.
        const ssize_t n = ::send(fd_, bytes + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd wait{fd_, POLLOUT, 0};
            if (poll(&wait, 1, kRfc2217AnswerMs) <= 0) return ETIMEDOUT;
        } else {
            return n < 0 ? errno : EIO;
        }
    }
    return 0;
}

// value may be at most 4 bytes: the frame has room for 4 bytes of head, each value byte doubled,
// and 2 bytes of end. Only the value is escaped; the closing IAC SE has to stay single to be seen
// as the end. A rate of 65280 (00 00 FF 00) goes out as 00 00 FF FF 00.
int NetPort::sendComPortOption(std::uint8_t command, const std::uint8_t* value, int length) {
    std::uint8_t frame[4 + 2 * 4 + 2] = {kIac, kSb, kComPortOption, command};
    int n = 4;
    n += encode(value, length, frame + n);
    frame[n++] = kIac;
    frame[n++] = kSe;
    return sendAll(frame, n);
}

int NetPort::configure(std::uint8_t formatFlags, int rate, int& actualRate) {
    return configure(formatFromFlags(formatFlags), rate, actualRate);
}

int NetPort::configure(const LineFormat& format, int rate, int& actualRate) {
    actualRate = rate;
    if (scheme_ != NetScheme::Rfc2217) return 0;
    // The offers go once per connection, unless the far end has since refused the COM port option
    // and so cleared the mark.
    if (!weWill_[kComPortOption]) {
        // Binary both ways (no CR translation), no go-aheads, and the COM port option.
        const std::uint8_t offers[] = {kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
                                       kIac, kDo, kSuppressGoAhead, kIac, kWill, kComPortOption};
        // Marked as agreed before anything is sent, so the far end's DO and WILL in reply find the
        // state already set and answerOption() stays silent.
        for (std::uint8_t option : {kBinary, kSuppressGoAhead, kComPortOption}) weWill_[option] = true;
        theyWill_[kBinary] = theyWill_[kSuppressGoAhead] = true;
        if (const int error = sendAll(offers, sizeof offers)) return error;
    }
    // An answer to an earlier call must not end the wait below.
    answeredRate_ = 0;

    const auto baud = static_cast<std::uint32_t>(rate);
    // Most significant byte first: 9600 is 0x2580 and goes as 00 00 25 80.
    const std::uint8_t rateValue[4] = {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    const std::uint8_t dataSize = static_cast<std::uint8_t>(format.dataBits);
    const std::uint8_t parity = rfc2217Parity(format.parity);
    const std::uint8_t stopSize = format.twoStopBits ? 2 : 1;
    const std::uint8_t noFlow = kControlNoFlow;
    const std::uint8_t dtrOff = kControlDtrOff;
    const std::uint8_t rtsOff = kControlRtsOff;
    const struct {
        std::uint8_t command;
        const std::uint8_t* value;
        int length;
    } settings[] = {
        {kSetBaudRate, rateValue, 4}, {kSetDataSize, &dataSize, 1}, {kSetParity, &parity, 1},
        {kSetStopSize, &stopSize, 1}, {kSetControl, &noFlow, 1},    {kSetControl, &dtrOff, 1},
        {kSetControl, &rtsOff, 1},
    };
    // The commands go out back to back without waiting for each answer. An error stops here, with
    // the earlier settings already sent.
    for (const auto& s : settings) {
        if (const int error = sendComPortOption(s.command, s.value, s.length)) return error;
    }

    // The far end confirms the rate it set; line bytes before that are dropped, as a tty's
    // open flushes its queues.
    const std::int64_t deadline = monotonicNanos() + static_cast<std::int64_t>(kRfc2217AnswerMs) * 1000000;
    // The deadline is fixed before the loop, so a far end that keeps sending other bytes cannot
    // stretch the wait. A reported rate of 0 looks the same as no answer yet.
    while (answeredRate_ == 0) {
        const std::int64_t leftMs = (deadline - monotonicNanos()) / 1000000;
        if (leftMs <= 0) return ETIMEDOUT;
        pollfd wait{fd_, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(leftMs));
        if (ready < 0 && errno != EINTR) return errno;
        // A timeout or an interrupted poll goes round again, and the deadline check at the top
        // decides.
        if (ready <= 0) continue;
        std::uint8_t bytes[256];
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
        // A read of 0 bytes means that the far end has closed the connection.
        if (n == 0) return EIO;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return errno;
        }
        decode(bytes, static_cast<int>(n));
        // The answers go out at once, since the far end may hold back its confirmation until the
        // options are settled.
        if (replyLength_ > 0) {
            if (const int error = sendAll(reply_, replyLength_)) return error;
            replySent();
        }
    }
    // This may differ from the rate asked for; judging the difference is left to the caller.
    actualRate = answeredRate_;
    return 0;
}

// Any which other than kDtrLine is taken as RTS. The result only says that the command was sent;
// the far end's answer is not awaited.
int NetPort::setModemLine(int which, bool raised) {
    if (scheme_ != NetScheme::Rfc2217) return 0;
    const std::uint8_t value = which == kDtrLine ? (raised ? kControlDtrOn : kControlDtrOff)
                                                 : (raised ? kControlRtsOn : kControlRtsOff);
    return sendComPortOption(kSetControl, &value, 1);
}

void NetPort::acknowledgeNow() const {
    // The kernel clears it again after a while, so it is set after every read.
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// out must not overlap data and needs room for twice count. Under RFC 2217 the bytes 41 FF 42
// become 41 FF FF 42 and the result is 4; raw bytes are copied as they are.
int NetPort::encode(const std::uint8_t* data, int count, std::uint8_t* out) const {
    if (scheme_ != NetScheme::Rfc2217) {
        std::memcpy(out, data, static_cast<std::size_t>(count));
        return count;
    }
    int n = 0;
    for (int i = 0; i < count; ++i) {
        out[n++] = data[i];
        if (data[i] == kIac) out[n++] = kIac;
    }
    return n;
}

// Answers collect here until replySent(). The 64 bytes hold 21 three-byte answers; one that does
// not fit is dropped whole, so the queue never holds half a command.
void NetPort::queueReply(const std::uint8_t* bytes, int count) {
    // Answers beyond the buffer are dropped: a far end that negotiates that much is not one
    // this port can serve anyway.
    if (replyLength_ + count > static_cast<int>(sizeof reply_)) return;
    std::memcpy(reply_ + replyLength_, bytes, static_cast<std::size_t>(count));
    replyLength_ += count;
}

// Agrees to what this port wants and refuses the rest; a request for what is already so
// gets no answer, so two ends never echo each other for ever.
void NetPort::answerOption(std::uint8_t verb, std::uint8_t option) {
    // DO and DONT speak about this side's options, WILL and WONT about the far end's, and each
    // side has its own table.
    const bool aboutUs = verb == kDo || verb == kDont;
    const bool asked = verb == kDo || verb == kWill;
    bool& state = aboutUs ? weWill_[option] : theyWill_[option];
    bool agree = false;
    // A first DO 44 sets the state and is answered WILL 44; a second gets no answer. DO 1 is not
    // wanted, so it is answered WONT 1 and the state stays false.
    if (asked && wanted(option)) {
        if (state) return;
        state = agree = true;
    } else if (!asked) {
        if (!state) return;
        state = false;
    }
    const std::uint8_t answer[3] = {kIac, aboutUs ? (agree ? kWill : kWont) : (agree ? kDo : kDont), option};
    queueReply(answer, 3);
}

void NetPort::subnegotiation() {
    // Only the rate's answer matters here: IAC SB 44 101 b3 b2 b1 b0 IAC SE.
    if (subLength_ >= 6 && sub_[0] == kComPortOption && sub_[1] == kSetBaudRate + kServerOffset) {
        answeredRate_ = static_cast<int>(static_cast<std::uint32_t>(sub_[2]) << 24 |
                                         static_cast<std::uint32_t>(sub_[3]) << 16 |
                                         static_cast<std::uint32_t>(sub_[4]) << 8 | sub_[5]);
    }
}

// Works in place because each input byte yields at most one output byte, so out never passes i. 41
// FF FF 42 becomes 41 FF 42 and returns 3. A result of 0 is possible when the bytes were all
// commands, and does not mean the end of the connection.
int NetPort::decode(std::uint8_t* bytes, int count) {
    if (scheme_ != NetScheme::Rfc2217) return count;
    int out = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
        case Telnet::Data:
            if (b == kIac) state_ = Telnet::Command;
            else bytes[out++] = b;
            break;
        case Telnet::Command:
            if (b == kIac) {
                bytes[out++] = kIac;  // an escaped data byte
                state_ = Telnet::Data;
            } else if (b >= kWill && b <= kDont) {
                // The verb is kept in a member because its option byte may only come with the next
                // read.
                verb_ = b;
                state_ = Telnet::Option;
            } else if (b == kSb) {
                subLength_ = 0;
                state_ = Telnet::Sub;
            } else {
                state_ = Telnet::Data;  // NOP, GA and the like
            }
            break;
        case Telnet::Option:
            answerOption(verb_, b);
            state_ = Telnet::Data;
            break;
        case Telnet::Sub:
            // Bytes beyond sub_ are dropped, but the scan goes on, so an overlong subnegotiation
            // still ends at its IAC SE and none of it reaches the line data.
            if (b == kIac) state_ = Telnet::SubCommand;
            else if (subLength_ < static_cast<int>(sizeof sub_)) sub_[subLength_++] = b;
            break;
        case Telnet::SubCommand:
            if (b == kSe) {
                subnegotiation();
                state_ = Telnet::Data;
            } else {
                // IAC IAC inside: one 0xFF of the value.
                if (subLength_ < static_cast<int>(sizeof sub_)) sub_[subLength_++] = b;
                state_ = Telnet::Sub;
            }
            break;
        }
    }
    return out;
}

}  // namespace teldo
