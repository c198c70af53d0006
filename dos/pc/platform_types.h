// Platform types of the Linux virtual PC (see dos/platform.h).
#pragma once
#include <stdint.h>

#include <atomic>

namespace teldo {

using it_type = void (*)();
using SharedU16 = std::atomic<uint16_t>;

}  // namespace teldo
