/*
 * Runs the simulated target on a thread of its own and gives other threads a guarded view of it.
 * Simulator forwards to Loop, which opens one line, then in start() spawns a thread that reads
 * bytes, feeds them to the loader in time order, writes the replies that are due and sleeps in
 * ppoll until the next deadline or event. Requests to stop or reset travel as atomic flags plus an
 * eventfd write that ends the sleep. The loader reports back through LoaderEvents on the loop
 * thread, where records and counters are updated under the mutex before the listener is called. A
 * line must be open before start() succeeds.
 */
#include "sim/sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "link/monotonic_clock.h"
#include "sim/line.h"

namespace teldo::sim {

namespace {

// Picks out just what the loader needs; the fault options go to the FaultTable and the information
// block to the flash, both in Loop's constructor.
LoaderSettings loaderSettings(const Options& options) {
    LoaderSettings s;
    s.baud = options.baud;
    s.answerAfter = options.answerAfter;
    s.autoReset = options.autoReset;
    s.programMs = options.programMs;
    s.lateReplyMs = options.lateReplyMs;
    s.listenMs = options.listenMs;
    return s;
}

}  // namespace

// The loop thread and what it shares. Locked state: the records, the stats and the line's
// path (the flash and the fault table lock themselves). Loop-thread state: the line and
// the loader.
class Loop final : private LoaderEvents {
public:
    // The record array is allocated here at full capacity, so noting a request on the loop thread
    // never has to grow a buffer.
    explicit Loop(const Options& options)
        : faults_(options.faults, options.seed, options.faultRate, options.randomKinds),
          loader_(loaderSettings(options), flash_, faults_, *this), line_(options.baud),
          records_(new RequestRecord[kRecordCapacity]) {
        flash_.writeInfoBlock(options.infoId, options.infoText);
    }
    // The thread must be joined before the line and the eventfd are closed, because it polls both;
    // destroying a std::thread that is still joinable would also end the process.
    ~Loop() {
        stop();
        line_.close();
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    // The path and port are published through opened() only when the line did open, so a failed
    // attempt leaves the earlier values alone.
    bool openPseudoTerminal(std::string& error) {
        std::string path;
        return line_.openPseudoTerminal(path, error) && opened(path);
    }
    bool openDevice(const std::string& device, std::string& error) {
        return line_.openDevice(device, error) && opened(device);
    }
    bool listenTcp(int port, std::string& error) {
        std::string path;
        return line_.listenTcp(port, path, error) && opened(path);
    }
    std::string linePath() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return path_;
    }
    int tcpPort() const { return tcpPort_.load(std::memory_order_acquire); }
    void setEvents(Events* events) { events_ = events; }
    bool start(std::string& error);
    // The flag is set before the wake-up, so a loop roused by it finds the request. An open line
    // stays open here, which is how run() tells a stop from a lost line.
    void stop() {
        stopRequested_.store(true, std::memory_order_release);
        wake();
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return running_.load(std::memory_order_acquire); }
    void reset() {
        resetRequested_.store(true, std::memory_order_release);
        wake();
    }
    FaultTable& faults() { return faults_; }
    Flash& flash() { return flash_; }
    const Flash& flash() const { return flash_; }
    // Copies the stored records under the lock. The request counter can pass the array's size,
    // hence the min: after 16,390 requests the result holds the first 16,384.
    std::vector<RequestRecord> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {records_.get(), records_.get() + std::min(stats_.requests, kRecordCapacity)};
    }
    Stats stats() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }
    // The wait also ends when the loop is not running, so the count is tested again afterwards:
    // waiting for 3 when the loop ends after 2 gives false at once, not at the time-out. Before
    // start() it returns without waiting too.
    bool waitForRequests(int count, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return stats_.requests >= count || !running_.load(std::memory_order_acquire);
        }) && stats_.requests >= count;
    }

