// S-record text for tests: one S1 record with its checksum, and data to fill it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/srec_write.h"

namespace teldo::test {

// The record writer over the tests' lists of byte values.
inline std::string s1Record(unsigned address, const std::vector<int>& data) {
    std::vector<std::uint8_t> bytes;
    for (int b : data) bytes.push_back(static_cast<std::uint8_t>(b));
    return teldo::s1Record(address, bytes);
}

// count bytes that differ from one address to the next.
inline std::vector<int> dataBytes(int seed, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back((seed + i * 37) & 0xFF);
    return v;
}

}  // namespace teldo::test
