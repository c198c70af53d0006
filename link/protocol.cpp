/*
 * Builds the link's frames into caller-supplied buffers and recognises handshake answers and
 * replies one byte at a time. Every frame opens with a four-byte header from putHeader, after
 * which its builder adds data, checksum or status. The recognisers keep their progress between
 * feed calls, so input may arrive in pieces of any size. ReplyRecognizer must be in the mode of
 * the expected reply before the address is complete, since the mode alone decides what is read
 * after it.
 */
#include "link/protocol.h"

namespace teldo {

const uint8_t kHandshakeRequest[kHandshakeLength] = {kHandshakeRequestByte, kHandshakeRequestByte,
                                                     kHandshakeRequestByte, kHandshakeRequestByte};
const uint8_t kHandshakeAnswer[kHandshakeLength] = {kHandshakeAnswerByte, kHandshakeAnswerByte,
                                                    kHandshakeAnswerByte, kHandshakeAnswerByte};

uint8_t frameChecksum(const uint8_t* bytes, int count) {
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

namespace {

int putHeader(uint8_t* out, uint8_t first, uint8_t second, uint16_t address) {
    out[0] = first;
    out[1] = second;
    out[2] = addressHigh(address);
    out[3] = addressLow(address);
    return 4;
}

}  // namespace

int buildPageWrite(uint8_t* out, int page, const uint8_t* pageData) {
    putHeader(out, kRequestHeader0, kRequestHeader1, pageAddress(page));
    for (int i = 0; i < kFramePageSize; ++i) out[4 + i] = pageData[i];
    // Sums 130 bytes, out[2] to out[131]: the address and the data, without the header or the
    // checksum's own slot at out[132].
    out[kPageWriteLength - 1] = frameChecksum(out + 2, kPageWriteLength - 3);
    return kPageWriteLength;
}

int buildBlockRead(uint8_t* out, uint16_t address) {
    putHeader(out, kRequestHeader0, kRequestHeader1, address);
    // For address 0x1280 this is 0x12 + 0x80 = 0x92.
    out[4] = frameChecksum(out + 2, 2);
    return kBlockReadLength;
}

int buildStatusReply(uint8_t* out, uint16_t address, TargetStatus status) {
    putHeader(out, kReplyHeader0, kReplyHeader1, address);
    out[4] = static_cast<uint8_t>(status);
    return kStatusReplyLength;
}

int buildBlockReply(uint8_t* out, uint16_t address, const uint8_t* data) {
    putHeader(out, kReplyHeader0, kReplyHeader1, address);
    for (int i = 0; i < kFramePageSize; ++i) out[4 + i] = data[i];
    out[kBlockReplyLength - 1] = frameChecksum(out + 2, kBlockReplyLength - 3);
    return kBlockReplyLength;
}

bool HandshakeRecognizer::feed(uint8_t byte) {
    if (byte != kHandshakeAnswerByte) return false;
    if (++count_ < kHandshakeLength) return false;
    // Cleared so that the next true again takes four answer bytes.
    count_ = 0;
    return true;
}

bool ReplyRecognizer::feed(uint8_t byte) {
    switch (state_) {
    case State::Hunt:
        if (byte == kReplyHeader0) state_ = State::Header1;
        return false;
    case State::Header1:
        // A failed second header byte is dropped, never taken as a new start byte.
        state_ = byte == kReplyHeader1 ? State::AddressHigh : State::Hunt;
        return false;
    case State::AddressHigh:
        address_ = static_cast<uint16_t>(byte << 8);
        state_ = State::AddressLow;
        return false;
    case State::AddressLow:
        address_ = static_cast<uint16_t>(address_ | byte);
        // Restarts the index for each reply, which keeps the writes to data_ within its 128 bytes.
        dataCount_ = 0;
        state_ = mode_ == ReplyMode::Status ? State::Status : State::Data;
        return false;
    case State::Status:
        status_ = static_cast<TargetStatus>(byte);
        state_ = State::Hunt;
        return true;
    case State::Data:
        data_[dataCount_++] = byte;
        if (dataCount_ == kFramePageSize) state_ = State::Final;
        return false;
    case State::Final:
        // A block reply carries no status of its own, so a finished one reports Accepted.
        status_ = TargetStatus::Accepted;
        state_ = State::Hunt;
        return true;
    }
    return false;
}

int ReplyRecognizer::bytesToComplete() const {
    // One status byte, or 128 data bytes and the final one; a whole reply is thus 5 or 133 bytes.
    const int tail = mode_ == ReplyMode::Status ? 1 : kFramePageSize + 1;  // after the address
    switch (state_) {
    case State::Hunt: return 4 + tail;
    case State::Header1: return 3 + tail;
    case State::AddressHigh: return 2 + tail;
    case State::AddressLow: return 1 + tail;
    case State::Status: return 1;
    // With 100 data bytes in, 28 more and the final byte remain: 29.
    case State::Data: return kFramePageSize - dataCount_ + 1;
    case State::Final: return 1;
    }
    return 1;
}

}  // namespace teldo