private:
    bool opened(const std::string& path) {
        loader_.setPacedReplies(line_.paced());
        tcpPort_.store(line_.tcpPort(), std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutex_);
        path_ = path;
        return true;
    }
    // The eventfd keeps its count until read, so a wake-up sent just before the loop enters ppoll
    // is not lost. The result can be ignored: the descriptor does not block, and a write refused
    // for a full counter means it is readable already. Before the first start() there is no
    // descriptor, and a reset flag simply waits for the loop's first pass.
    void wake() {
        if (wakeFd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        }
    }
    void run();
    void runLoop();
    // false when the line is gone for good (a TCP client that left is not).
    bool lineFailed();
    void processDue(Nanos now);
    void resetTarget(bool newClient);
    // Converts a clock time to seconds since start(): with a start at 2,000,000,000 ns, a time of
    // 3,500,000,000 ns gives 1.5.
    double seconds(Nanos t) const { return static_cast<double>(t - startTime_) / 1e9; }

    // LoaderEvents, on the loop thread.
    void requestSeen(const RequestRecord& record) override;
    void handshakeAnswered() override;
    // Closes the line from inside a loader call, so processDue() and runLoop() test line_.open()
    // again after feeding the loader.
    void vanished() override { line_.close(); }

    // The flash and the fault table are declared before the loader because members are built in
    // declaration order and the loader's constructor is handed both.
    Flash flash_;
    FaultTable faults_;
    Loader loader_;
    Line line_;
    Events* events_ = nullptr;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<RequestRecord[]> records_;
    Stats stats_;
    std::string path_;
    std::atomic<int> tcpPort_{0};

    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> resetRequested_{false};
    Nanos startTime_ = 0;
};

