/*
 * Defines the program's shared transfer mode, which starts as FileDownload.
 */
#include "image/transfer_mode.h"

namespace teldo {

std::atomic<TransferMode> transferMode{TransferMode::FileDownload};

}  // namespace teldo
