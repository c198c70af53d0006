#include "sim/sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "link/protocol.h"
#include "link/serial_termios2.h"

namespace teldo::sim {

namespace {

// Raw 8N1 at the line rate (exact on a real tty), reads waiting for a byte.
int setRawMode(int fd, int baud) {
    LineFormat format;
    format.blockingReads = true;
    LineStep failed = LineStep::ReadSettings;
    return setRawLine(fd, baud, format, failed);
}

using Nanos = std::int64_t;
constexpr Nanos kNever = INT64_MAX;
constexpr Nanos kMs = 1000000;

Nanos monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string systemError(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Pages this loader refuses with status 2: RAM and registers, and its own code.
bool refusedAddress(std::uint16_t address) {
    if (address % kFlashPageSize != 0) return true;
    if (address < 0x1000) return true;
    return address >= 0xFE00 && address < 0xFF80;
}

bool isBlockReadAddress(std::uint16_t address) {
    return address == kInfoBlockLow || address == kInfoBlockHigh;
}

// Reply noise: never 0xAA, so it cannot swallow the reply's own header.
constexpr std::uint8_t kNoise[] = {0x12, 0x55, kHandshakeRequestByte, 0x00};

template <typename T, int N>
class Ring {
public:
    bool empty() const { return head_ == tail_; }
    bool full() const { return tail_ - head_ == N; }
    int size() const { return static_cast<int>(tail_ - head_); }
    T& front() { return items_[head_ % N]; }
    T& at(int i) { return items_[(head_ + static_cast<unsigned>(i)) % N]; }
    void pop(int count = 1) { head_ += static_cast<unsigned>(count); }
    bool push(const T& item) {
        if (full()) return false;
        items_[tail_ % N] = item;
        ++tail_;
        return true;
    }
    void clear() { head_ = tail_ = 0; }
private:
    std::array<T, N> items_{};
    unsigned head_ = 0;
    unsigned tail_ = 0;
};

struct InByte {
    std::uint8_t value;
    Nanos arrival;
};

struct OutByte {
    std::uint8_t value;
    Nanos due;
};

enum class LineKind : std::uint8_t { None, Pty, Device, Tcp };

}  // namespace

const char* faultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Status: return "status";
    case FaultKind::NoReply: return "noreply";
    case FaultKind::WrongHeader: return "header";
    case FaultKind::WrongAddress: return "address";
    case FaultKind::Noise: return "noise";
    case FaultKind::SplitReply: return "split";
    case FaultKind::LateReply: return "late";
    case FaultKind::Vanish: return "vanish";
    }
    return "?";
}

namespace {

bool parseNumber(const std::string& text, int base, long max, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v < 0 || v > max || text[0] == '-' || text[0] == '+' ||
        text[0] == ' ')
        return false;
    value = v;
    return true;
}

}  // namespace

bool parseFault(const std::string& text, RequestKind request, Fault& fault, std::string& error) {
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        error = "fault '" + text + "': expected ADDR:ATTEMPT:KIND";
        return false;
    }
    Fault f;
    f.request = request;
    std::string address = text.substr(0, first);
    const std::string attempt = text.substr(first + 1, second - first - 1);
    const std::string kind = text.substr(second + 1);
    long value = 0;
    if (address == "*") {
        f.address = -1;
    } else {
        if (address.size() > 2 && address[0] == '0' && (address[1] == 'x' || address[1] == 'X'))
            address = address.substr(2);
        if (!parseNumber(address, 16, 0xFFFF, value)) {
            error = "fault '" + text + "': address must be hexadecimal 0000 to FFFF or *";
            return false;
        }
        f.address = static_cast<int>(value);
    }
    if (attempt == "*") {
        f.attempt = 0;
    } else if (parseNumber(attempt, 10, INT_MAX, value) && value >= 1) {
        f.attempt = static_cast<int>(value);
    } else {
        error = "fault '" + text + "': attempt must be a number from 1 or *";
        return false;
    }
    static constexpr struct {
        const char* name;
        FaultKind kind;
    } kKinds[] = {{"noreply", FaultKind::NoReply}, {"header", FaultKind::WrongHeader},
                  {"address", FaultKind::WrongAddress}, {"noise", FaultKind::Noise},
                  {"split", FaultKind::SplitReply}, {"late", FaultKind::LateReply},
                  {"vanish", FaultKind::Vanish}};
    bool known = false;
    for (const auto& k : kKinds) {
        if (kind == k.name) {
            f.kind = k.kind;
            known = true;
        }
    }
    if (!known && kind.rfind("status=", 0) == 0) {
        const std::string number = kind.substr(7);
        const bool hex = number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
        if (parseNumber(hex ? number.substr(2) : number, hex ? 16 : 10, 255, value)) {
            f.kind = FaultKind::Status;
            f.status = static_cast<std::uint8_t>(value);
            known = true;
        } else {
            error = "fault '" + text + "': status must be 0 to 255";
            return false;
        }
    }
    if (!known) {
        error = "fault '" + text +
                "': kind must be status=N, noreply, header, address, noise, split, late or vanish";
        return false;
    }
    fault = f;
    return true;
}

