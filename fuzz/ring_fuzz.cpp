// The receive ring fed byte streams through a real port: chunks written to the line, read
// in with ReadText, taken with GetByte, in any interleaving. What GetByte hands out must be
// the received bytes in order, and when 256 or more pile up untaken, only the surplus beyond
// a multiple of 256 (the newest) shows.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "fuzz/fuzz_check.h"
#include "fuzz/pty_line.h"
#include "link/serial.h"

using teldo::fuzz::require;

namespace {

struct LinkUnderTest {
    teldo::fuzz::PtyLine line;
    teldo::SerialLink link;
    LinkUnderTest() { require(link.OpenPort(1, teldo::kFormat8N1, 115200), "open the line"); }
};

// Takes every byte the ring shows; the ring is empty afterwards.
void takeAll(teldo::SerialLink& link, std::deque<uint8_t>& untaken) {
    const std::size_t shown = untaken.size() % teldo::kRxRingSize;
    while (untaken.size() > shown) untaken.pop_front();
    while (!untaken.empty()) {
        const int byte = link.GetByte();
        require(byte == untaken.front(), "GetByte differs from the received stream");
        untaken.pop_front();
    }
    require(link.GetByte() == -1, "ring not empty after its last byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static LinkUnderTest* under = new LinkUnderTest;  // one port for the whole run
    teldo::SerialLink& link = under->link;
    // Start every input from an empty ring.
    std::deque<uint8_t> untaken;
    while (link.GetByte() != -1) {
    }

    std::size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        if (op & 1) {
            // Up to one read's worth onto the line, then ReadText until all of it is in.
            std::size_t count = (op >> 1) % (teldo::kReadChunk + 1);
            if (count > size - at) count = size - at;
            if (count == 0) continue;
            under->line.send(data + at, count);
            std::size_t in = 0;
            for (int reads = 0; in < count && reads < 50; ++reads) {
                const int n = link.ReadText();
                require(n >= 0 && n <= teldo::kReadChunk, "ReadText count");
                in += static_cast<std::size_t>(n);
            }
            require(in == count, "bytes on the line never reached the ring");
            for (std::size_t i = 0; i < count; ++i) untaken.push_back(data[at + i]);
            at += count;
        } else if (op & 2) {
            takeAll(link, untaken);
        } else {
            // Take a few, as the reader does between reads.
            for (int k = op >> 2; k > 0; --k) {
                const std::size_t shown = untaken.size() % teldo::kRxRingSize;
                while (untaken.size() > shown) untaken.pop_front();
                const int byte = link.GetByte();
                if (untaken.empty()) {
                    require(byte == -1, "a byte from an empty ring");
                    break;
                }
                require(byte == untaken.front(), "GetByte differs from the received stream");
                untaken.pop_front();
            }
        }
    }
    takeAll(link, untaken);
    return 0;
}
