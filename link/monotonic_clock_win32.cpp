/*
 * Scales the performance counter to nanoseconds, in 128 bits because ticks times 1000000000 can
 * overflow 64.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "link/monotonic_clock.h"

namespace teldo {

Nanos monotonicNanos() {
    LARGE_INTEGER count{}, frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const __int128 ns = static_cast<__int128>(count.QuadPart) * 1000000000 / frequency.QuadPart;
    return static_cast<Nanos>(ns);
}

}  // namespace teldo
