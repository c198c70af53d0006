// What the next run does; shared by the GUI thread and the receive thread.
#pragma once
#include <atomic>
#include <cstdint>

namespace teldo {

enum class TransferMode : std::uint8_t { FileDownload = 0, InfoWrite = 1, InfoRead = 2 };

// The receive thread reads it once per connection; the GUI thread sets it before Start.
extern std::atomic<TransferMode> transferMode;

}  // namespace teldo
