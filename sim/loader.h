// The simulated target's resident loader as a plain state machine on a clock it is handed:
// bytes come in with the times their last bit arrived, advance() tells it that time has
// passed, and its replies wait in output() as bytes with the times they are due on the line.
// It owns no thread, no line and no clock, so a test can drive it on virtual time.
//
// The loader, as this simulator builds it:
// - After a reset it counts handshake request bytes (other bytes are ignored); after
//   `answerAfter` complete requests of four bytes it sends the four answer bytes and takes
//   frames from then on. It answers again only after reset(), or, with `autoReset`, when a
//   handshake request comes between frames. With `listenMs`, a handshake request must end
//   within that time of the reset (or of begin()); a later byte finds the application
//   running, which ignores the line until the next reset.
// - 55 AA hi lo c, with hi:lo 0x1F00 or 0x1F80 and c their block-read checksum, is a block
//   read when no further byte follows within kBlockReadQuietChars character times plus
//   kBlockReadQuietMs; anything else starting 55 AA is a 133-byte page write (page 62's first
//   data byte may well be 0x1F).
// - A page write with a bad checksum gets status 1. A good one gets status 2 when its
//   address is not the start of a page, lies below 0x1000 (RAM and registers) or inside the
//   loader's own area 0xFE00-0xFF7F; otherwise the page is erased and programmed (status 0).
// - A frame that stops for kFrameTimeoutMs after its address arrived gets status 3.
// - A block reply carries 128 bytes of the flash model and, as its final byte, the
//   checksum of address and data.
//
// Called from one thread at a time; the Flash and the FaultTable may be shared.
#pragma once
#include <array>
#include <cstdint>

#include "link/protocol.h"
#include "sim/faults.h"
#include "sim/flash.h"
#include "sim/ring.h"

namespace teldo::sim {

constexpr int kBlockReadQuietChars = 3;
constexpr int kBlockReadQuietMs = 10;
constexpr int kFrameTimeoutMs = 100;
constexpr int kSplitPauseMs = 200;   // pause inside a split reply
constexpr int kLateReplyMs = 6000;   // beyond the PC's limit of 500 waits of 10 ms

struct LoaderSettings {
    int baud = 38400;     // sets the character time of the quiet-line rule
    bool pacedReplies = true;  // each reply byte takes a character time (false: a UART paces)
    int answerAfter = 1;  // handshake requests to count before answering (>= 1)
    bool autoReset = false;
    int programMs = 0;    // extra time before the reply of a programmed page
    int lateReplyMs = kLateReplyMs;
    int listenMs = 0;     // 0: the loader waits for a handshake for ever
};

struct RequestRecord {
    RequestKind kind = RequestKind::PageWrite;
    std::uint16_t address = 0;
    bool checksumOk = false;
    bool complete = true;     // false: the frame timed out on the target
    int attempt = 0;          // how many requests of this kind for this address so far
    int status = -1;          // status sent in the reply; -1 for none or a block reply
    bool faulted = false;
    FaultKind fault = FaultKind::NoReply;  // valid when faulted
    double time = 0.0;        // seconds since begin(), when its last byte arrived
};

class LoaderEvents {
public:
    virtual void requestSeen(const RequestRecord& record) = 0;
    virtual void handshakeAnswered() = 0;
    virtual void vanished() = 0;  // a vanish fault: the line is to close now
protected:
    ~LoaderEvents() = default;
};

class Loader {
public:
    Loader(const LoaderSettings& settings, Flash& flash, FaultTable& faults, LoaderEvents& events);

    void setPacedReplies(bool paced);
    // Record times count from `epoch`; no reply leaves before it.
    void begin(Nanos epoch);
    // The reset button: the next handshake is answered; reply bytes not yet sent are lost.
    void reset(Nanos now);
    // One byte whose last bit arrived at `arrival` (never earlier than the byte before).
    // A deadline before it has passed first.
    void feed(std::uint8_t byte, Nanos arrival);
    // Time has come to `now`: a deadline at or before it takes effect.
    void advance(Nanos now);
    // When advance() next has something to do; kNever while nothing waits.
    Nanos deadline() const;

    // Reply bytes in line order, each due when its last bit has left. The line pops them.
    ReplyBytes& output() { return output_; }

private:
    enum class Mode : std::uint8_t { AwaitingHandshake, Frames, Application };
    enum class FrameState : std::uint8_t { Hunt, Header1, AddressHigh, AddressLow, Body, BlockDecision };

    void onTimer(Nanos when);
    void answerHandshake(Nanos when);
    void pageWrite(Nanos arrival);
    void blockRead(Nanos arrival, Nanos decided);
    void frameTimedOut(Nanos when);
    void sendReply(const std::uint8_t* bytes, int count, Nanos earliest, const Fault* fault);
    RequestRecord newRecord(RequestKind kind, std::uint16_t address, int attempt, Nanos arrival) const;
    // Tells of the request; false when no reply follows (lost, or the line vanishes).
    bool report(RequestRecord& record, bool faulted, const Fault& fault);
    std::uint16_t frameAddress() const;
    double seconds(Nanos t) const { return static_cast<double>(t - epoch_) / 1e9; }

    LoaderSettings settings_;
    Flash& flash_;
    FaultTable& faults_;
    LoaderEvents& events_;
    Nanos charTime_ = 0;  // 10 bit times
    Nanos pace_ = 0;
    Nanos epoch_ = 0;
    Nanos resetAt_ = 0;

    Mode mode_ = Mode::AwaitingHandshake;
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
    int ignoredPage_ = -1;  // the next frame for this page gets no reply (ExtraReply)

    ReplyBytes output_;
    Nanos outputFree_ = 0;
};

}  // namespace teldo::sim
