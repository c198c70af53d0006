// The PC's timer tick and what the BIOS keeps of it: the PIT's channel 0 at its BIOS rate
// (1,193,182 Hz / 65,536, about 18.2 Hz) raising IRQ 0, the BIOS handler's tick count with
// its midnight flag in the data area (0040:006C and 0040:0070), and the DOS clock read
// from that count.
#pragma once
#include <stdint.h>

#include "dos/pc/clock.h"
#include "dos/platform.h"

namespace teldo::pc {

class BiosTimer {
public:
    static constexpr uint32_t kTicksPerDay = 0x1800B0;
    static constexpr uint16_t kBdaTicks = 0x6C;
    static constexpr uint16_t kBdaMidnight = 0x70;

    // Periods count from time 0; the DOS clock reads epochMs there.
    explicit BiosTimer(int64_t epochMs);

    // When the PIT's next period ends.
    Nanos nextTick() const { return nextTick_; }
    // true when a period ended by t (one edge per call; the caller raises IRQ 0).
    bool tickDue(Nanos t);

    // The BIOS handler's work on each tick it is given.
    void countTick() { ++biosTicks_; }
    uint64_t ticks() const { return biosTicks_; }

    // The tick words of the BIOS data area; other offsets read 0.
    uint16_t dataWord(uint16_t offset) const;
    // The DOS clock: it moves in steps of one tick, about 55 ms.
    TimeStamp dosTime() const;

private:
    Nanos tickTime(uint64_t tick) const;

    int64_t epochMs_;
    uint64_t pitTicks_ = 0;   // periods elapsed
    Nanos nextTick_;
    uint64_t biosTicks_ = 0;  // ticks counted by the BIOS handler
};

}  // namespace teldo::pc
