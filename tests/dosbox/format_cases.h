// printf cases that PROBE.EXE formats with the DOS runtime and the test formats with the
// host's C library; both must agree. Freestanding: built into the DOS program too.
#pragma once
#include <stdint.h>

namespace teldo::dosbox {

enum class ArgKind : uint8_t { Int, Unsigned, Char, Text };

struct FormatCase {
    const char* format;
    ArgKind kind;
    int32_t number;
    const char* text;
};

inline constexpr FormatCase kFormatCases[] = {
    {"%d", ArgKind::Int, 0, nullptr},
    {"%d", ArgKind::Int, -7, nullptr},
    {"%d", ArgKind::Int, 2147483647, nullptr},
    {"%d", ArgKind::Int, -2147483647 - 1, nullptr},
    {"%i|%+d|% d", ArgKind::Int, 42, nullptr},
    {"%5d|%-5d|%05d", ArgKind::Int, -42, nullptr},
    {"%.3d|%5.3d|%.0d", ArgKind::Int, 0, nullptr},
    {"%*d|%-*d", ArgKind::Int, 6, nullptr},
    {"%u", ArgKind::Unsigned, -1, nullptr},
    {"%u byte", ArgKind::Unsigned, 65536, nullptr},
    {"Baud=%u", ArgKind::Unsigned, 38400, nullptr},
    {"%02x%02x", ArgKind::Unsigned, 0x0A, nullptr},
    {"%02X %02X", ArgKind::Unsigned, 0xAB, nullptr},
    {"%02x|%x|%X|%8x", ArgKind::Unsigned, 0x1F80, nullptr},
    {"%ld|%lu|%lx", ArgKind::Int, -100000, nullptr},
    {"%c|%3c|%-3c|", ArgKind::Char, 'Q', nullptr},
    {"%s", ArgKind::Text, 0, ""},
    {"[%s]", ArgKind::Text, 0, "TEST.S19"},
    {"%10s|%-10s|%.2s", ArgKind::Text, 0, "abc"},
    {"100%% %s", ArgKind::Text, 0, "ok"},
    {"\xDA\xC4\xBF %s \xB3", ArgKind::Text, 0, "box"},
};

inline constexpr int kFormatCaseCount = sizeof kFormatCases / sizeof kFormatCases[0];

}  // namespace teldo::dosbox
