// The desktop program's link: the port layer (OpenPort ... GetByte), the transmit slot,
// the receive ring, the receive thread with its reply slot, and the link state.
//
// Threads: OpenPort, ClosePort, StartReader, StopReader, postFrame and handshakeTick run
// on the GUI thread; ReadText and GetByte on the receive thread only (or on the caller's
// thread while no reader runs). The flags and results below are atomics: a group of plain
// writes (txFrame, replyData) is closed by a release store of the flag or result that
// announces it and read after an acquire load.
//
// Errors: every failing system call of the port goes to the PortErrorReporter as a
// PortFailure (step, error code, device, holder); the program words it. Nothing here prints.
// Nothing blocks longer than the pauses the protocol asks for (200 ms, 1000 ms), except
// a reporter that waits for the user.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "link/port_failure.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace teldo {

enum class LinkState : std::uint8_t { Idle = 0, Connected = 1, AwaitingTarget = 2 };

// Shows a port failure. May be called from the GUI thread or the receive thread; returns
// when the user has acknowledged it (a recorder in tests returns at once).
class PortErrorReporter {
public:
    virtual void showPortError(const PortFailure& failure) = 0;
protected:
    ~PortErrorReporter() = default;
};

// Told when StartReader has started the receive thread (true) and when StopReader has
// stopped it (false), on the GUI thread: a front's COM selector follows it.
class ReaderWatcher {
public:
    virtual void readerChanged(bool running) = 0;
protected:
    ~ReaderWatcher() = default;
};

// Which replies the receive thread expects on a connection: asked once, on the receive
// thread, when the target has answered the handshake.
class ReplyModeSource {
public:
    virtual ReplyMode replyMode() const = 0;
protected:
    ~ReplyModeSource() = default;
};

// Every byte the link hands to the port or takes from it, as it goes. Called on the thread
// that writes (the run, the handshake tick) and on the receive thread, perhaps at once.
class WireTrace {
public:
    virtual void wireBytes(bool sent, const std::uint8_t* bytes, int count) = 0;
protected:
    ~WireTrace() = default;
};

enum class ModemLine : std::uint8_t { Dtr, Rts };

// A reply mode set by hand between connections (tools and tests).
class ReplyModeSetting final : public ReplyModeSource {
public:
    explicit ReplyModeSetting(ReplyMode mode = ReplyMode::Status) : mode_(mode) {}
    void set(ReplyMode mode) { mode_.store(mode, std::memory_order_release); }
    ReplyMode replyMode() const override { return mode_.load(std::memory_order_acquire); }
private:
    std::atomic<ReplyMode> mode_;
};

// formatFlags: bit 0 eight data bits, bit 2 two stop bits, bits 3-4 parity (0 none,
// 1 odd, 2 even, 3 mark).
constexpr std::uint8_t kFormat8N1 = 0x01;

constexpr int kRxRingSize = 256;
constexpr int kReadChunk = 100;  // one read brings at most this many bytes
constexpr int kReplyEmpty = -1;

constexpr int kClosePauseMs = 200;    // longer than the longest read cycle
constexpr int kReopenPauseMs = 1000;  // after closing a held port in OpenPort

class SerialLink;

// The receive thread: created running, at above-normal priority where the system allows,
// and freed by itself when its body ends; nobody else deletes it.
class TSerialReadThread {
public:
    // Starts the body for this generation of the link; nullptr when no thread can be had.
    static TSerialReadThread* create(SerialLink& link, std::uint32_t generation);

private:
    TSerialReadThread(SerialLink& link, std::uint32_t generation) : link_(link), generation_(generation) {}
    void Execute() noexcept;

    SerialLink& link_;
    std::uint32_t generation_;
};

class SerialLink {
public:
    SerialLink();  // status replies on every connection
    explicit SerialLink(const ReplyModeSource& replies);
    ~SerialLink();  // stops the reader, waits for its thread, closes the port
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void setErrorReporter(PortErrorReporter* reporter);
    void setReaderWatcher(ReaderWatcher* watcher);

