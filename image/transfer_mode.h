// What the next run does; shared by the GUI thread and the receive thread.
#pragma once
#include <cstdint>

namespace teldo {

// The program keeps one as a std::atomic<TransferMode>: the receive thread reads it once
// per connection, the GUI thread sets it before Start.
enum class TransferMode : std::uint8_t { FileDownload = 0, InfoWrite = 1, InfoRead = 2 };

}  // namespace teldo
