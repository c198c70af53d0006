/*
 * Holds the memory image with one flag per page, and moves it to and from files. Members lock the
 * mutex just to copy; save() and writeS19() work on copies, so no file is written under the lock.
 * The flags are set by program() alone: bytes brought in by load(), setBytes() or writeInfoBlock()
 * can be read back but do not mark their pages for the S-records.
 */
#include "sim/flash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/srec_write.h"

namespace teldo::sim {

namespace {

std::string systemError(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Written next to the target, then renamed over it: an interrupted save keeps the old file.
bool writeWhole(const std::string& path, const std::string& bytes, std::string& error) {
    // Kept in the target's own directory, because rename() cannot cross file systems.
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = systemError(temporary, errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose() writes out what is still buffered, so a full disk may show up only here. Both
    // results must be good before the old file is replaced.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = path + ": write error";
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is made before remove(), which could change errno.
        error = systemError(path, errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The member initialisers give zeros, while erased flash reads 0xFF.
Flash::Flash() { bytes_.fill(0xFF); }

void Flash::program(int page, const std::uint8_t* data) {
    if (page < 0 || page >= kFlashPages) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Page 62 starts at 62 * 128 = 0x1F00. Overwriting all of its bytes stands for erase and write
    // in one.
    std::copy_n(data, kFramePageSize, bytes_.begin() + static_cast<std::ptrdiff_t>(page) * kFramePageSize);
    programmed_[static_cast<std::size_t>(page)] = true;
}

void Flash::readBlock(std::uint16_t address, std::uint8_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mask wraps the address: a read from 0xFFC0 takes 64 bytes up to 0xFFFF, then 64 from
    // 0x0000.
    for (int i = 0; i < kFramePageSize; ++i) out[i] = bytes_[static_cast<std::size_t>((address + i) & 0xFFFF)];
}

std::vector<std::uint8_t> Flash::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<std::uint8_t>(bytes_.begin(), bytes_.end());
}

std::vector<bool> Flash::programmedPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<bool>(programmed_.begin(), programmed_.end());
}

void Flash::setBytes(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A shorter vector replaces just the start of the image; the rest keeps its contents.
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kFlashSize), bytes_.begin());
}

void Flash::writeInfoBlock(std::uint8_t id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both pages are cleared first, so no tail of an earlier, longer text survives.
    std::fill(bytes_.begin() + kInfoBlockLow, bytes_.begin() + kInfoBlockLow + 2 * kFramePageSize, 0xFF);
    bytes_[kInfoBlockLow] = id;
    bytes_[kInfoBlockLow + 1] = id;
    bytes_[kInfoBlockLow + 2] = 0x00;
    // Leaves room for the terminator: 200 characters are cut to 127, and the zero lands on 0x1FFF.
    const std::size_t length = std::min<std::size_t>(text.size(), kFramePageSize - 1);
    std::copy_n(text.begin(), length, bytes_.begin() + kInfoBlockHigh);
    bytes_[kInfoBlockHigh + length] = 0x00;
}

bool Flash::load(const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = systemError(path, errno);
        return false;
    }
    // One byte more than allowed, so that a longer file reads as 65537 bytes and fails the size
    // test instead of passing as a full image.
    std::vector<std::uint8_t> bytes(kFlashSize + 1);
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        error = path + ": read error";
        return false;
    }
    if (n != kFlashSize) {
        error = path + ": a flash file holds exactly 65536 bytes";
        return false;
    }
    bytes.resize(kFlashSize);
    setBytes(bytes);
    return true;
}

bool Flash::save(const std::string& path, std::string& error) const {
    const std::vector<std::uint8_t> image = bytes();
    return writeWhole(path, std::string(image.begin(), image.end()), error);
}

bool Flash::writeS19(const std::string& path, std::string& error) const {
    constexpr int kPerRecord = 16;
    const std::vector<std::uint8_t> image = bytes();
    const std::vector<bool> pages = programmedPages();
    std::string text;
    for (int page = 0; page < kFlashPages; ++page) {
        if (!pages[static_cast<std::size_t>(page)]) continue;
        for (int offset = 0; offset < kFramePageSize; offset += kPerRecord) {
            // Page 62 becomes eight records, at 0x1F00, 0x1F10 and so on to 0x1F70.
            const int address = page * kFramePageSize + offset;
            text += s1Record(static_cast<unsigned>(address), image.data() + address, kPerRecord) + "\n";
        }
    }
    // Three bytes follow the type: a zero address and the checksum, the complement of 03.
    text += "S9030000FC\n";
    return writeWhole(path, text, error);
}

}  // namespace teldo::sim
