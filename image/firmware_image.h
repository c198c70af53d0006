// The 64 KiB image of the target's address space, its page map and memory-map check.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "image/srec.h"
#include "image/text_sink.h"
#include "image/transfer_mode.h"
#include "link/protocol.h"

namespace teldo {

constexpr int kImageSize = 0x10000;
constexpr int kPageSize = kFramePageSize;
constexpr int kPageCount = kImageSize / kPageSize;  // 512
constexpr int kInfoBlockAddress = kInfoBlockLow;
constexpr int kInfoPage = kInfoBlockAddress / kPageSize;  // 62

struct FirmwareImage {
    std::uint8_t imageData[kImageSize];
    std::uint8_t presentFlags[kImageSize];
    std::uint8_t infoFlags[kImageSize];
};

// What FillTable and the loader work on: the image, the file label and the message list.
struct ImageContext {
    FirmwareImage& image;
    TextHolder& fileLabel;
    LineSink& messages;
};

// What a program takes as a firmware file. The desktop and console programs read S-records
// alone; teldo-flash and teldo-check also read Intel HEX, known by its first character.
enum class FileFormats : std::uint8_t { SRecord, SRecordOrIntelHex };

void ClearTable(FirmwareImage& image);
bool CheckBuff(const FirmwareImage& image, const char* fileName, LineSink& messages);
// Loads and checks the file that ctx.fileLabel names; a file that opens sets `mode` (the
// program's TransferMode) to FileDownload.
void FillTable(ImageContext& ctx, std::atomic<TransferMode>& mode,
               FileFormats formats = FileFormats::SRecord);
bool KellLetolteni(const FirmwareImage& image, TransferMode mode, int page);
bool CanOpenFile(const char* name);

// 0 when the file was read whole, up to its end record; 1 when it cannot be opened or
// closed, or the load stopped at a bad record or at the end of the file (one message each,
// to ctx.messages). What was stored before the stop stays in the image.
int loadS19(ImageContext& ctx);
// loadS19 for the formats given: the same results and messages.
int loadFirmwareFile(ImageContext& ctx, FileFormats formats);
// One line of the open file into the image: 0 to go on, 1 to stop (end record, bad record,
// end of file).
int loadS19rec(ImageContext& ctx, std::FILE* file, RecordPass& pass);

}  // namespace teldo
