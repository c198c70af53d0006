// Time of the virtual PC: nanoseconds since the machine was switched on.
#pragma once
#include <stdint.h>

#include "link/monotonic_clock.h"

namespace teldo::pc {

using teldo::kNanosPerMs;
using teldo::kNever;
using teldo::Nanos;

// What the devices read as "now".
class TimeSource {
public:
    virtual Nanos now() const = 0;
protected:
    ~TimeSource() = default;
};

}  // namespace teldo::pc