    // Port layer.
    bool OpenPort(int port, std::uint8_t formatFlags, int rate);
    // The same for a device path.
    bool OpenPortPath(const char* path, std::uint8_t formatFlags, int rate);
    // Drops the line for lowMs, then raises it (a reset wired to DTR or RTS). Reported
    // like any port failure; a device without modem lines takes it as done.
    bool pulseModemLine(ModemLine line, int lowMs);
    void setWireTrace(WireTrace* trace);  // before StartReader
    bool ClosePort();
    // Starts the write and never waits: true when the driver took every byte at once.
    // Bytes it could not take yet are kept and sent later, never dropped; a write that
    // does not fit behind bytes still waiting is refused whole.
    bool WritePort(const std::uint8_t* buffer, int count);
    int ReadText();
    int GetByte();
    // Reports the last failed system call of the port as a failure of this step.
    void ShowPortError(PortStep step, OpenStep call = OpenStep::CreateFile);
    bool portHeld() const;  // a handle is held (after a failed open: the invalid one)
    // A read of the port failed since it was opened (the device went away, mostly).
    bool readsFailed() const;

    // Receive thread.
    void StartReader();
    void StopReader();
    // The hidden window's 1000 ms tick: one handshake request while awaiting the target.
    void handshakeTick();

    // Transmit slot: fill txFrame(), then postFrame(length) (replyResult -1, then
    // framePending). false, and nothing posted, for a length outside 1..133. The slot
    // must not be touched while framePending() is set.
    std::uint8_t* txFrame() { return txFrame_; }
    bool postFrame(int length);
    bool framePending() const { return framePending_.load(std::memory_order_acquire) != 0; }
    void clearFramePending() { framePending_.store(0, std::memory_order_release); }

    // Reply slot: replyResult() != kReplyEmpty means a reply came; address and data were
    // written before it.
    int replyResult() const { return replyResult_.load(std::memory_order_acquire); }
    // The posted exchange is over: the frame has left and a reply to it came. The reader
    // empties the slot as it sends the frame, so framePending is read first: once it is
    // clear, a reply seen in the slot came after the frame.
    bool exchangeOver() const { return !framePending() && replyResult() != kReplyEmpty; }
    // One step of a wait for the exchange, ms at most: with prompt replies it ends as soon
    // as the exchange is over; otherwise it sleeps the whole step.
    void waitForReply(int ms) const;
    std::uint16_t replyAddress() const { return replyAddress_.load(std::memory_order_relaxed); }
    const std::uint8_t* replyData() const { return replyData_; }

    LinkState linkState() const { return linkState_.load(std::memory_order_acquire); }
    void setLinkState(LinkState state) { linkState_.store(state, std::memory_order_release); }
    bool readerRunning() const { return readerRunning_.load(std::memory_order_acquire) != 0; }

    // The rate the driver reports after OpenPort (0 when no port is held).
    int actualRate() const;

    // A frame posted while the reader waits in a read ends that read at once (default),
    // so the frame leaves within about a millisecond; off, it waits for the read cycle
    // to run out (up to 100 ms). For measurements.
    void setWakeOnPost(bool wake);
    // Reads end as soon as bytes have come, instead of after 10 ms without one, so a reply
    // is seen within a byte time of its end. Off by default (the desktop program's timing).
    void setPromptReads(bool prompt);
    // A reply is handed over at its last byte and wakes waitForReply (default); the bytes
    // that follow it without a pause are still dropped, and a frame posted meanwhile leaves
    // at once. Off, a reply waits for the read that brought it to end (10 ms after its last
    // byte) and waitForReply sleeps whole steps. For measurements.
    void setPromptReplies(bool prompt);
    // ClosePort's pause ends as soon as no receive thread is left, instead of after its
    // whole 200 ms (which is there for the thread to leave its read). Off by default (the
    // desktop program's timing); teldo-flash lets a board's port go at once.
    void setCloseWhenReaderGone(bool early);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;  // the platform port and the thread bookkeeping