// The loop thread and everything it shares. Locked state: flash, programmed pages,
// records, stats, faults. Loop-thread state: the line's rings and the loader's parser.
class Loop {
public:
    explicit Loop(Options options);
    ~Loop();

    bool openPseudoTerminal(std::string& error);
    bool openDevice(const std::string& path, std::string& error);
    bool listenTcp(int port, std::string& error);
    std::string linePath() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return path_;
    }
    int tcpPort() const { return tcpPort_; }
    void setEvents(Events* events) { events_ = events; }
    bool start(std::string& error);
    void stop();
    bool running() const { return running_.load(std::memory_order_acquire); }
    void reset() {
        resetRequested_.store(true, std::memory_order_release);
        wake();
    }
    void addFault(const Fault& fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        options_.faults.push_back(fault);
    }
    void clearFaults() {
        std::lock_guard<std::mutex> lock(mutex_);
        options_.faults.clear();
    }
    std::vector<std::uint8_t> flash() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<std::uint8_t>(flash_.begin(), flash_.end());
    }
    std::vector<bool> programmedPages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<bool>(programmed_.begin(), programmed_.end());
    }
    void setFlash(const std::vector<std::uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kFlashSize), flash_.begin());
    }
    void writeInfoBlock(std::uint8_t id, const std::string& text);
    std::vector<RequestRecord> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {records_.get(), records_.get() + std::min(stats_.requests, kRecordCapacity)};
    }
    Stats stats() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }
    bool waitForRequests(int count, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return stats_.requests >= count || !running_.load(std::memory_order_acquire);
        }) && stats_.requests >= count;
    }

private:
    enum class LoaderMode : std::uint8_t { AwaitingHandshake, Frames };
    enum class FrameState : std::uint8_t { Hunt, Header1, AddressHigh, AddressLow, Body, BlockDecision };

    void wake() {
        if (wakeFd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        }
    }
    void run();
    void runLoop();
    void finish();
    bool readInput(Nanos now);
    bool writeOutput(Nanos now);
    void acceptClient();
    void dropClient();
    void closeLine();
    void processDue(Nanos now);
    Nanos loaderTimer() const;
    void onByte(std::uint8_t value, Nanos arrival);
    void onTimer(Nanos when);
    void loaderReset(bool clearLine);
    void answerHandshake(Nanos when);
    void pageWrite(Nanos arrival);
    void blockRead(Nanos arrival, Nanos decided);
    void frameTimedOut(Nanos when);
    bool pickFault(RequestKind kind, std::uint16_t address, int attempt, Fault& fault);
    void record(const RequestRecord& r);
    void sendReply(const std::uint8_t* bytes, int count, Nanos earliest, const Fault* fault);
    double seconds(Nanos t) const { return static_cast<double>(t - startTime_) / 1e9; }

    Options options_;
    Events* events_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::array<std::uint8_t, kFlashSize> flash_{};
    std::array<bool, kFlashPages> programmed_{};
    std::unique_ptr<RequestRecord[]> records_;
    Stats stats_;

    LineKind lineKind_ = LineKind::None;
    std::string path_;
    int lineFd_ = -1;     // pty master, tty or TCP client
    int slaveFd_ = -1;    // held so the master never sees a hang-up
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int tcpPort_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> resetRequested_{false};
    Nanos startTime_ = 0;

    // Line model.
    Nanos charTime_ = 0;  // 10 bit times
    Nanos pace_ = 0;      // charTime_ where the line does not pace itself, else 0
    static constexpr int kInputCapacity = 8192;
    Ring<InByte, kInputCapacity> input_;
    Ring<OutByte, 4096> output_;
    Nanos lastArrival_ = 0;
    Nanos outputFree_ = 0;
    bool waitWritable_ = false;

    // Loader.
    LoaderMode mode_ = LoaderMode::AwaitingHandshake;
    int handshakeBytes_ = 0;
    int handshakeRequests_ = 0;
    int idleRequestBytes_ = 0;
    FrameState frame_ = FrameState::Hunt;
    std::array<std::uint8_t, kPageWriteLength> frameBytes_{};
    int frameLength_ = 0;
    Nanos frameLast_ = 0;
    Nanos decisionDeadline_ = kNever;
    std::array<int, kFlashPages> writeAttempts_{};
    std::array<int, 2> readAttempts_{};
    std::mt19937 random_;
};

