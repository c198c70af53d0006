// S-record text for tests: one S1 record with its checksum, and data to fill it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace teldo::test {

// "S1" + count + address + data + checksum, upper-case, without a line end.
inline std::string s1Record(unsigned address, const std::vector<int>& data) {
    unsigned sum = static_cast<unsigned>(data.size() + 3) + (address >> 8) + (address & 0xFF);
    char pair[16];
    std::snprintf(pair, sizeof pair, "S1%02X%04X", static_cast<unsigned>(data.size() + 3) & 0xFF, address & 0xFFFF);
    std::string line = pair;
    for (int b : data) {
        std::snprintf(pair, sizeof pair, "%02X", b & 0xFF);
        line += pair;
        sum += static_cast<unsigned>(b);
    }
    std::snprintf(pair, sizeof pair, "%02X", ~sum & 0xFF);
    return line + pair;
}

// count bytes that differ from one address to the next.
inline std::vector<int> dataBytes(int seed, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back((seed + i * 37) & 0xFF);
    return v;
}

}  // namespace teldo::test