    friend class TSerialReadThread;
    void readerBody(std::uint32_t generation, TSerialReadThread* self) noexcept;
    void runReader(std::uint32_t generation);
    void connectedPhase(std::uint32_t generation);
    bool keepReading(std::uint32_t generation) const;
    class RingFill;
    int waitForByte(std::uint32_t generation);
    // One read into the ring; `reply`, with prompt replies, is recognised as the bytes
    // come. true when it completed a reply.
    bool readCycle(std::uint32_t generation, ReplyRecognizer* reply = nullptr, bool connected = false);
    // How many of `count` bytes that came just now could be a reply to the frame in flight:
    // only those that can have crossed the line after the frame reached the target.
    int heardCount(int count) const;
    int readAfterWakeCleared(RingFill& fill);  // ReadText after its clearWake
    bool feedRing(std::uint32_t generation, ReplyRecognizer& reply);  // true: a reply came
    void publishReply(const ReplyRecognizer& reply);
    int sendPendingFrame();  // the length sent, 0 when nothing was pending
    void notifyReplyWaiters() const;
    void wakeReader();  // a stop: ends a read or the wait for a frame
    // After a reply, the receive thread's short wait for the run's next frame: true when
    // one is pending.
    bool awaitPost(std::uint32_t generation);
    void emptyRing() { rxWriteIndex_ = 0; rxReadIndex_ = 0; }
    void reportReadFailure(int error);
    bool openFailed(OpenStep step, int error);

    const ReplyModeSource* replies_;  // null: status replies
    std::atomic<PortErrorReporter*> reporter_{nullptr};
    WireTrace* trace_ = nullptr;
    ReaderWatcher* watcher_ = nullptr;

    std::uint8_t rxRing_[kRxRingSize] = {};
    int rxWriteIndex_ = 0;
    int rxReadIndex_ = 0;

    std::uint8_t txFrame_[kMaxFrameLength] = {};
    std::atomic<int> txLength_{0};
    std::atomic<std::uint8_t> framePending_{0};

    // Receive thread only: the frame in flight has no reply yet; no byte before
    // replyFromNs_ (its last byte's arrival at the target) belongs to its reply.
    bool awaitingReply_ = false;
    std::int64_t replyFromNs_ = 0;
    std::int64_t byteNs_ = 0;
    ReplyRecognizer* recognizer_ = nullptr;  // the connected phase's, while it runs

    std::atomic<int> replyResult_{kReplyEmpty};
    std::atomic<std::uint16_t> replyAddress_{0};
    std::uint8_t replyData_[kFramePageSize] = {};

    std::atomic<LinkState> linkState_{LinkState::Idle};
    std::atomic<std::uint8_t> readerRunning_{0};
    // The running thread, cleared by the thread itself as it ends; never dereferenced.
    std::atomic<TSerialReadThread*> readerThread_{nullptr};
};

// Start, once the port is open: the transmit slot is emptied before the reader exists, so a
// frame left from a failed run never leaves on the new reader's first read; then the link
// awaits the target and handshake requests may go out. (A template so a test can follow
// the order of the steps.)
template <typename Link>
void startAwaitingTarget(Link& link) {
    link.clearFramePending();
    link.StartReader();
    link.setLinkState(LinkState::AwaitingTarget);
}

enum class TargetWait : std::uint8_t { Connected, TimedOut, Stopped, PortLost };

// Keeps `reporter` as the link's error reporter for the scope's life: a front's box lives
// no longer than the link may report to it.
class ErrorReporterScope {
public:
    ErrorReporterScope(SerialLink& link, PortErrorReporter& reporter) : link_(link) {
        link_.setErrorReporter(&reporter);
    }
    ~ErrorReporterScope() { link_.setErrorReporter(nullptr); }
    ErrorReporterScope(const ErrorReporterScope&) = delete;
    ErrorReporterScope& operator=(const ErrorReporterScope&) = delete;
private:
    SerialLink& link_;
};

// The hidden window's timer without a window, for a caller that may block: a handshake
// request at once and then every intervalMs until the target has answered, timeoutMs have
// passed (0: no limit), *stop is set (nullptr: never) or a read of the port has failed (the
// device went away, a remote port's connection was dropped). Looks every 10 ms.
TargetWait awaitTarget(SerialLink& link, int timeoutMs, const std::atomic<bool>* stop = nullptr,
                       int intervalMs = kHandshakePeriodMs);

}  // namespace teldo