Loop::Loop(Options options)
    : options_(std::move(options)), records_(new RequestRecord[kRecordCapacity]),
      random_(options_.seed) {
    flash_.fill(0xFF);
    writeInfoBlock(options_.infoId, options_.infoText);
    const int baud = std::max(1, options_.baud);
    charTime_ = static_cast<Nanos>(10) * 1000000000 / baud;
}

Loop::~Loop() {
    stop();
    closeLine();
    closeFd(wakeFd_);
}

void Loop::writeInfoBlock(std::uint8_t id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fill(flash_.begin() + kInfoBlockLow, flash_.begin() + kInfoBlockLow + 256, 0xFF);
    flash_[kInfoBlockLow] = id;
    flash_[kInfoBlockLow + 1] = id;
    flash_[kInfoBlockLow + 2] = 0x00;
    const std::size_t length = std::min<std::size_t>(text.size(), kFramePageSize - 1);
    std::copy_n(text.begin(), length, flash_.begin() + kInfoBlockHigh);
    flash_[kInfoBlockHigh + length] = 0x00;
}

bool Loop::openPseudoTerminal(std::string& error) {
    if (lineKind_ != LineKind::None) {
        error = "the line is already open";
        return false;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = systemError("posix_openpt", errno);
        return false;
    }
    char name[128] = {};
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
    const int err = setRawMode(slave, options_.baud);
    if (err != 0) {
        error = systemError(name, err);
        closeFd(slave);
        closeFd(master);
        return false;
    }
    lineFd_ = master;
    slaveFd_ = slave;
    lineKind_ = LineKind::Pty;
    pace_ = charTime_;
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = name;
    return true;
}

bool Loop::openDevice(const std::string& path, std::string& error) {
    if (lineKind_ != LineKind::None) {
        error = "the line is already open";
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(path.c_str(), errno);
        return false;
    }
    if (!isatty(fd)) {
        error = path + ": not a terminal device";
        closeFd(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? path + ": the device is in use" : systemError(path.c_str(), errno);
        closeFd(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        error = systemError(path.c_str(), errno);
        closeFd(fd);
        return false;
    }
    const int err = setRawMode(fd, options_.baud);
    if (err != 0) {
        error = systemError(path.c_str(), err);
        closeFd(fd);
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    lineFd_ = fd;
    lineKind_ = LineKind::Device;
    pace_ = 0;  // the UART paces the bytes itself
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    return true;
}

bool Loop::listenTcp(int port, std::string& error) {
    if (lineKind_ != LineKind::None) {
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
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = systemError(("127.0.0.1:" + std::to_string(port)).c_str(), errno);
        closeFd(fd);
        return false;
    }
    listenFd_ = fd;
    lineKind_ = LineKind::Tcp;
    tcpPort_ = ntohs(address.sin_port);
    pace_ = charTime_;
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = "127.0.0.1:" + std::to_string(tcpPort_);
    return true;
}

bool Loop::start(std::string& error) {
    if (lineKind_ == LineKind::None) {
        error = "no line is open";
        return false;
    }
    if (thread_.joinable()) {
        error = "already started";
        return false;
    }
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        error = systemError("eventfd", errno);
        return false;
    }
    startTime_ = monotonicNow();
    lastArrival_ = outputFree_ = startTime_;
    stopRequested_.store(false);
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread(&Loop::run, this);
    } catch (const std::exception& e) {
        running_.store(false);
        error = e.what();
        return false;
    }
    return true;
}

void Loop::stop() {
    stopRequested_.store(true, std::memory_order_release);
    wake();
    if (thread_.joinable()) thread_.join();
}

void Loop::run() {
    // Replies are timed in tens of microseconds; the default 50 us slack would show.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        runLoop();
    } catch (...) {
        closeLine();
    }
    finish();
}

