/*
 * Joins CLOCK_MONOTONIC's seconds and nanoseconds into one 64-bit nanosecond count.
 */
#include <time.h>

#include "link/monotonic_clock.h"

namespace teldo {

Nanos monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace teldo