// Each refusal leaves a message and no new thread. A loop that has ended by itself still has a
// joinable thread until stop() collects it.
bool Loop::start(std::string& error) {
    if (!line_.open()) {
        error = "no line is open";
        return false;
    }
    if (thread_.joinable()) {
        error = "already started";
        return false;
    }
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    // One instant serves the statistics, the line and the loader, and it is set before the thread
    // exists because startTime_ has no lock.
    startTime_ = monotonicNanos();
    line_.begin(startTime_);
    loader_.begin(startTime_);
    stopRequested_.store(false);
    // Set before the thread is created: set afterwards, it could overwrite the false that a
    // quickly ending loop had already stored.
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

void Loop::run() {
    // Replies are timed in tens of microseconds; the default 50 us slack would show.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // An exception that left a thread function would terminate the whole process; closing the line
    // instead makes the failure show up as a vanished line.
    try {
        runLoop();
    } catch (...) {
        line_.close();
    }
    const bool vanished = !line_.open();
    {
        // Clearing the flag under the mutex keeps waitForRequests() from testing it, finding it
        // true and then going to sleep just after the notification has passed.
        std::lock_guard<std::mutex> lock(mutex_);
        running_.store(false, std::memory_order_release);
    }
    changed_.notify_all();
    if (vanished && events_ != nullptr) events_->lineClosed();
}

// On TCP only the client is lost, so the target is reset and the loop carries on to accept
// another; any other kind of line is closed and the loop ends.
bool Loop::lineFailed() {
    if (line_.kind() == Line::Kind::Tcp) {
        line_.dropClient();
        resetTarget(true);
        return true;
    }
    line_.close();
    return false;
}

void Loop::runLoop() {
    while (!stopRequested_.load(std::memory_order_acquire) && line_.open()) {
        if (resetRequested_.exchange(false, std::memory_order_acq_rel)) resetTarget(false);
        if (line_.fd() >= 0 && !line_.read(monotonicNanos())) {
            if (lineFailed()) continue;
            break;
        }
        // Runs between reading and writing, so a reply that is already due can leave in the same
        // pass.
        processDue(monotonicNanos());
        if (!line_.open()) break;
        const Nanos now = monotonicNanos();
        bool wrote = false;
        if (line_.fd() >= 0 && !line_.write(loader_.output(), now, wrote)) {
            if (lineFailed()) continue;
            break;
        }
        if (wrote) {
            std::lock_guard<std::mutex> lock(mutex_);
            stats_.lastReply = seconds(now);
        }

        Nanos deadline = loader_.deadline();
        const ReplyBytes& output = loader_.output();
        // While the line is waiting for room, the due time of the first reply byte may lie in the
        // past and would make every poll return at once; POLLOUT ends the sleep instead.
        if (!output.empty() && !line_.waitingToWrite()) deadline = std::min(deadline, output.front().time);
        pollfd fds[3] = {};
        int count = 0;
        fds[count++] = {wakeFd_, POLLIN, 0};
        const int lineFd = line_.fd();
        const int listenFd = line_.listenFd();
        if (lineFd >= 0) {
            // With the input queue full there is no room to read into, and asking for POLLIN would
            // wake the loop again and again for bytes it cannot take.
            short events = line_.input().full() ? 0 : POLLIN;
            if (line_.waitingToWrite()) events |= POLLOUT;
            fds[count++] = {lineFd, events, 0};
        }
        if (listenFd >= 0) fds[count++] = {listenFd, POLLIN, 0};
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadline != kNever) {
            // A deadline already past becomes a zero wait, since ppoll rejects negative times. A
            // wait of 1,250,000,000 ns splits into 1 s and 250,000,000 ns; with no deadline the
            // null pointer means sleeping until an event.
            const Nanos wait = std::max<Nanos>(0, deadline - monotonicNanos());
            timeout.tv_sec = wait / 1000000000;
            timeout.tv_nsec = wait % 1000000000;
            timeoutPtr = &timeout;
        }
        const int ready = ppoll(fds, static_cast<nfds_t>(count), timeoutPtr, nullptr);
        if (ready < 0 && errno != EINTR) throw std::runtime_error("ppoll");
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            // One read sets the counter back to zero, however many wake-ups came in; what was
            // asked for is in the flags, which the next pass tests.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
        }
        bool incoming = false;
        bool broken = false;
        for (int i = 1; i < count; ++i) {
            if (fds[i].fd == listenFd && (fds[i].revents & POLLIN)) incoming = true;
            if (fds[i].fd == lineFd && (fds[i].revents & POLLOUT)) line_.writable();
            // A hang-up with nothing left to read would wake every poll: the line is gone.
            if (fds[i].fd == lineFd && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                !(fds[i].revents & POLLIN))
                broken = true;
        }
        if (broken) {
            if (lineFailed()) continue;
            break;
        }
        if (incoming) {
            // A client that has just left must not turn its successor away.
            if (line_.fd() >= 0 && !line_.read(monotonicNanos())) {
                line_.dropClient();
                resetTarget(true);
            }
            // A new client meets a freshly reset target.
            if (line_.acceptClient()) resetTarget(true);
        }
    }
}

// Unread input survives a plain reset, so queued bytes meet the reset loader, but is dropped for a
// new client, who must not inherit the last one's bytes.
void Loop::resetTarget(bool newClient) {
    const Nanos now = monotonicNanos();
    loader_.reset(now);  // a reset cuts off whatever the loader was sending
    line_.writable();
    if (newClient) line_.clearInput(now);
}