void Loop::finish() {
    const bool vanished = lineKind_ == LineKind::None;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.store(false, std::memory_order_release);
    }
    changed_.notify_all();
    if (vanished && events_ != nullptr) events_->lineClosed();
}

void Loop::runLoop() {
    while (!stopRequested_.load(std::memory_order_acquire) && lineKind_ != LineKind::None) {
        if (resetRequested_.exchange(false, std::memory_order_acq_rel)) loaderReset(false);
        Nanos now = monotonicNow();
        if (lineFd_ >= 0 && !readInput(now)) {
            if (lineKind_ == LineKind::Tcp) {
                dropClient();
                continue;
            }
            closeLine();
            break;
        }
        processDue(monotonicNow());
        if (lineKind_ == LineKind::None) break;
        now = monotonicNow();
        if (lineFd_ >= 0 && !writeOutput(now)) {
            if (lineKind_ == LineKind::Tcp) {
                dropClient();
                continue;
            }
            closeLine();
            break;
        }

        Nanos deadline = loaderTimer();
        if (!output_.empty() && !waitWritable_) deadline = std::min(deadline, output_.front().due);
        pollfd fds[3] = {};
        int count = 0;
        fds[count++] = {wakeFd_, POLLIN, 0};
        if (lineFd_ >= 0) {
            short events = input_.full() ? 0 : POLLIN;
            if (waitWritable_) events |= POLLOUT;
            fds[count++] = {lineFd_, events, 0};
        }
        if (listenFd_ >= 0) fds[count++] = {listenFd_, POLLIN, 0};
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadline != kNever) {
            const Nanos wait = std::max<Nanos>(0, deadline - monotonicNow());
            timeout.tv_sec = wait / 1000000000;
            timeout.tv_nsec = wait % 1000000000;
            timeoutPtr = &timeout;
        }
        const int ready = ppoll(fds, static_cast<nfds_t>(count), timeoutPtr, nullptr);
        if (ready < 0 && errno != EINTR) throw std::runtime_error("ppoll");
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
        }
        bool incoming = false;
        bool broken = false;
        for (int i = 1; i < count; ++i) {
            if (fds[i].fd == listenFd_ && (fds[i].revents & POLLIN)) incoming = true;
            if (fds[i].fd == lineFd_ && (fds[i].revents & POLLOUT)) waitWritable_ = false;
            // A hang-up with nothing left to read would wake every poll: the line is gone.
            if (fds[i].fd == lineFd_ && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                !(fds[i].revents & POLLIN))
                broken = true;
        }
        if (broken) {
            if (lineKind_ == LineKind::Tcp) {
                dropClient();
                continue;
            }
            closeLine();
            break;
        }
        if (incoming) {
            // A client that has just left must not turn its successor away.
            if (lineFd_ >= 0 && !readInput(monotonicNow())) dropClient();
            acceptClient();
        }
    }
}

