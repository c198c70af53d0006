// Time of the virtual PC: nanoseconds since the machine was switched on.
#pragma once
#include <stdint.h>

namespace teldo::pc {

using Nanos = int64_t;
constexpr Nanos kNever = INT64_MAX;
constexpr Nanos kNanosPerMs = 1000000;

// What the devices read as "now".
class TimeSource {
public:
    virtual Nanos now() const = 0;
protected:
    ~TimeSource() = default;
};

}  // namespace teldo::pc
