/*
 * A successful load selects FileDownload, and the mode then decides whether presentFlags or
 * infoFlags makes a page needed.
 */
#include "download/transfer_mode.h"

#include <cstring>

namespace teldo {

void FillTable(ImageContext& ctx, std::atomic<TransferMode>& mode, FileFormats formats) {
    if (LoadTable(ctx, formats)) mode.store(TransferMode::FileDownload);
}

bool KellLetolteni(const FirmwareImage& image, TransferMode mode, int page) {
    // InfoRead falls to infoFlags as well.
    return pageFlagged(mode == TransferMode::FileDownload ? image.presentFlags : image.infoFlags, page);
}

void placeInfoId(FirmwareImage& image, std::uint8_t id) {
    // Clearing first drops flags left by an earlier call, so an InfoWrite needs page 62 alone.
    std::memset(image.infoFlags, 0, sizeof image.infoFlags);
    for (const int address : {kInfoBlockAddress, kInfoBlockAddress + 1}) {  // the ID is kept twice
        image.imageData[address] = id;
        image.infoFlags[address] = 1;
    }
}

}  // namespace teldo