bool Loop::readInput(Nanos now) {
    std::uint8_t buffer[512];
    while (!input_.full()) {
        const std::size_t room = std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(kInputCapacity - input_.size()));
        const ssize_t n = ::read(lineFd_, buffer, room);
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

bool Loop::writeOutput(Nanos now) {
    while (!output_.empty() && !waitWritable_ && output_.front().due <= now) {
        std::uint8_t buffer[512];
        int count = 0;
        while (count < output_.size() && count < static_cast<int>(sizeof buffer) &&
               output_.at(count).due <= now) {
            buffer[count] = output_.at(count).value;
            ++count;
        }
        const ssize_t n = lineKind_ == LineKind::Tcp
                              ? ::send(lineFd_, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL)
                              : ::write(lineFd_, buffer, static_cast<std::size_t>(count));
        if (n > 0) {
            output_.pop(static_cast<int>(n));
            std::lock_guard<std::mutex> lock(mutex_);
            stats_.lastReply = seconds(now);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitWritable_ = true;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

void Loop::acceptClient() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (lineFd_ >= 0) {
        ::close(fd);  // one client at a time
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    lineFd_ = fd;
    // A new client meets a freshly reset target.
    loaderReset(true);
}

void Loop::dropClient() {
    closeFd(lineFd_);
    loaderReset(true);
}

void Loop::closeLine() {
    if (lineKind_ == LineKind::Device && lineFd_ >= 0) ioctl(lineFd_, TIOCNXCL);
    closeFd(lineFd_);
    closeFd(slaveFd_);
    closeFd(listenFd_);
    lineKind_ = LineKind::None;
}

void Loop::loaderReset(bool clearLine) {
    mode_ = LoaderMode::AwaitingHandshake;
    handshakeBytes_ = 0;
    handshakeRequests_ = 0;
    idleRequestBytes_ = 0;
    frame_ = FrameState::Hunt;
    decisionDeadline_ = kNever;
    output_.clear();  // a reset cuts off whatever the loader was sending
    waitWritable_ = false;
    const Nanos now = monotonicNow();
    outputFree_ = now;
    if (clearLine) {
        input_.clear();
        lastArrival_ = now;
    }
}

Nanos Loop::loaderTimer() const {
    if (mode_ != LoaderMode::Frames) return kNever;
    switch (frame_) {
    case FrameState::Hunt: return kNever;
    case FrameState::BlockDecision: return decisionDeadline_;
    default: return frameLast_ + kFrameTimeoutMs * kMs;
    }
}

// Bytes are taken in wire order as soon as they are read (their effects carry their
// arrival times, so there is no need to wake for each one); a timer fires only once it
// is due, since bytes still unread can only arrive after it.
void Loop::processDue(Nanos now) {
    while (lineKind_ != LineKind::None) {
        const Nanos nextByte = input_.empty() ? kNever : input_.front().arrival;
        const Nanos timer = loaderTimer();
        if (timer < nextByte) {
            if (timer > now) return;
            onTimer(timer);
        } else if (nextByte == kNever) {
            return;
        } else {
            // Checked per byte: whatever was sent after reset() meets the reset loader.
            if (resetRequested_.exchange(false, std::memory_order_acq_rel)) loaderReset(false);
            const InByte in = input_.front();
            input_.pop();
            onByte(in.value, in.arrival);
        }
    }
}

void Loop::answerHandshake(Nanos when) {
    mode_ = LoaderMode::Frames;
    frame_ = FrameState::Hunt;
    idleRequestBytes_ = 0;
    sendReply(kHandshakeAnswer, kHandshakeLength, when, nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.handshakes;
    }
    if (events_ != nullptr) events_->handshakeAnswered();
}

void Loop::onByte(std::uint8_t value, Nanos arrival) {
    if (mode_ == LoaderMode::AwaitingHandshake) {
        if (value != kHandshakeRequestByte) return;
        if (++handshakeBytes_ < kHandshakeLength) return;
        handshakeBytes_ = 0;
        if (++handshakeRequests_ >= options_.answerAfter) answerHandshake(arrival);
        return;
    }
    frameLast_ = arrival;
    switch (frame_) {
    case FrameState::Hunt:
        if (value == kRequestHeader0) {
            frame_ = FrameState::Header1;
            idleRequestBytes_ = 0;
        } else if (options_.autoReset && value == kHandshakeRequestByte) {
            if (++idleRequestBytes_ == kHandshakeLength) {
                // A PC asking for a fresh target: take it as the reset button.
                mode_ = LoaderMode::AwaitingHandshake;
                handshakeBytes_ = 0;
                handshakeRequests_ = 1;
                if (options_.answerAfter <= 1) answerHandshake(arrival);
            }
        } else {
            idleRequestBytes_ = 0;
        }
        return;
    case FrameState::Header1:
        if (value == kRequestHeader1) frame_ = FrameState::AddressHigh;
        else if (value != kRequestHeader0) frame_ = FrameState::Hunt;
        return;
    case FrameState::AddressHigh:
        frameBytes_[0] = kRequestHeader0;
        frameBytes_[1] = kRequestHeader1;
        frameBytes_[2] = value;
        frame_ = FrameState::AddressLow;
        return;
    case FrameState::AddressLow:
        frameBytes_[3] = value;
        frameLength_ = 4;
        frame_ = FrameState::Body;
        return;
    case FrameState::BlockDecision:
        frame_ = FrameState::Body;
        [[fallthrough]];
    case FrameState::Body: {
        frameBytes_[static_cast<std::size_t>(frameLength_++)] = value;
        const auto address = static_cast<std::uint16_t>(frameBytes_[2] << 8 | frameBytes_[3]);
        if (frameLength_ == kBlockReadLength && isBlockReadAddress(address) &&
            value == frameChecksum(frameBytes_.data() + 2, 2)) {
            frame_ = FrameState::BlockDecision;
            decisionDeadline_ = arrival + kBlockReadQuietChars * charTime_ + kBlockReadQuietMs * kMs;
        } else if (frameLength_ == kPageWriteLength) {
            frame_ = FrameState::Hunt;
            pageWrite(arrival);
        }
        return;
    }
    }
}

void Loop::onTimer(Nanos when) {
    const FrameState state = frame_;
    frame_ = FrameState::Hunt;
    if (state == FrameState::BlockDecision) {
        decisionDeadline_ = kNever;
        blockRead(frameLast_, when);
    } else if (state == FrameState::Body) {
        frameTimedOut(when);
    }
    // A header or a lone address byte that stops is simply forgotten.
}

bool Loop::pickFault(RequestKind kind, std::uint16_t address, int attempt, Fault& fault) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Fault& f : options_.faults) {
            if (f.request == kind && (f.address < 0 || f.address == address) &&
                (f.attempt == 0 || f.attempt == attempt)) {
                fault = f;
                return true;
            }
        }
    }
    if (kind != RequestKind::PageWrite || options_.faultRate <= 0) return false;
    if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= options_.faultRate) return false;
    static constexpr Fault kRandom[] = {
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, kStatusChecksumError},
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, kStatusAddressError},
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, kStatusTimeout},
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, 7},
        {RequestKind::PageWrite, -1, 0, FaultKind::NoReply, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::WrongHeader, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::WrongAddress, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::Noise, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::SplitReply, 0},
    };
    constexpr int kKinds = static_cast<int>(sizeof kRandom / sizeof kRandom[0]);
    fault = kRandom[std::uniform_int_distribution<int>(0, kKinds - 1)(random_)];
    return true;
}

