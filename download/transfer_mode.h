// What the next run does (the run's mode, shared by the GUI thread and the receive thread),
// and the two image routines that follow it.
#pragma once
#include <atomic>
#include <cstdint>

#include "image/firmware_image.h"

namespace teldo {

// The program keeps one as a std::atomic<TransferMode>: the receive thread reads it once
// per connection, the GUI thread sets it before Start.
enum class TransferMode : std::uint8_t { FileDownload = 0, InfoWrite = 1, InfoRead = 2 };

// Loads and checks the file that ctx.fileLabel names (LoadTable); a file that opens sets
// `mode` to FileDownload.
void FillTable(ImageContext& ctx, std::atomic<TransferMode>& mode,
               FileFormats formats = FileFormats::SRecord);
// Does the page need sending in this mode: any byte of it from the file (FileDownload), or
// any byte of the information block set for an InfoWrite.
bool KellLetolteni(const FirmwareImage& image, TransferMode mode, int page);

// The file label of an InfoWrite or InfoRead run (and so the history record's name for it).
constexpr char kInfoCaption[] = "HW Info at 0x1F00.";

// An InfoWrite's image: the ID at 0x1F00 and again at 0x1F01, their info flags the only
// ones set; the rest of page 62 is sent as imageData holds it.
void placeInfoId(FirmwareImage& image, std::uint8_t id);

}  // namespace teldo
