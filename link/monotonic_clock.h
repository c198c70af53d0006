// The host's monotonic clock: deadlines and line timing that a change of the wall clock
// must not move. One reading and one time type for the port layer, the virtual PC, the
// simulator, the tools and the tests.
#pragma once
#include <cstdint>

namespace teldo {

// Nanoseconds: on the monotonic clock, or on a virtual one (the virtual PC, tests).
using Nanos = std::int64_t;
constexpr Nanos kNever = INT64_MAX;
constexpr Nanos kNanosPerMs = 1000000;

Nanos monotonicNanos();

inline double monotonicSeconds() { return static_cast<double>(monotonicNanos()) / 1e9; }

}  // namespace teldo