void Loop::record(const RequestRecord& r) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stats_.requests < kRecordCapacity) records_[static_cast<std::size_t>(stats_.requests)] = r;
        ++stats_.requests;
        if (stats_.firstRequest < 0) stats_.firstRequest = r.time;
    }
    changed_.notify_all();
    if (events_ != nullptr) events_->requestSeen(r);
}

void Loop::sendReply(const std::uint8_t* bytes, int count, Nanos earliest, const Fault* fault) {
    Nanos t = std::max(earliest, outputFree_);
    auto put = [&](std::uint8_t value) {
        t += pace_;
        output_.push({value, t});  // a full ring drops, as an overrun line would
    };
    const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::Status;
    // The wrong address names the next page; any checksum in the reply stays the right one's.
    const auto other = static_cast<std::uint16_t>((bytes[2] << 8 | bytes[3]) + kFramePageSize);
    if (fault != nullptr && kind == FaultKind::Noise)
        for (std::uint8_t noise : kNoise) put(noise);
    for (int i = 0; i < count; ++i) {
        std::uint8_t value = bytes[i];
        if (fault != nullptr && kind == FaultKind::WrongHeader && i == 1) value = 0x5A;
        if (fault != nullptr && kind == FaultKind::WrongAddress && i == 2) value = addressHigh(other);
        if (fault != nullptr && kind == FaultKind::WrongAddress && i == 3) value = addressLow(other);
        if (fault != nullptr && kind == FaultKind::SplitReply && i == 2) t += kSplitPauseMs * kMs;
        put(value);
    }
    outputFree_ = t;
}

