// The target's flash model: 64 KiB that read back what was programmed, the information
// block inside it, and its files (a raw image, and S-records of the programmed pages).
// Every member may be called from any thread.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace teldo::sim {

constexpr int kFlashSize = kImageSize;  // the whole address space
constexpr int kFlashPages = kFlashSize / kFramePageSize;

class Flash {
public:
    Flash();

    // A page write that was accepted: the page is erased, then holds `data` (128 bytes).
    void program(int page, const std::uint8_t* data);
    // 128 bytes from `address` (a block read); the address space ends at 0xFFFF.
    void readBlock(std::uint16_t address, std::uint8_t* out) const;

    std::vector<std::uint8_t> bytes() const;
    std::vector<bool> programmedPages() const;
    void setBytes(const std::vector<std::uint8_t>& bytes);  // the first kFlashSize bytes

    // 0x1F00 and 0x1F01 hold `id`, 0x1F02 a zero; 0x1F80 `text`, zero-terminated (127
    // characters at most); the rest of 0x1F00-0x1FFF is erased.
    void writeInfoBlock(std::uint8_t id, const std::string& text);

    bool load(const std::string& path, std::string& error);  // exactly kFlashSize bytes
    bool save(const std::string& path, std::string& error) const;
    // S1 records of every programmed page (16 bytes a record), then S9.
    bool writeS19(const std::string& path, std::string& error) const;

private:
    mutable std::mutex mutex_;
    std::array<std::uint8_t, kFlashSize> bytes_{};
    std::array<bool, kFlashPages> programmed_{};
};

}  // namespace teldo::sim
