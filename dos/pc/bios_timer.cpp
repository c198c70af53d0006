/*
 * Keeps two separate tick counts: tickDue advances the PIT periods as time passes, while countTick
 * advances the BIOS count, from which both the data area words and the DOS clock are computed.
 */
#include "dos/pc/bios_timer.h"

namespace teldo::pc {

namespace {

constexpr int64_t kPitHz = 1193182;
constexpr int64_t kPitPeriod = 65536;

}  // namespace

BiosTimer::BiosTimer(int64_t epochMs) : epochMs_(epochMs), nextTick_(tickTime(1)) {}

Nanos BiosTimer::tickTime(uint64_t tick) const {
    // Computed from time 0 for each tick, so rounding never adds up: tick 1 falls at 54,925,401
    // ns. The product is 128 bits wide because it passes INT64_MAX after about 140,000 ticks.
    const __int128 ns = static_cast<__int128>(tick) * kPitPeriod * 1000000000 / kPitHz;
    return static_cast<Nanos>(ns);
}

bool BiosTimer::tickDue(Nanos t) {
    if (nextTick_ > t) return false;
    ++pitTicks_;
    nextTick_ = tickTime(pitTicks_ + 1);
    return true;
}

uint16_t BiosTimer::dataWord(uint16_t offset) const {
    const uint32_t ticks = static_cast<uint32_t>(biosTicks_ % kTicksPerDay);
    if (offset == kBdaTicks) return static_cast<uint16_t>(ticks & 0xFFFF);
    if (offset == kBdaTicks + 2) return static_cast<uint16_t>(ticks >> 16);
    if (offset == kBdaMidnight) return biosTicks_ >= kTicksPerDay ? 1 : 0;
    return 0;
}

TimeStamp BiosTimer::dosTime() const {
    // Uses the whole count, not the count within the day, so the date moves on past midnight.
    const int64_t ms = epochMs_ + static_cast<int64_t>(static_cast<__int128>(biosTicks_) * kPitPeriod * 1000 / kPitHz);
    TimeStamp t{};
    t.seconds = static_cast<int32_t>(ms / 1000);
    t.milliseconds = static_cast<uint16_t>(ms % 1000);
    return t;
}

}  // namespace teldo::pc
