// The page scan and range report of a run; teldo-check reports the same lines.
#pragma once
#include "download/transfer_mode.h"
#include "image/firmware_image.h"

namespace teldo {

// Start and end page of the displayed range, and the count of needed pages.
struct PageRange {
    int startPage = 32;
    int endPage = 511;
    int count = 0;
};

// Fills needed[] from KellLetolteni and applies the start/end page rules.
PageRange scanPages(const FirmwareImage& image, TransferMode mode, bool needed[kPageCount]);
// The three lines "Start address: ...", "End address: ...", "Size: ..." into sink.
void reportRange(const PageRange& range, LineSink& sink);

}  // namespace teldo
