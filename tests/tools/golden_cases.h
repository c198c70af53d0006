// The golden files of teldo-check and the exit status each must give; the Linux program
// and the Windows one under Wine are held to the same table.
#pragma once
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace teldo::test {

struct GoldenCase {
    const char* name;  // <name><extension> in, <name>.out expected
    int status;
    const char* extension = ".s19";
    std::string file() const { return std::string(name) + extension; }
};

inline void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

inline constexpr GoldenCase kGoldenCases[] = {
    {"no_start_vector", 1}, {"vector_low_byte_only", 1}, {"low_ram", 1},
    {"reset_vector", 1},    {"reset_vector_odd_byte", 1}, {"free_addresses", 0},
    {"empty", 1},           {"bad_checksum", 1},         {"no_terminator", 1},
    {"crlf_blanks_lower_case", 0}, {"info_block_and_application", 0}, {"s2_records", 1},
    {"max_record_then_blank", 0},  {"past_ffff", 1},     {"lower_case_s", 1},
    // Intel HEX, known by its first character whatever the name ends in.
    {"sdcc_app", 0, ".ihx"}, {"hex_segment_and_start", 0, ".hex"}, {"hex_bad_checksum", 1, ".hex"},
    {"hex_upper_address", 1, ".hex"}, {"hex_no_end", 1, ".hex"},
};

// The expected output in `outFile` with every @FILE@ replaced by the path as printed.
inline std::string goldenOutput(const std::string& outFile, const std::string& printedPath) {
    std::ifstream in(outFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    const std::string mark = "@FILE@";
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + printedPath.size()))
        out.replace(at, mark.size(), printedPath);
    return out;
}

}  // namespace teldo::test
