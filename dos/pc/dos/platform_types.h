// Platform types of TELDO.EXE (see dos/platform.h).
#pragma once
#include <stdint.h>

namespace teldo {

// A handler address as an interrupt vector holds it: offset, then segment.
struct it_type {
    uint16_t offset;
    uint16_t segment;
};

// Handlers and the main flow run on one processor; volatile keeps every access in memory.
using SharedU16 = volatile uint16_t;

}  // namespace teldo
