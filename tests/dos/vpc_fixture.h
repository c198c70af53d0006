// A virtual PC on virtual time with scripted lines on COM1 and COM2, installed as the
// machine the platform operations act on, and COMM back at its start state.
#pragma once
#include <memory>

#include "dos/comm.h"
#include "dos/pc/machine.h"
#include "dos/pc/scripted_line.h"

namespace teldo::pc::testing {

constexpr Nanos kMs = kNanosPerMs;

struct VirtualBench {
    explicit VirtualBench(UartChip chip = UartChip::Ns16550A, bool withCom2 = false,
                          Nanos ioCycle = VirtualClock::kIoCycle)
        : clock(ioCycle), pc(std::make_unique<VirtualPc>(clock, 0)) {
        pc->attachCom(1, line1, chip);
        if (withCom2) pc->attachCom(2, line2, chip);
        line1.setClock([this] { return pc->now(); });
        line2.setClock([this] { return pc->now(); });
        pc->makeCurrent();
        resetComm();
    }
    ~VirtualBench() {
        closeSerial();
        pc->release();
    }
    // Lets the machine run (interrupts served) for ms of virtual time.
    void run(int ms) { pc->delay(static_cast<uint16_t>(ms)); }
    Nanos now() const { return pc->now(); }

    VirtualClock clock;
    ScriptedLine line1;
    ScriptedLine line2;
    std::unique_ptr<VirtualPc> pc;
};

}  // namespace teldo::pc::testing
