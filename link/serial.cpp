// The port layer's logic above the backend, the receive thread and its phases.
#include "link/serial.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "link/monotonic_clock.h"
#include "link/serial_port.h"
#include "link/thread_signal.h"

namespace teldo {

namespace {

constexpr int kNoPortWaitMs = 100;        // the thread with no port: one read cycle's time
constexpr int kReadFailureWaitMs = 100;   // between reads that keep failing
constexpr std::int64_t kBitsPerByte = 10;  // start, 8 data, stop
// After a reply the reader waits this long for the run's next frame before it reads on.
constexpr int kPostWaitMs = 10;

// The body lock of the receive thread running on this thread, if any: let go while a
// port error waits for the user, so StartReader is never stuck behind the box.
thread_local std::unique_lock<std::mutex>* bodyLockOfThisThread = nullptr;

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

struct SerialLink::Impl {
    SerialPort port;
    std::atomic<int> lastError{0};
    // Consecutive failed reads; only the first of a run is shown.
    std::atomic<int> readFailures{0};
    std::atomic<bool> readFailedSinceOpen{false};

    // One reader body touches the ring at a time. A body that was told to stop while its
    // error box was open finds a newer generation and leaves without touching anything.
    std::mutex bodyMutex;
    std::atomic<std::uint32_t> generation{0};

    // Reader threads still alive; the destructor waits for none to be left.
    std::mutex liveMutex;
    std::condition_variable liveChanged;
    int liveThreads = 0;

    std::atomic<bool> promptReplies{true};
    std::atomic<bool> closeWhenReaderGone{false};
    // Wakes a run in waitForReply when a reply came or the frame left.
    ThreadSignal replySignal;
    // Wakes the reader waiting for the next frame after a reply (awaitPost): no read is
    // in the driver's hands then, so the frame leaves without one being ended first.
    ThreadSignal postSignal;
    std::atomic<bool> awaitingPost{false};
};

// Puts each byte of a read into the ring as it comes; in the connected phase only the bytes
// that can answer the frame in flight. Given a reply to recognise (prompt replies), it feeds
// the ring's bytes to it as they come and hands the reply over at its last byte. The read then goes on as it would have, gathering what
// follows the reply to be dropped; a frame posted meanwhile is written at once, and the
// read ends by the time the target could have taken that frame whole, so nothing of the
// answer to it is dropped.
class SerialLink::RingFill final : public ReadWatch {
public:
    RingFill(SerialLink& link, std::uint32_t generation, ReplyRecognizer* reply, bool connected)
        : link_(link), generation_(generation), reply_(reply), connected_(connected) {}

