// The 64 KiB image of the target's address space, its page map and memory-map check.
#pragma once
#include <cstdint>
#include <cstdio>

#include "image/srec.h"
#include "image/text_sink.h"
#include "link/protocol.h"
#include "link/target.h"

namespace teldo {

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
// Loads the file that ctx.fileLabel names into a cleared image and checks it: a file that
// breaks the map or does not load whole leaves the image clear and the label empty, as does
// one that does not open. true when the file opened.
bool LoadTable(ImageContext& ctx, FileFormats formats = FileFormats::SRecord);
// Any byte of page set in these flags (presentFlags, infoFlags); false for a page outside
// the image.
bool pageFlagged(const std::uint8_t* flags, int page);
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
