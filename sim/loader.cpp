/*
 * Turns a stream of time-stamped request bytes into flash changes, events and time-stamped reply
 * bytes. feed() walks each byte through the handshake or the frame states, and complete frames go
 * to pageWrite() or blockRead(). Silence matters as much as bytes: deadline() says when it counts,
 * and feed() and advance() pass an expired deadline to onTimer() before anything later happens.
 * Every reply passes through sendReply(), which queues it behind the one before. Call begin()
 * first, then hand over times that never go back.
 */
#include "sim/loader.h"

#include <algorithm>
#include <climits>

namespace teldo::sim {

namespace {

// Pages this loader refuses with status 2: RAM and registers, and its own code.
bool refusedAddress(std::uint16_t address) {
    // 0x2010 is refused for not starting a page, while 0xFF80, just past the loader's area, passes
    // all three tests.
    if (address % kFramePageSize != 0) return true;
    if (address < kFlashStart) return true;
    return address >= kLoaderStart && address <= kLoaderEnd;
}

bool isBlockReadAddress(std::uint16_t address) {
    return address == kInfoBlockLow || address == kInfoBlockHigh;
}

// `faulted` is tested first because the fault's fields mean something only when a fault was
// picked.
bool losesReply(bool faulted, const Fault& fault) {
    return faulted && (fault.kind == FaultKind::NoReply || fault.kind == FaultKind::Vanish);
}

// Reply noise: never 0xAA, so it cannot swallow the reply's own header.
constexpr std::uint8_t kNoise[] = {0x12, 0x55, kHandshakeRequestByte, 0x00};

}  // namespace

Loader::Loader(const LoaderSettings& settings, Flash& flash, FaultTable& faults, LoaderEvents& events)
    : settings_(settings), flash_(flash), faults_(faults), events_(events) {
    // At 38400 baud this gives 10 * 1000000000 / 38400 = 260416 ns. The lower bound of 1 keeps a
    // zero rate from dividing by zero.
    charTime_ = static_cast<Nanos>(10) * 1000000000 / std::max(1, settings_.baud);
    setPacedReplies(settings_.pacedReplies);
}

// Only pace_ changes. charTime_ keeps its value, so the quiet time of a block read still follows
// the baud rate when replies are not paced.
void Loader::setPacedReplies(bool paced) {
    settings_.pacedReplies = paced;
    pace_ = paced ? charTime_ : 0;
}

void Loader::begin(Nanos epoch) {
    epoch_ = epoch;
    resetAt_ = epoch;  // power on: a reset
    outputFree_ = epoch;
}

// Attempt counters, flash and epoch_ survive, so fault attempts and record times run on across a
// reset. outputFree_ must move back to `now`, or the next answer would wait behind replies that
// were just discarded.
void Loader::reset(Nanos now) {
    resetAt_ = now;
    mode_ = Mode::AwaitingHandshake;
    handshakeBytes_ = 0;
    handshakeRequests_ = 0;
    idleRequestBytes_ = 0;
    frame_ = FrameState::Hunt;
    decisionDeadline_ = kNever;
    output_.clear();
    ignoredPage_ = -1;
    outputFree_ = now;
}

// Every state inside a frame has a deadline, even before the address is complete; onTimer()
// decides whether its passing has any visible effect.
Nanos Loader::deadline() const {
    if (mode_ != Mode::Frames) return kNever;
    switch (frame_) {
    case FrameState::Hunt: return kNever;
    case FrameState::BlockDecision: return decisionDeadline_;
    default: return frameLast_ + kFrameTimeoutMs * kNanosPerMs;
    }
}

// One check is enough: onTimer() returns to Hunt, which has no deadline. It gets the deadline
// rather than `now`, so a late call does not shift the reply times.
void Loader::advance(Nanos now) {
    const Nanos due = deadline();
    if (due != kNever && due <= now) onTimer(due);
}

std::uint16_t Loader::frameAddress() const {
    return static_cast<std::uint16_t>(frameBytes_[2] << 8 | frameBytes_[3]);
}

void Loader::feed(std::uint8_t value, Nanos arrival) {
    // The line was quiet up to this byte: whatever was due before it happened first.
    const Nanos due = deadline();
    // A byte arriving exactly at the deadline still belongs to the frame, whereas advance() lets
    // the deadline win a tie.
    if (due < arrival) onTimer(due);
    if (mode_ == Mode::Application) return;
    if (mode_ == Mode::AwaitingHandshake) {
        if (settings_.listenMs > 0 && arrival - resetAt_ > settings_.listenMs * kNanosPerMs) {
            mode_ = Mode::Application;  // the loader has given up and started the application
            return;
        }
        // Other bytes do not restart the count here, so the four request bytes need not be
        // adjacent. Between frames they must be.
        if (value != kHandshakeRequestByte) return;
        if (++handshakeBytes_ < kHandshakeLength) return;
        handshakeBytes_ = 0;
        // With answerAfter 3 the answer goes out at the twelfth request byte.
        if (++handshakeRequests_ >= settings_.answerAfter) answerHandshake(arrival);
        return;
    }
    frameLast_ = arrival;
    switch (frame_) {
    case FrameState::Hunt:
        if (value == kRequestHeader0) {
            frame_ = FrameState::Header1;
            idleRequestBytes_ = 0;
        } else if (settings_.autoReset && value == kHandshakeRequestByte) {
            if (++idleRequestBytes_ == kHandshakeLength) {
                // A PC asking for a fresh target: take it as the reset button.
                mode_ = Mode::AwaitingHandshake;
                handshakeBytes_ = 0;
                // The four bytes just seen count as the first request, so with answerAfter 3 eight
                // more are needed.
                handshakeRequests_ = 1;
                if (settings_.answerAfter <= 1) answerHandshake(arrival);
            }
        } else {
            idleRequestBytes_ = 0;
        }
        return;
    case FrameState::Header1:
        // A repeated first header byte keeps this state, so 55 55 AA still opens a frame.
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
        // Another byte within the quiet time proves a page write. The supposed checksum is already
        // stored as the first data byte, so this one simply follows it at index 5.
        frame_ = FrameState::Body;
        [[fallthrough]];
    case FrameState::Body:
        frameBytes_[static_cast<std::size_t>(frameLength_++)] = value;
        if (frameLength_ == kBlockReadLength && isBlockReadAddress(frameAddress()) &&
            value == frameChecksum(frameBytes_.data() + 2, 2)) {
            frame_ = FrameState::BlockDecision;
            // At 38400 baud this is 3 * 260416 ns + 10 ms, about 10.78 ms after the checksum byte.
            decisionDeadline_ = arrival + kBlockReadQuietChars * charTime_ + kBlockReadQuietMs * kNanosPerMs;
        } else if (frameLength_ == kPageWriteLength) {
            frame_ = FrameState::Hunt;
            pageWrite(arrival);
        }
        return;
    }
}

void Loader::onTimer(Nanos when) {
    // The state is saved before it is cleared, because it selects the handler. The frame bytes
    // stay in place for that handler to read.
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

void Loader::answerHandshake(Nanos when) {
    mode_ = Mode::Frames;
    frame_ = FrameState::Hunt;
    idleRequestBytes_ = 0;
    sendReply(kHandshakeAnswer, kHandshakeLength, when, nullptr);
    events_.handshakeAnswered();
}

void Loader::sendReply(const std::uint8_t* bytes, int count, Nanos earliest, const Fault* fault) {
    // A reply starts no earlier than the end of the previous one, so two replies never interleave
    // on the line.
    Nanos t = std::max(earliest, outputFree_);
    auto put = [&](std::uint8_t value) {
        t += pace_;
        output_.push({value, t});  // a full ring drops, as an overrun line would
    };
    const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::Status;
    // The wrong address names the next page; any checksum in the reply stays the right one's.
    const auto other = static_cast<std::uint16_t>((bytes[2] << 8 | bytes[3]) + kFramePageSize);
    if (kind == FaultKind::Noise)
        for (std::uint8_t noise : kNoise) put(noise);
    for (int i = 0; i < count; ++i) {
        std::uint8_t value = bytes[i];
        if (kind == FaultKind::WrongHeader && i == 1) value = 0x5A;
        if (kind == FaultKind::WrongAddress && i == 2) value = addressHigh(other);
        if (kind == FaultKind::WrongAddress && i == 3) value = addressLow(other);
        if (kind == FaultKind::SplitReply && i == 2) t += kSplitPauseMs * kNanosPerMs;
        put(value);
    }
    outputFree_ = t;
}

RequestRecord Loader::newRecord(RequestKind kind, std::uint16_t address, int attempt, Nanos arrival) const {
    RequestRecord r;
    r.kind = kind;
    r.address = address;
    r.attempt = attempt;
    r.time = seconds(arrival);
    return r;
}

bool Loader::report(RequestRecord& record, bool faulted, const Fault& fault) {
    record.faulted = faulted;
    record.fault = fault.kind;
    // The record is delivered before vanished(), so listeners learn of the request before they are
    // told to close the line.
    events_.requestSeen(record);
    if (faulted && fault.kind == FaultKind::Vanish) events_.vanished();
    return !losesReply(faulted, fault);
}

void Loader::pageWrite(Nanos arrival) {
    const std::uint16_t address = frameAddress();
    // Rounds down, so a write to 0x2010 is counted as an attempt on page 64, the same as one to
    // 0x2000.
    const int page = address / kFramePageSize;
    // The checksum covers 130 bytes, two of address and 128 of data, and is compared with the last
    // byte of the frame.
    const bool checksumOk =
        frameChecksum(frameBytes_.data() + 2, kPageWriteLength - 3) == frameBytes_[kPageWriteLength - 1];
    int& attempts = writeAttempts_[static_cast<std::size_t>(page)];
    if (attempts < INT_MAX) ++attempts;
    // This frame still counts as an attempt, but the fault table is not asked and the record's
    // status stays -1.
    if (page == ignoredPage_) {
        // Its answer went out early: this frame is ignored.
        ignoredPage_ = -1;
        RequestRecord r = newRecord(RequestKind::PageWrite, address, attempts, arrival);
        r.checksumOk = checksumOk;
        r.faulted = true;
        r.fault = FaultKind::ExtraReply;
        events_.requestSeen(r);
        return;
    }
    // The checksum is judged first, so a damaged frame with a refused address reports status 1,
    // not 2.
    TargetStatus status = !checksumOk ? TargetStatus::ChecksumError
                          : refusedAddress(address) ? TargetStatus::AddressError
                                                    : TargetStatus::Accepted;
    Fault fault;
    const bool faulted = faults_.pick(RequestKind::PageWrite, address, attempts, fault);
    // Programming follows the replaced status: a forced status 3 leaves a valid page unwritten.
    if (faulted && fault.kind == FaultKind::Status) status = static_cast<TargetStatus>(fault.status);
    const bool program = !losesReply(faulted, fault) && status == TargetStatus::Accepted;
    if (program) flash_.program(page, frameBytes_.data() + 4);
    RequestRecord r = newRecord(RequestKind::PageWrite, address, attempts, arrival);
    r.checksumOk = checksumOk;
    r.status = losesReply(faulted, fault) ? -1 : static_cast<int>(status);
    if (!report(r, faulted, fault)) return;
    std::uint8_t frame[kStatusReplyLength];
    buildStatusReply(frame, address, status);
    Nanos earliest = arrival;
    // The delays add up: programMs 20 with a late reply of 6000 ms starts the answer 6020 ms after
    // the frame.
    if (program) earliest += settings_.programMs * kNanosPerMs;
    if (faulted && fault.kind == FaultKind::LateReply) earliest += settings_.lateReplyMs * kNanosPerMs;
    sendReply(frame, kStatusReplyLength, earliest, faulted ? &fault : nullptr);
    if (faulted && fault.kind == FaultKind::ExtraReply) {
        const auto next = static_cast<std::uint16_t>(address + kFramePageSize);
        buildStatusReply(frame, next, TargetStatus::Accepted);
        // outputFree_ now marks the end of the first reply, so the delay is counted from there.
        sendReply(frame, kStatusReplyLength, outputFree_ + fault.delayMs * kNanosPerMs, nullptr);
        ignoredPage_ = next / kFramePageSize;
    }
}

void Loader::blockRead(Nanos arrival, Nanos decided) {
    const std::uint16_t address = frameAddress();
    int& attempts = readAttempts_[address == kInfoBlockHigh ? 1 : 0];
    if (attempts < INT_MAX) ++attempts;
    Fault fault;
    const bool faulted = faults_.pick(RequestKind::BlockRead, address, attempts, fault);
    RequestRecord r = newRecord(RequestKind::BlockRead, address, attempts, arrival);
    r.checksumOk = true;
    if (!report(r, faulted, fault)) return;
    std::uint8_t data[kFramePageSize];
    flash_.readBlock(address, data);
    std::uint8_t frame[kBlockReplyLength];
    buildBlockReply(frame, address, data);
    Nanos earliest = decided;
    // A late reply is timed from the request's last byte, not from the moment the quiet time
    // ended.
    if (faulted && fault.kind == FaultKind::LateReply) earliest = arrival + settings_.lateReplyMs * kNanosPerMs;
    // A status fault has no status byte to change in a block reply.
    const bool shaped = faulted && fault.kind != FaultKind::Status;
    sendReply(frame, kBlockReplyLength, earliest, shaped ? &fault : nullptr);
}

void Loader::frameTimedOut(Nanos when) {
    const std::uint16_t address = frameAddress();
    // The attempt count is read but not raised, so a broken frame does not use up an attempt that
    // a fault is waiting for.
    RequestRecord r = newRecord(RequestKind::PageWrite, address, writeAttempts_[address / kFramePageSize], frameLast_);
    r.complete = false;
    r.status = static_cast<int>(TargetStatus::Timeout);
    events_.requestSeen(r);
    std::uint8_t frame[kStatusReplyLength];
    buildStatusReply(frame, address, TargetStatus::Timeout);
    sendReply(frame, kStatusReplyLength, when, nullptr);
}

}  // namespace teldo::sim