void Loop::pageWrite(Nanos arrival) {
    const auto address = static_cast<std::uint16_t>(frameBytes_[2] << 8 | frameBytes_[3]);
    const int page = address / kFlashPageSize;
    const bool checksumOk =
        frameChecksum(frameBytes_.data() + 2, kPageWriteLength - 3) == frameBytes_[kPageWriteLength - 1];
    const int attempt = writeAttempts_[static_cast<std::size_t>(page)] < INT_MAX
                            ? ++writeAttempts_[static_cast<std::size_t>(page)]
                            : INT_MAX;
    std::uint8_t status = !checksumOk ? kStatusChecksumError
                          : refusedAddress(address) ? kStatusAddressError
                                                    : kStatusAccepted;
    Fault fault;
    const bool faulted = pickFault(RequestKind::PageWrite, address, attempt, fault);
    bool reply = true;
    if (faulted && fault.kind == FaultKind::Status) status = fault.status;
    if (faulted && (fault.kind == FaultKind::NoReply || fault.kind == FaultKind::Vanish)) reply = false;
    const bool program = reply && status == kStatusAccepted;
    if (program) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Flash: the page is erased, then programmed with the frame's data.
        std::copy_n(frameBytes_.begin() + 4, kFramePageSize,
                    flash_.begin() + static_cast<std::ptrdiff_t>(page) * kFlashPageSize);
        programmed_[static_cast<std::size_t>(page)] = true;
        ++stats_.pagesProgrammed;
    }
    RequestRecord r;
    r.kind = RequestKind::PageWrite;
    r.address = address;
    r.checksumOk = checksumOk;
    r.attempt = attempt;
    r.status = reply ? status : -1;
    r.faulted = faulted;
    r.fault = fault.kind;
    r.time = seconds(arrival);
    record(r);
    if (faulted && fault.kind == FaultKind::Vanish) {
        closeLine();
        return;
    }
    if (!reply) return;
    std::uint8_t frame[kStatusReplyLength] = {kReplyHeader0, kReplyHeader1, addressHigh(address),
                                              addressLow(address), status};
    Nanos earliest = arrival;
    if (program) earliest += options_.programMs * kMs;
    if (faulted && fault.kind == FaultKind::LateReply) earliest += options_.lateReplyMs * kMs;
    sendReply(frame, kStatusReplyLength, earliest, faulted ? &fault : nullptr);
}

void Loop::blockRead(Nanos arrival, Nanos decided) {
    const auto address = static_cast<std::uint16_t>(frameBytes_[2] << 8 | frameBytes_[3]);
    int& attempts = readAttempts_[address == kInfoBlockHigh ? 1 : 0];
    if (attempts < INT_MAX) ++attempts;
    Fault fault;
    const bool faulted = pickFault(RequestKind::BlockRead, address, attempts, fault);
    const bool reply = !(faulted && (fault.kind == FaultKind::NoReply || fault.kind == FaultKind::Vanish));
    RequestRecord r;
    r.kind = RequestKind::BlockRead;
    r.address = address;
    r.checksumOk = true;
    r.attempt = attempts;
    r.faulted = faulted;
    r.fault = fault.kind;
    r.time = seconds(arrival);
    record(r);
    if (faulted && fault.kind == FaultKind::Vanish) {
        closeLine();
        return;
    }
    if (!reply) return;
    std::uint8_t frame[kBlockReplyLength] = {kReplyHeader0, kReplyHeader1, addressHigh(address),
                                             addressLow(address)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::copy_n(flash_.begin() + address, kFramePageSize, frame + 4);
    }
    frame[kBlockReplyLength - 1] = frameChecksum(frame + 2, kBlockReplyLength - 3);
    Nanos earliest = decided;
    if (faulted && fault.kind == FaultKind::LateReply) earliest = arrival + options_.lateReplyMs * kMs;
    // A status fault has no status byte to change in a block reply.
    const bool shaped = faulted && fault.kind != FaultKind::Status;
    sendReply(frame, kBlockReplyLength, earliest, shaped ? &fault : nullptr);
}

