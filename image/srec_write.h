// Writing S-records: one S1 record with its checksum. For the simulator's dump, the fault
// campaign's files and the tests' files; the reading side is srec.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace teldo {

// "S1" + count + address + data + checksum, upper case, without a line end. At most 252
// data bytes make a record a loader takes; longer ones are written as asked (tests).
inline std::string s1Record(unsigned address, const std::uint8_t* data, std::size_t count) {
    unsigned sum = static_cast<unsigned>(count + 3) + (address >> 8 & 0xFF) + (address & 0xFF);
    char pair[16];
    std::snprintf(pair, sizeof pair, "S1%02X%04X", static_cast<unsigned>(count + 3) & 0xFF, address & 0xFFFF);
    std::string line = pair;
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        line += pair;
        sum += data[i];
    }
    std::snprintf(pair, sizeof pair, "%02X", ~sum & 0xFF);
    return line + pair;
}

inline std::string s1Record(unsigned address, const std::vector<std::uint8_t>& data) {
    return s1Record(address, data.data(), data.size());
}

}  // namespace teldo
