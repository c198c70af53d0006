// The receiving side's recognisers fed any byte stream: the handshake counter and the reply
// recogniser in the mode the first byte picks. Every reported reply must be the bytes that
// were just fed; the frame builders' checksums are checked on the same input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "link/protocol.h"

using teldo::fuzz::require;

namespace {

// A reply completes on the byte just fed, so its frame is the last length bytes of the fedCount
// fed so far.
void checkReply(const teldo::ReplyRecognizer& reply, const uint8_t* fed, std::size_t fedCount) {
    const bool block = reply.mode() == teldo::ReplyMode::Block;
    const std::size_t length = block ? teldo::kBlockReplyLength : teldo::kStatusReplyLength;
    require(fedCount >= length, "reply shorter than its frame");
    const uint8_t* frame = fed + fedCount - length;
    require(frame[0] == teldo::kReplyHeader0 && frame[1] == teldo::kReplyHeader1, "header");
    require(reply.address() == frame[2] * 256 + frame[3], "reply address");
    if (block) {
        require(std::memcmp(reply.data(), frame + 4, teldo::kFramePageSize) == 0, "block data");
    } else {
        require(static_cast<uint8_t>(reply.status()) == frame[4], "reply status");
    }
    // The address and data compared above are read after feed() has returned to the hunt, so that
    // return must not wipe them.
    require(reply.idle(), "recogniser not back at the hunt after a reply");
}

void checkBuilders(const uint8_t* data, std::size_t size) {
    if (size < 2 + teldo::kFramePageSize) return;
    // The modulus keeps page * 128 within the frame's two address bytes, as 511 * 128 is 0xFF80.
    // Input bytes 0x03 0x05 make 773, so page 261 and address 0x8280.
    const int page = (data[0] * 256 + data[1]) % 512;
    uint8_t frame[teldo::kMaxFrameLength];
    require(teldo::buildPageWrite(frame, page, data + 2) == teldo::kPageWriteLength, "length");
    require(frame[0] == teldo::kRequestHeader0 && frame[1] == teldo::kRequestHeader1, "header");
    require(frame[2] * 256 + frame[3] == page * 128, "page address");
    // The checksum is the low byte of the sum of everything between the two header bytes and the
    // checksum itself.
    unsigned sum = 0;
    for (int i = 2; i < teldo::kPageWriteLength - 1; ++i) sum += frame[i];
    require(frame[teldo::kPageWriteLength - 1] == (sum & 0xFF), "page checksum");

    const uint16_t address = static_cast<uint16_t>(data[0] * 256 + data[1]);
    require(teldo::buildBlockRead(frame, address) == teldo::kBlockReadLength, "read length");
    // Just the two address bytes are summed here: 0xF0 and 0x20 give 0x110, so the checksum is
    // 0x10.
    require(frame[4] == ((data[0] + data[1]) & 0xFF), "read checksum");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const teldo::ReplyMode mode = (data[0] & 1) ? teldo::ReplyMode::Block : teldo::ReplyMode::Status;
    const uint8_t* stream = data + 1;
    const std::size_t count = size - 1;

    teldo::ReplyRecognizer reply(mode);
    teldo::HandshakeRecognizer handshake;
    int answers = 0;
    std::size_t sinceReply = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = stream[i];
        ++sinceReply;
        if (reply.feed(byte)) {
            checkReply(reply, stream, i + 1);
            // The count restarts after each reply, so a reply that reused bytes of the one before
            // it would come up short here.
            require(sinceReply >= static_cast<std::size_t>(mode == teldo::ReplyMode::Block
                                                               ? teldo::kBlockReplyLength
                                                               : teldo::kStatusReplyLength),
                    "two replies share bytes");
            sinceReply = 0;
        }
        // A separate model of the handshake counter: other bytes in between leave the count as it
        // is, so the answer bytes need not be adjacent.
        if (byte == teldo::kHandshakeAnswerByte) ++answers;
        const bool done = handshake.feed(byte);
        require(done == (byte == teldo::kHandshakeAnswerByte && answers == teldo::kHandshakeLength),
                "handshake completes on its fourth answer byte only");
        if (done) {
            answers = 0;
            handshake.reset();
        }
        require(handshake.count() == answers, "handshake count");
    }
    // The builders get the stream without the mode byte: two address bytes, then the page data.
    checkBuilders(stream, count);
    return 0;
}