// Bytes are taken in wire order as soon as they are read (their effects carry their
// arrival times, so there is no need to wake for each one); a deadline takes effect only
// once it is due, since bytes still unread can only arrive after it.
void Loop::processDue(Nanos now) {
    Line::Input& input = line_.input();
    while (line_.open()) {
        const Nanos nextByte = input.empty() ? kNever : input.front().time;
        const Nanos deadline = loader_.deadline();
        // The earlier event goes first, and on a tie the byte does. With now at 10 ms, a deadline
        // at 4 ms and a byte at 6 ms, the loader advances to 4 ms and then gets the byte; with
        // both at 6 ms it gets the byte first.
        if (deadline < nextByte) {
            if (deadline > now) return;
            loader_.advance(deadline);
        } else if (nextByte == kNever) {
            return;
        } else {
            // Checked per byte: whatever was sent after reset() meets the reset loader.
            if (resetRequested_.exchange(false, std::memory_order_acq_rel)) resetTarget(false);
            const TimedByte in = input.front();
            input.pop();
            loader_.feed(in.value, in.time);
        }
    }
}

void Loop::requestSeen(const RequestRecord& record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counter doubles as the index of the next free record; once the array is full,
        // requests are still counted but no longer stored.
        if (stats_.requests < kRecordCapacity) records_[static_cast<std::size_t>(stats_.requests)] = record;
        ++stats_.requests;
        if (stats_.firstRequest < 0) stats_.firstRequest = record.time;
        // The loader accepts only a page it has programmed.
        if (record.kind == RequestKind::PageWrite && record.status == static_cast<int>(TargetStatus::Accepted))
            ++stats_.pagesProgrammed;
    }
    changed_.notify_all();
    // Called after the lock is released, so a slow listener does not hold up threads reading the
    // statistics.
    if (events_ != nullptr) events_->requestSeen(record);
}

// Waiters are not notified, because their condition depends on the request count and the running
// flag, not on handshakes.
void Loop::handshakeAnswered() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.handshakes;
    }
    if (events_ != nullptr) events_->handshakeAnswered();
}

// ---------------------------------------------------------------------------------------

Simulator::Simulator(Options options) : loop_(std::make_unique<Loop>(options)) {}
// Defined here, where Loop is a complete type, as the unique_ptr needs that to delete it.
Simulator::~Simulator() = default;

bool Simulator::openPseudoTerminal(std::string& error) { return loop_->openPseudoTerminal(error); }
bool Simulator::openDevice(const std::string& path, std::string& error) { return loop_->openDevice(path, error); }
bool Simulator::listenTcp(int port, std::string& error) { return loop_->listenTcp(port, error); }
std::string Simulator::linePath() const { return loop_->linePath(); }
int Simulator::tcpPort() const { return loop_->tcpPort(); }
void Simulator::setEvents(Events* events) { loop_->setEvents(events); }
bool Simulator::start(std::string& error) { return loop_->start(error); }
void Simulator::stop() { loop_->stop(); }
bool Simulator::running() const { return loop_->running(); }
void Simulator::reset() { loop_->reset(); }
// Goes straight to the fault table, which does its own locking, without waking the loop.
void Simulator::addFault(const Fault& fault) { loop_->faults().add(fault); }
void Simulator::clearFaults() { loop_->faults().clear(); }
std::vector<std::uint8_t> Simulator::flash() const { return loop_->flash().bytes(); }
std::vector<bool> Simulator::programmedPages() const { return loop_->flash().programmedPages(); }
void Simulator::setFlash(const std::vector<std::uint8_t>& bytes) { loop_->flash().setBytes(bytes); }
void Simulator::writeInfoBlock(std::uint8_t id, const std::string& text) { loop_->flash().writeInfoBlock(id, text); }
bool Simulator::loadFlash(const std::string& path, std::string& error) { return loop_->flash().load(path, error); }
bool Simulator::saveFlash(const std::string& path, std::string& error) const {
    return loop_->flash().save(path, error);
}
bool Simulator::writeS19(const std::string& path, std::string& error) const {
    return loop_->flash().writeS19(path, error);
}
std::vector<RequestRecord> Simulator::requests() const { return loop_->requests(); }
Stats Simulator::stats() const { return loop_->stats(); }
bool Simulator::waitForRequests(int count, int timeoutMs) const { return loop_->waitForRequests(count, timeoutMs); }

}  // namespace teldo::sim
