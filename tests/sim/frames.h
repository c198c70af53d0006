// Frames as byte vectors for the simulator's tests, built by the protocol code.
#pragma once
#include <cstdint>
#include <vector>

#include "link/protocol.h"

namespace teldo::sim::test {

using Bytes = std::vector<std::uint8_t>;

// Each byte is seed + 7 * i modulo 256. As 7 is odd, the 128 bytes of a page all differ, so a
// shifted or swapped byte shows.
inline Bytes pattern(std::uint8_t seed) {
    Bytes data(kFramePageSize);
    for (int i = 0; i < kFramePageSize; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

inline Bytes pageWrite(std::uint16_t address, const Bytes& data) {
    Bytes frame(kPageWriteLength);
    // The builder takes a page number: 0x2000 / 128 = 64. An address inside a page is rounded down
    // to that page.
    buildPageWrite(frame.data(), address / kFramePageSize, data.data());
    return frame;
}

inline Bytes blockRead(std::uint16_t address) {
    Bytes frame(kBlockReadLength);
    buildBlockRead(frame.data(), address);
    return frame;
}

// Any status byte, the four known ones and others.
inline Bytes statusReply(std::uint16_t address, int status) {
    Bytes frame(kStatusReplyLength);
    // The cast lets through numbers that no enumerator names, which tests of unknown status bytes
    // need.
    buildStatusReply(frame.data(), address, static_cast<TargetStatus>(status));
    return frame;
}

inline Bytes statusReply(std::uint16_t address, TargetStatus status) {
    // Takes the named codes through the overload above, so both build the same frame.
    return statusReply(address, static_cast<int>(status));
}

inline Bytes handshakeRequest() { return Bytes(kHandshakeRequest, kHandshakeRequest + kHandshakeLength); }
inline Bytes handshakeAnswer() { return Bytes(kHandshakeAnswer, kHandshakeAnswer + kHandshakeLength); }

}  // namespace teldo::sim::test
