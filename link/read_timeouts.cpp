// The comm driver's read time-outs, for the backends that follow a read themselves, and
// the read that nobody follows.
#include <algorithm>

#include "link/serial_port.h"

namespace teldo {

namespace {
constexpr std::int64_t kNsPerMs = 1000000;
}  // namespace

std::int64_t readTimeLeftNs(const ReadTimeouts& timeouts, int requested, int received,
                            std::int64_t startNs, std::int64_t lastByteNs, std::int64_t nowNs) {
    if (received >= requested) return 0;
    std::int64_t left = INT64_MAX;
    const std::int64_t totalMs =
        static_cast<std::int64_t>(timeouts.totalMultiplierMs) * requested + timeouts.totalConstantMs;
    if (totalMs > 0) left = startNs + totalMs * kNsPerMs - nowNs;
    // The interval limit runs only once a byte has come.
    if (received > 0 && timeouts.intervalMs > 0)
        left = std::min(left, lastByteNs + timeouts.intervalMs * kNsPerMs - nowNs);
    return std::max<std::int64_t>(left, 0);
}

namespace {

// A read that only its time-outs and a wake end.
class NoWatch final : public ReadWatch {
public:
    void bytesCame(const std::uint8_t*, int) override {}
    bool endOnWake() override { return true; }
    std::int64_t endByNs() const override { return INT64_MAX; }
};

}  // namespace

ReadResult SerialPort::read(std::uint8_t* out, int max) {
    NoWatch none;
    return read(out, max, none);
}

}  // namespace teldo
