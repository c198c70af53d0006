/*
 * Turns the image's per-byte flags, through KellLetolteni, into a needed-page list and a displayed
 * range, which reportRange prints as addresses and size.
 */
#include "download/page_range.h"

namespace teldo {

namespace {

constexpr int kFirstApplicationPage = kApplicationStart / kPageSize;  // 64
constexpr int kFirstUnreportedEndPage = 510;

}  // namespace

PageRange scanPages(const FirmwareImage& image, TransferMode mode, bool needed[kPageCount]) {
    PageRange range;
    for (int page = 0; page < kPageCount; ++page) {
        needed[page] = KellLetolteni(image, mode, page);
        if (!needed[page]) continue;
        // Needed pages 62, 64 and 65 give start 64 but count 3; with 63 needed too, start stays
        // 62.
        if (range.count == 0) range.startPage = page;
        // A single page below the application (the information block) does not move the start.
        if (page == kFirstApplicationPage && range.count == 1) range.startPage = page;
        ++range.count;
        // When only pages 510 or 511 are needed, endPage keeps its default 511.
        if (page < kFirstUnreportedEndPage) range.endPage = page;
    }
    return range;
}

void reportRange(const PageRange& range, LineSink& sink) {
    const int size = (range.endPage + 1 - range.startPage) * kPageSize;
    int percent = size * 100 / kApplicationSize;
    // Integer division rounds a small range down to 0.
    if (percent == 0) percent = 1;
    MessageText message;
    sink.addLine(message.format("Start address: %04X", range.startPage * kPageSize));
    sink.addLine(message.format("End address: %04X", (range.endPage + 1) * kPageSize - 1));
    sink.addLine(message.format("Size: %d Byte (%d%%)", size, percent));
}

}  // namespace teldo