void Loop::frameTimedOut(Nanos when) {
    const auto address = static_cast<std::uint16_t>(frameBytes_[2] << 8 | frameBytes_[3]);
    RequestRecord r;
    r.kind = RequestKind::PageWrite;
    r.address = address;
    r.checksumOk = false;
    r.complete = false;
    r.attempt = writeAttempts_[address / kFlashPageSize];
    r.status = kStatusTimeout;
    r.time = seconds(frameLast_);
    record(r);
    const std::uint8_t frame[kStatusReplyLength] = {kReplyHeader0, kReplyHeader1, addressHigh(address),
                                                    addressLow(address), kStatusTimeout};
    sendReply(frame, kStatusReplyLength, when, nullptr);
}

// ---------------------------------------------------------------------------------------

Simulator::Simulator(Options options) : loop_(std::make_unique<Loop>(std::move(options))) {}
Simulator::~Simulator() = default;

bool Simulator::openPseudoTerminal(std::string& error) { return loop_->openPseudoTerminal(error); }
bool Simulator::openDevice(const std::string& path, std::string& error) {
    return loop_->openDevice(path, error);
}
bool Simulator::listenTcp(int port, std::string& error) { return loop_->listenTcp(port, error); }
std::string Simulator::linePath() const { return loop_->linePath(); }
int Simulator::tcpPort() const { return loop_->tcpPort(); }
void Simulator::setEvents(Events* events) { loop_->setEvents(events); }
bool Simulator::start(std::string& error) { return loop_->start(error); }
void Simulator::stop() { loop_->stop(); }
bool Simulator::running() const { return loop_->running(); }
void Simulator::reset() { loop_->reset(); }
void Simulator::addFault(const Fault& fault) { loop_->addFault(fault); }
void Simulator::clearFaults() { loop_->clearFaults(); }
std::vector<std::uint8_t> Simulator::flash() const { return loop_->flash(); }
std::vector<bool> Simulator::programmedPages() const { return loop_->programmedPages(); }
void Simulator::setFlash(const std::vector<std::uint8_t>& bytes) { loop_->setFlash(bytes); }
void Simulator::writeInfoBlock(std::uint8_t id, const std::string& text) {
    loop_->writeInfoBlock(id, text);
}
std::vector<RequestRecord> Simulator::requests() const { return loop_->requests(); }
Stats Simulator::stats() const { return loop_->stats(); }
bool Simulator::waitForRequests(int count, int timeoutMs) const {
    return loop_->waitForRequests(count, timeoutMs);
}

bool Simulator::loadFlash(const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = systemError(path.c_str(), errno);
        return false;
    }
    std::vector<std::uint8_t> bytes(kFlashSize + 1);
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        error = path + ": read error";
        return false;
    }
    if (n != kFlashSize) {
        error = path + ": a flash file holds exactly 65536 bytes";
        return false;
    }
    bytes.resize(kFlashSize);
    setFlash(bytes);
    return true;
}

namespace {

// Written next to the target, then renamed over it: an interrupted save keeps the old file.
bool writeWhole(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = systemError(temporary.c_str(), errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = path + ": write error";
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = systemError(path.c_str(), errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Simulator::saveFlash(const std::string& path, std::string& error) const {
    const std::vector<std::uint8_t> bytes = flash();
    return writeWhole(path, std::string(bytes.begin(), bytes.end()), error);
}

bool Simulator::writeS19(const std::string& path, std::string& error) const {
    constexpr int kPerRecord = 16;
    const std::vector<std::uint8_t> bytes = flash();
    const std::vector<bool> pages = programmedPages();
    std::string text;
    char line[64];
    for (int page = 0; page < kFlashPages; ++page) {
        if (!pages[static_cast<std::size_t>(page)]) continue;
        for (int offset = 0; offset < kFlashPageSize; offset += kPerRecord) {
            const int address = page * kFlashPageSize + offset;
            unsigned sum = kPerRecord + 3 + (address >> 8) + (address & 0xFF);
            int at = std::snprintf(line, sizeof line, "S1%02X%04X", kPerRecord + 3, address);
            for (int i = 0; i < kPerRecord; ++i) {
                const std::uint8_t b = bytes[static_cast<std::size_t>(address + i)];
                sum += b;
                at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X", b);
            }
            std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X\n", ~sum & 0xFF);
            text += line;
        }
    }
    text += "S9030000FC\n";
    return writeWhole(path, text, error);
}

}  // namespace teldo::sim
