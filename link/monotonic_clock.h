// The host's monotonic clock: deadlines and line timing that a change of the wall clock
// must not move. One reading for the port layer, the virtual PC, the simulator, the tools
// and the tests.
#pragma once
#include <time.h>

#include <cstdint>

namespace teldo {

inline std::int64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double monotonicSeconds() { return static_cast<double>(monotonicNanos()) / 1e9; }

}  // namespace teldo
