// The loader's wire protocol: frames (requests and replies), checksum, handshake bytes,
// the target's status and PageResult, and the byte-at-a-time recognisers. Written once for
// teldowin, teldo and hc908-sim.
// Freestanding-safe (<stdint.h> only, no exceptions) for the 16-bit DOS build.
#pragma once
#include <stdint.h>

#include "link/target.h"

namespace teldo {

// Handshake: the PC repeats the request byte, a freshly reset loader answers.
constexpr uint8_t kHandshakeRequestByte = 0x4B;
constexpr uint8_t kHandshakeAnswerByte = 0xB4;
constexpr int kHandshakeLength = 4;
extern const uint8_t kHandshakeRequest[kHandshakeLength];
extern const uint8_t kHandshakeAnswer[kHandshakeLength];

// Requests start 55 AA, replies AA 55; addresses travel high byte first.
constexpr uint8_t kRequestHeader0 = 0x55;
constexpr uint8_t kRequestHeader1 = 0xAA;
constexpr uint8_t kReplyHeader0 = 0xAA;
constexpr uint8_t kReplyHeader1 = 0x55;

// A page write carries one page of the target's flash, a block reply as much.
constexpr int kFramePageSize = kPageSize;
constexpr int kPageWriteLength = 4 + kFramePageSize + 1;  // 133
constexpr int kBlockReadLength = 5;
constexpr int kStatusReplyLength = 5;
constexpr int kBlockReplyLength = 4 + kFramePageSize + 1;  // 133
constexpr int kMaxFrameLength = kPageWriteLength;

// The target's status in a status reply: 0 to 3 are known, any other byte may come.
enum class TargetStatus : uint8_t {
    Accepted = 0,
    ChecksumError = 1,
    AddressError = 2,
    Timeout = 3,
};

// Outcome of one page-write exchange as the PC sees it.
enum PageResult : int {
    Ok = 0,
    ChecksumError = 1,
    AddressError = 2,
    PlcTimeout = 3,
    AnswerAddressMismatch = 4,
    PcTimeout = 5,
    Busy = 6,
};

// Timing, in milliseconds unless named otherwise.
constexpr int kHandshakePeriodMs = 1000;  // one request per tick while awaiting the target
constexpr int kExchangeStepMs = 10;       // the poster polls the reply slot this often
constexpr int kExchangeSteps = 500;       // about 5 s for one reply
constexpr int kAttemptsPerPage = 3;

// The target's status as the exchange's result. A status above 3 is passed on unchanged,
// so a 4 or a 5 from the target reads like the PC's own AnswerAddressMismatch or PcTimeout.
constexpr PageResult pageResultOf(TargetStatus status) { return static_cast<PageResult>(status); }

constexpr uint16_t pageAddress(int page) { return static_cast<uint16_t>(page * kFramePageSize); }
constexpr uint8_t addressHigh(uint16_t address) { return static_cast<uint8_t>(address >> 8); }
constexpr uint8_t addressLow(uint16_t address) { return static_cast<uint8_t>(address & 0xFF); }

// Low 8 bits of the sum of `count` bytes (address and data; never the header).
uint8_t frameChecksum(const uint8_t* bytes, int count);

// 133 bytes into out: 55 AA hi lo data[128] checksum. Returns the length.
int buildPageWrite(uint8_t* out, int page, const uint8_t* pageData);
// 5 bytes into out: 55 AA hi lo checksum. Returns the length.
int buildBlockRead(uint8_t* out, uint16_t address);
// 5 bytes into out: AA 55 hi lo status. Returns the length.
int buildStatusReply(uint8_t* out, uint16_t address, TargetStatus status);
// 133 bytes into out: AA 55 hi lo data[128], then the checksum of address and data as the
// final byte (the PC takes it and does not look at it). Returns the length.
int buildBlockReply(uint8_t* out, uint16_t address, const uint8_t* data);

// Counts answer bytes; other bytes are dropped without resetting the count.
class HandshakeRecognizer {
public:
    // true when this byte was the fourth answer byte.
    bool feed(uint8_t byte);
    void reset() { count_ = 0; }
    int count() const { return count_; }
private:
    int count_ = 0;
};

enum class ReplyMode : uint8_t { Status, Block };

// Finds one reply (AA 55 hi lo, then a status byte or 128 data bytes and one ignored byte).
// A byte that fails as the second header byte is dropped and not examined as AA.
class ReplyRecognizer {
public:
    explicit ReplyRecognizer(ReplyMode mode = ReplyMode::Status) : mode_(mode) {}
    void reset(ReplyMode mode) { mode_ = mode; reset(); }
    void reset() { state_ = State::Hunt; dataCount_ = 0; }
    // true when this byte completed a reply; the fields below then hold it.
    bool feed(uint8_t byte);
    // Between replies: recognition is at its start (no partial reply).
    bool idle() const { return state_ == State::Hunt; }
    // The fewest bytes that can still complete a reply: all of one while hunting.
    int bytesToComplete() const;
    ReplyMode mode() const { return mode_; }
    uint16_t address() const { return address_; }
    TargetStatus status() const { return status_; }
    const uint8_t* data() const { return data_; }
private:
    enum class State : uint8_t { Hunt, Header1, AddressHigh, AddressLow, Status, Data, Final };
    ReplyMode mode_;
    State state_ = State::Hunt;
    uint16_t address_ = 0;
    TargetStatus status_ = TargetStatus::Accepted;
    int dataCount_ = 0;
    uint8_t data_[kFramePageSize] = {};
};

}  // namespace teldo
