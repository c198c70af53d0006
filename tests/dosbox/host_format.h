// A format case as the host's C library formats it, with '|' after it as PROBE.EXE prints
// it (host only).
#pragma once
#include <cstdio>
#include <string>

#include "tests/dosbox/format_cases.h"

namespace teldo::dosbox {

// The DOS long is 32 bits like its int: the host formats the same text without the "l".
inline std::string hostFormat(const FormatCase& c) {
    std::string format = c.format;
    for (std::size_t at = format.find("%l"); at != std::string::npos; at = format.find("%l", at)) format.erase(at + 1, 1);
    const char* f = format.c_str();
    char out[128];
    switch (c.kind) {
    case ArgKind::Int:
        std::snprintf(out, sizeof out, f, c.number, c.number, c.number, c.number);
        break;
    case ArgKind::Unsigned: {
        const unsigned u = static_cast<uint32_t>(c.number);
        std::snprintf(out, sizeof out, f, u, u, u, u);
        break;
    }
    case ArgKind::Char:
        std::snprintf(out, sizeof out, f, c.number, c.number, c.number, c.number);
        break;
    case ArgKind::Text:
        std::snprintf(out, sizeof out, f, c.text, c.text, c.text, c.text);
        break;
    }
    return std::string(out) + "|";
}

}  // namespace teldo::dosbox
