// The target's facts that the image, the link, the run and the simulator rely on: its
// address space, its flash page, the information block and the memory map its loader
// serves. Freestanding (<stdint.h> only) for the DOS build.
#pragma once
#include <stdint.h>

namespace teldo {

// 32-bit where a 16-bit int (the DOS build) would not hold the value.
constexpr int32_t kImageSize = 0x10000;  // the 16-bit address space
constexpr int kPageSize = 128;           // one flash page; page p starts at p * 128
constexpr int kPageCount = static_cast<int>(kImageSize / kPageSize);  // 512

// The information block: two pages, the ID at its start (kept twice), a text in the second.
constexpr uint16_t kInfoBlockLow = 0x1F00;
constexpr uint16_t kInfoBlockHigh = kInfoBlockLow + kPageSize;  // 0x1F80
constexpr int kInfoBlockAddress = kInfoBlockLow;
constexpr int kInfoPage = kInfoBlockAddress / kPageSize;  // 62

// The memory map.
constexpr uint16_t kFlashStart = 0x1000;        // below it: RAM and registers
constexpr uint16_t kApplicationStart = 0x2000;  // the application's start vector, its first word
constexpr uint16_t kLoaderStart = 0xFE00;       // the loader's own area, where the application ends
constexpr uint16_t kLoaderEnd = 0xFF7F;         // the last byte the loader refuses to program
constexpr uint16_t kNoFileDataEnd = 0xFFCB;     // a file holds nothing from kLoaderStart to here
// The vector words that stay the loader's: a file must not fill them.
constexpr uint16_t kLoaderVectors[] = {0xFFD4, 0xFFD6, 0xFFF6, 0xFFFE};
constexpr int32_t kApplicationSize = int32_t{kLoaderStart} - kApplicationStart;  // 0xDE00

}  // namespace teldo