    void bytesCame(const std::uint8_t* bytes, int count) override {
        // The oldest bytes of a chunk are the ones that came too soon.
        const int from = connected_ ? count - link_.heardCount(count) : 0;
        for (int i = from; i < count; ++i) {
            link_.rxRing_[link_.rxWriteIndex_] = bytes[i];
            link_.rxWriteIndex_ = (link_.rxWriteIndex_ + 1) % kRxRingSize;
        }
        if (reply_ != nullptr && !replied_) replied_ = link_.feedRing(generation_, *reply_);
    }
    bool endOnWake() override {
        if (!replied_ || !link_.keepReading(generation_)) return true;
        if (link_.sendPendingFrame() == 0) return false;
        // What comes from then on may answer that frame: the ring is not to drop it.
        if (link_.byteNs_ > 0) endBy_ = std::min(endBy_, link_.replyFromNs_);
        return false;
    }
    std::int64_t endByNs() const override { return endBy_; }
    void beforeDriverRead() override {
        // Once per read, after its reply and before the next frame has gone out.
        if (!replied_ || postAwaited_ || link_.awaitingReply_ || !link_.impl_->port.wakeOnPost()) return;
        postAwaited_ = true;
        if (link_.awaitPost(generation_) && link_.sendPendingFrame() > 0 && link_.byteNs_ > 0)
            endBy_ = std::min(endBy_, link_.replyFromNs_);
    }
    int bytesAwaited() const override {
        if (reply_ == nullptr || replied_ || !link_.awaitingReply_) return 1;
        return reply_->bytesToComplete();
    }
    bool replied() const { return replied_; }

private:
    SerialLink& link_;
    std::uint32_t generation_;
    ReplyRecognizer* reply_;
    bool connected_;
    bool replied_ = false;
    bool postAwaited_ = false;
    std::int64_t endBy_ = INT64_MAX;
};

SerialLink::SerialLink() : impl_(std::make_unique<Impl>()), replies_(nullptr) {}

SerialLink::SerialLink(const ReplyModeSource& replies)
    : impl_(std::make_unique<Impl>()), replies_(&replies) {}

SerialLink::~SerialLink() {
    readerRunning_.store(0, std::memory_order_release);
    wakeReader();
    std::unique_lock<std::mutex> live(impl_->liveMutex);
    impl_->liveChanged.wait(live, [this] { return impl_->liveThreads == 0; });
    // The port closes with the backend, without the pause: no reader is left.
}

void SerialLink::setErrorReporter(PortErrorReporter* reporter) {
    reporter_.store(reporter, std::memory_order_release);
}

void SerialLink::setReaderWatcher(ReaderWatcher* watcher) { watcher_ = watcher; }

bool SerialLink::portHeld() const { return impl_->port.held(); }

bool SerialLink::readsFailed() const {
    return impl_->readFailedSinceOpen.load(std::memory_order_acquire);
}

int SerialLink::actualRate() const { return impl_->port.actualRate(); }

void SerialLink::setWakeOnPost(bool wake) { impl_->port.setWakeOnPost(wake); }

void SerialLink::setPromptReads(bool prompt) { impl_->port.setPromptReads(prompt); }

void SerialLink::setPromptReplies(bool prompt) {
    impl_->promptReplies.store(prompt, std::memory_order_relaxed);
}

void SerialLink::setCloseWhenReaderGone(bool early) {
    impl_->closeWhenReaderGone.store(early, std::memory_order_relaxed);
}

void SerialLink::waitForReply(int ms) const {
    if (!impl_->promptReplies.load(std::memory_order_relaxed)) {
        pauseMs(ms);
        return;
    }
    impl_->replySignal.waitFor(
        ms, [](const void* link) { return static_cast<const SerialLink*>(link)->exchangeOver(); }, this);
}

void SerialLink::notifyReplyWaiters() const { impl_->replySignal.notifyAll(); }

void SerialLink::wakeReader() {
    impl_->port.wake();
    impl_->postSignal.notifyAll();
}

bool SerialLink::awaitPost(std::uint32_t generation) {
    struct Wait {
        const SerialLink* link;
        std::uint32_t generation;
    } wait{this, generation};
    impl_->awaitingPost.store(true, std::memory_order_relaxed);
    impl_->postSignal.waitFor(
        kPostWaitMs,
        [](const void* context) {
            const Wait& w = *static_cast<const Wait*>(context);
            return w.link->framePending() || !w.link->keepReading(w.generation);
        },
        &wait);
    // Both sequentially consistent, as postFrame's pair: a post that found the reader
    // waiting here, and so woke no read, is seen here.
    impl_->awaitingPost.store(false, std::memory_order_seq_cst);
    return framePending_.load(std::memory_order_seq_cst) != 0;
}

bool SerialLink::OpenPort(int port, std::uint8_t formatFlags, int rate) {
    if (portHeld()) {
        ClosePort();
        pauseMs(kReopenPauseMs);
    }
    OpenStep failed = OpenStep::CreateFile;
    int error = 0;
    if (!impl_->port.open(port, formatFlags, rate, failed, error)) return openFailed(failed, error);
    impl_->readFailures.store(0, std::memory_order_relaxed);
    impl_->readFailedSinceOpen.store(false, std::memory_order_release);
    return true;
}

bool SerialLink::OpenPortPath(const char* path, std::uint8_t formatFlags, int rate) {
    if (portHeld()) {
        ClosePort();
        pauseMs(kReopenPauseMs);
    }
    OpenStep failed = OpenStep::CreateFile;
    int error = 0;
    if (!impl_->port.openPath(path, formatFlags, rate, failed, error)) return openFailed(failed, error);
    impl_->readFailures.store(0, std::memory_order_relaxed);
    impl_->readFailedSinceOpen.store(false, std::memory_order_release);
    return true;
}

bool SerialLink::openFailed(OpenStep step, int error) {
    impl_->lastError.store(error, std::memory_order_relaxed);
    ShowPortError(step == OpenStep::CreateFile ? PortStep::Open : PortStep::Configure, step);
    return false;
}

bool SerialLink::pulseModemLine(ModemLine line, int lowMs) {
    int error = 0;
    bool ok = impl_->port.setModemLine(line == ModemLine::Dtr ? kDtrLine : kRtsLine, false, error);
    if (ok) {
        pauseMs(lowMs);
        ok = impl_->port.setModemLine(line == ModemLine::Dtr ? kDtrLine : kRtsLine, true, error);
    }
    if (ok) return true;
    impl_->lastError.store(error, std::memory_order_relaxed);
    ShowPortError(PortStep::ModemLine);
    return false;
}

void SerialLink::setWireTrace(WireTrace* trace) { trace_ = trace; }

bool SerialLink::ClosePort() {
    if (!portHeld()) return false;
    if (impl_->closeWhenReaderGone.load(std::memory_order_relaxed)) {
        std::unique_lock<std::mutex> live(impl_->liveMutex);
        impl_->liveChanged.wait_for(live, std::chrono::milliseconds(kClosePauseMs),
                                    [this] { return impl_->liveThreads == 0; });
    } else {
        pauseMs(kClosePauseMs);
    }
    int error = 0;
    if (impl_->port.close(error)) return true;
    impl_->lastError.store(error, std::memory_order_relaxed);
    return false;
}

bool SerialLink::WritePort(const std::uint8_t* buffer, int count) {
    if (buffer == nullptr || count < 1 || !portHeld()) return false;
    // Bytes the port could not take at once are queued and still go out in this order.
    if (trace_ != nullptr) trace_->wireBytes(true, buffer, count);
    return impl_->port.write(buffer, count);
}

int SerialLink::ReadText() {
    if (!portHeld()) return 0;
    // Wakes made before this point are answered by the check below.
    impl_->port.clearWake();
    RingFill fill(*this, 0, nullptr, false);
    return readAfterWakeCleared(fill);
}

int SerialLink::sendPendingFrame() {
    if (framePending_.load(std::memory_order_acquire) == 0) return 0;
    const int length = txLength_.load(std::memory_order_relaxed);
    const std::int64_t rate = actualRate();
    byteNs_ = rate > 0 ? kBitsPerByte * 1000000000 / rate : 0;
    // Nothing heard before the frame answers it: not a partial reply, not bytes in the ring,
    // not a late reply that filled the slot after the run posted this frame.
    if (recognizer_ != nullptr) {
        recognizer_->reset();
        emptyRing();
    }
    replyResult_.store(kReplyEmpty, std::memory_order_relaxed);
    const std::int64_t sentAt = monotonicNanos();
    WritePort(txFrame_, length);
    replyFromNs_ = sentAt + length * byteNs_;
    awaitingReply_ = true;
    framePending_.store(0, std::memory_order_release);
    notifyReplyWaiters();
    return length;
}

int SerialLink::readAfterWakeCleared(RingFill& fill) {
    sendPendingFrame();
    std::uint8_t chunk[kReadChunk];
    const ReadResult result = impl_->port.read(chunk, kReadChunk, fill);
    if (result.error != 0) {
        reportReadFailure(result.error);
        return 0;
    }
    impl_->readFailures.store(0, std::memory_order_relaxed);
    if (trace_ != nullptr && result.count > 0) trace_->wireBytes(false, chunk, result.count);
    return result.count;
}

void SerialLink::reportReadFailure(int error) {
    impl_->lastError.store(error, std::memory_order_relaxed);
    impl_->readFailedSinceOpen.store(true, std::memory_order_release);
    // A device that is gone fails every read at once: show it once, then read again
    // only every so often, so neither the user nor a core is flooded.
    if (impl_->readFailures.fetch_add(1, std::memory_order_relaxed) > 0) {
        impl_->port.idleWait(kReadFailureWaitMs);
        return;
    }
    std::unique_lock<std::mutex>* body = bodyLockOfThisThread;
    if (body != nullptr) body->unlock();
    ShowPortError(PortStep::Read);
    if (body != nullptr) body->lock();
}

int SerialLink::heardCount(int count) const {
    if (!awaitingReply_) return 0;
    if (byteNs_ <= 0) return count;
    const std::int64_t since = monotonicNanos() - replyFromNs_;
    if (since < 0) return 0;
    // At the line's rate no more than this can have come since; a byte of slack for clocks.
    return static_cast<int>(std::min<std::int64_t>(count, since / byteNs_ + 1));
}

int SerialLink::GetByte() {
    if (rxReadIndex_ == rxWriteIndex_) return -1;
    const int byte = rxRing_[rxReadIndex_];
    rxReadIndex_ = (rxReadIndex_ + 1) % kRxRingSize;
    return byte;
}

void SerialLink::ShowPortError(PortStep step, OpenStep call) {
    PortErrorReporter* reporter = reporter_.load(std::memory_order_acquire);
    if (reporter == nullptr) return;
    PortFailure failure;
    failure.step = step;
    failure.call = call;
    failure.code = impl_->lastError.load(std::memory_order_relaxed);
    impl_->port.describeFailure(failure);
    reporter->showPortError(failure);
}

bool SerialLink::postFrame(int length) {
    if (length < 1 || length > kMaxFrameLength) return false;
    txLength_.store(length, std::memory_order_relaxed);
    replyResult_.store(kReplyEmpty, std::memory_order_release);
    framePending_.store(1, std::memory_order_seq_cst);
    if (!impl_->port.wakeOnPost()) return true;
    // A reader in awaitPost takes the frame without a wake of the port, which would
    // otherwise end its next read.
    if (impl_->awaitingPost.load(std::memory_order_seq_cst))
        impl_->postSignal.notifyAll();
    else
        impl_->port.wake();
    return true;
}

void SerialLink::handshakeTick() {
    if (linkState() == LinkState::AwaitingTarget) WritePort(kHandshakeRequest, kHandshakeLength);
}

TargetWait awaitTarget(SerialLink& link, int timeoutMs, const std::atomic<bool>* stop,
                       int intervalMs) {
    constexpr int kLookMs = 10;
    const Nanos start = monotonicNanos();
    const Nanos deadline = timeoutMs > 0 ? start + Nanos{timeoutMs} * kNanosPerMs : kNever;
    Nanos nextTick = start;
    while (link.linkState() != LinkState::Connected) {
        if (stop != nullptr && stop->load(std::memory_order_acquire)) return TargetWait::Stopped;
        if (link.readsFailed()) return TargetWait::PortLost;
        const Nanos now = monotonicNanos();
        if (now >= deadline) return TargetWait::TimedOut;
        if (now >= nextTick) {
            link.handshakeTick();
            nextTick = now + Nanos{intervalMs} * kNanosPerMs;
        }
        pauseMs(kLookMs);
    }
    return TargetWait::Connected;
}

void SerialLink::StartReader() {
    if (readerRunning_.load(std::memory_order_acquire) != 0) {
        readerRunning_.store(0, std::memory_order_release);
        wakeReader();
        return;
    }
    {
        // Waits for a body told to stop earlier (it leaves within a read cycle).
        std::lock_guard<std::mutex> body(impl_->bodyMutex);
        emptyRing();
        const std::uint32_t generation = impl_->generation.fetch_add(1, std::memory_order_acq_rel) + 1;
        readerRunning_.store(1, std::memory_order_release);
        {
            std::lock_guard<std::mutex> live(impl_->liveMutex);
            ++impl_->liveThreads;
        }
        if (TSerialReadThread::create(*this, generation) == nullptr) {
            // No thread to be had: the link stays down, as if never started.
            readerRunning_.store(0, std::memory_order_release);
            std::lock_guard<std::mutex> live(impl_->liveMutex);
            --impl_->liveThreads;
            return;
        }
    }
    if (watcher_ != nullptr) watcher_->readerChanged(true);
}

void SerialLink::StopReader() {
    readerRunning_.store(0, std::memory_order_release);
    wakeReader();
    ClosePort();
    if (watcher_ != nullptr) watcher_->readerChanged(false);
    setLinkState(LinkState::Idle);
}

bool SerialLink::keepReading(std::uint32_t generation) const {
    return readerRunning_.load(std::memory_order_acquire) != 0 &&
           impl_->generation.load(std::memory_order_acquire) == generation;
}

TSerialReadThread* TSerialReadThread::create(SerialLink& link, std::uint32_t generation) {
    auto* thread = new (std::nothrow) TSerialReadThread(link, generation);
    if (thread == nullptr) return nullptr;
    link.readerThread_.store(thread, std::memory_order_release);
    try {
        std::thread([thread] {
            thread->Execute();
            delete thread;
        }).detach();
    } catch (...) {
        TSerialReadThread* expected = thread;
        link.readerThread_.compare_exchange_strong(expected, nullptr);
        delete thread;
        return nullptr;
    }
    return thread;
}

void TSerialReadThread::Execute() noexcept { link_.readerBody(generation_, this); }

void SerialLink::readerBody(std::uint32_t generation, TSerialReadThread* self) noexcept {
    try {
        raiseReaderPriority();
        std::unique_lock<std::mutex> body(impl_->bodyMutex);
        bodyLockOfThisThread = &body;
        try {
            runReader(generation);
        } catch (...) {
        }
        bodyLockOfThisThread = nullptr;
    } catch (...) {
        bodyLockOfThisThread = nullptr;
    }
    TSerialReadThread* expected = self;
    readerThread_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    // The last touch of this object: the destructor may go on once the count is 0.
    std::lock_guard<std::mutex> live(impl_->liveMutex);
    --impl_->liveThreads;
    impl_->liveChanged.notify_all();
}

bool SerialLink::readCycle(std::uint32_t generation, ReplyRecognizer* reply, bool connected) {
    // With no port every read returns at once: wait instead of spinning.
    if (!portHeld()) {
        impl_->port.idleWait(kNoPortWaitMs);
        return false;
    }
    impl_->port.clearWake();
    // A stop whose wake came just before the clear is seen here, not after a whole read.
    if (!keepReading(generation)) return false;
    const bool prompt = impl_->promptReplies.load(std::memory_order_relaxed);
    RingFill fill(*this, generation, prompt ? reply : nullptr, connected);
    readAfterWakeCleared(fill);
    return fill.replied();
}

int SerialLink::waitForByte(std::uint32_t generation) {
    for (;;) {
        if (!keepReading(generation)) return -1;
        const int byte = GetByte();
        if (byte != -1) return byte;
        readCycle(generation);
    }
}

void SerialLink::runReader(std::uint32_t generation) {
    while (keepReading(generation)) {
        if (!portHeld()) {
            impl_->port.idleWait(kNoPortWaitMs);
            continue;
        }
        readCycle(generation);

        // Idle: read and drop one byte per cycle.
        while (keepReading(generation) && linkState() == LinkState::Idle) {
            readCycle(generation);
            GetByte();
        }

        while (keepReading(generation) && linkState() == LinkState::AwaitingTarget) {
            HandshakeRecognizer handshake;
            bool answered = false;
            while (!answered) {
                const int byte = waitForByte(generation);
                if (byte < 0) break;
                answered = handshake.feed(static_cast<std::uint8_t>(byte));
            }
            if (!answered || !keepReading(generation)) break;
            setLinkState(LinkState::Connected);
            emptyRing();
        }

        if (keepReading(generation) && linkState() == LinkState::Connected) connectedPhase(generation);
    }
}

void SerialLink::connectedPhase(std::uint32_t generation) {
    const ReplyMode mode = replies_ != nullptr ? replies_->replyMode() : ReplyMode::Status;
    ReplyRecognizer recognizer(mode);
    recognizer_ = &recognizer;
    awaitingReply_ = false;
    while (keepReading(generation) && linkState() == LinkState::Connected) {
        recognizer.reset();
        bool replied = false;
        while (!replied && keepReading(generation)) {  // stopped inside a reply: give it up
            replied = feedRing(generation, recognizer) || readCycle(generation, &recognizer, true);
        }
        emptyRing();  // bytes beyond the reply are dropped
        // (A read that went on after its reply may have sent the next frame already.)
        if (replied && !awaitingReply_ && impl_->promptReplies.load(std::memory_order_relaxed) &&
            impl_->port.wakeOnPost())
            awaitPost(generation);
    }
    recognizer_ = nullptr;
}

bool SerialLink::feedRing(std::uint32_t generation, ReplyRecognizer& reply) {
    while (keepReading(generation)) {
        const int byte = GetByte();
        if (byte < 0) return false;
        if (reply.feed(static_cast<std::uint8_t>(byte))) {
            // A reply is taken once per frame; one with no frame in flight answers nothing.
            if (awaitingReply_) publishReply(reply);
            awaitingReply_ = false;
            return true;
        }
    }
    return false;
}

void SerialLink::publishReply(const ReplyRecognizer& reply) {
    replyAddress_.store(reply.address(), std::memory_order_relaxed);
    if (reply.mode() == ReplyMode::Block) {
        std::memcpy(replyData_, reply.data(), kFramePageSize);
        replyResult_.store(0, std::memory_order_release);
    } else {
        replyResult_.store(pageResultOf(reply.status()), std::memory_order_release);
    }
    notifyReplyWaiters();
}

}  // namespace teldo
