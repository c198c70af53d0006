// The DOS printf engine built for the host, held against the host's C library on the same
// table of formats PROBE.EXE prints in DOSBox, and its bounded-string sink.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "dos/pc/dos/format.h"
#include "tests/dosbox/format_cases.h"
#include "tests/dosbox/host_format.h"

namespace teldo::dos {
namespace {

using dosbox::ArgKind;
using dosbox::FormatCase;

struct Formatted {
    std::string text;
    int count;
};

Formatted engineFormat(size_t size, const char* fmt, ...) {
    char out[128];
    std::memset(out, '#', sizeof out);
    va_list args;
    va_start(args, fmt);
    StringSink sink(size == 0 ? nullptr : out, size);
    const int count = formatTo(sink, fmt, args);
    sink.finish();
    va_end(args);
    return {size == 0 ? std::string() : std::string(out), count};
}

// Each case gets its argument four times, as PROBE.EXE passes it.
std::string engineFormat(const FormatCase& c) {
    const char* f = c.format;
    Formatted r{};
    switch (c.kind) {
    case ArgKind::Int:
    case ArgKind::Char:
        r = engineFormat(128, f, c.number, c.number, c.number, c.number);
        break;
    case ArgKind::Unsigned: {
        const uint32_t u = static_cast<uint32_t>(c.number);
        r = engineFormat(128, f, u, u, u, u);
        break;
    }
    case ArgKind::Text:
        r = engineFormat(128, f, c.text, c.text, c.text, c.text);
        break;
    }
    EXPECT_EQ(r.count, static_cast<int>(r.text.size())) << f;
    return r.text + "|";
}

TEST(DosFormat, AgreesWithTheHostCLibrary) {
    for (const FormatCase& c : dosbox::kFormatCases) EXPECT_EQ(engineFormat(c), dosbox::hostFormat(c)) << c.format;
}

// snprintf's contract: the full length comes back, at most size - 1 characters and a NUL
// are stored, and size 0 stores nothing.
TEST(DosFormat, BoundedStringKeepsTheFullCount) {
    struct Case {
        size_t size;
        const char* stored;
    };
    const Case cases[] = {{1, ""}, {4, "Cim"}, {10, "Cim: 1f80"}, {11, "Cim: 1f80"}};
    for (const Case& c : cases) {
        const Formatted r = engineFormat(c.size, "Cim: %02x%02x", 0x1F, 0x80);
        EXPECT_EQ(r.count, 9) << c.size;
        EXPECT_EQ(r.text, c.stored) << c.size;
    }
    EXPECT_EQ(engineFormat(0, "%s", "abc").count, 3);
}

}  // namespace
}  // namespace teldo::dos
