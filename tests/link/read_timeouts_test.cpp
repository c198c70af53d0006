// The comm driver's read time-out rules as the link emulates them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "link/serial.h"

namespace teldo {
namespace {

// Milliseconds to nanoseconds; the double allows fractions such as 30.5.
constexpr std::int64_t ms(double value) { return static_cast<std::int64_t>(value * 1000000); }

// The time left is the smaller of two limits, never below 0: the total, 100 * 1 + 0 = 100 ms from
// the start, and, once a byte has come, 10 ms from the last one. With 60 bytes, the last at 95,
// the gap would end at 105, so the total decides: 100 - 99 = 1.
TEST(ReadTimeouts, LinkSettingsBoundEveryRead) {
    const ReadTimeouts link{};  // 10 ms between bytes, 1 ms per requested byte, 0 constant
    struct Case {
        const char* what;
        int received;
        double lastByte;  // ms after the start
        double now;
        double left;
    };
    const Case cases[] = {
        {"empty read at the start waits 100 ms in all", 0, 0, 0, 100},
        {"empty read is over after 100 ms", 0, 0, 100, 0},
        {"no byte yet: the gap rule does not apply", 0, 0, 50, 50},
        {"a byte came: 10 ms for the next", 3, 20, 25, 5},
        {"gap of more than 10 ms ends the read", 3, 20, 30.5, 0},
        {"the total still bounds a steady stream", 60, 95, 99, 1},
        {"100 bytes end the read at once", 100, 40, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readTimeLeftNs(link, kReadChunk, c.received, 0, ms(c.lastByte), ms(c.now)), ms(c.left));
    }
}

// The fields are gap, per byte and constant. In the last line the total is 100 * 1 + 40 = 140, so
// 40 ms remain at 100.
TEST(ReadTimeouts, ZeroSwitchesALimitOff) {
    EXPECT_EQ(readTimeLeftNs({0, 0, 0}, 100, 0, 0, 0, ms(5000)), INT64_MAX);
    EXPECT_EQ(readTimeLeftNs({10, 0, 0}, 100, 1, 0, ms(5000), ms(5004)), ms(6));
    EXPECT_EQ(readTimeLeftNs({0, 1, 40}, 100, 5, 0, ms(1), ms(100)), ms(40));
}

}  // namespace
}  // namespace teldo
