// The virtual PC's interrupt delivery: only with interrupts enabled, never inside the main
// flow's critical section, 8259 mask and in-service priority, the BIOS tick and clock.
#include <gtest/gtest.h>

#include "tests/dos/vpc_fixture.h"

namespace teldo::pc::testing {
namespace {

int irq4Calls = 0;
bool irq4SawInterruptsOff = false;
bool sendEoi = true;

void countingIrq4() {
    ++irq4Calls;
    irq4SawInterruptsOff = !VirtualPc::current()->interruptsEnabled();
    // Acknowledge the UART (IIR read clears THRE) and the 8259.
    (void)inportb(0x3FA);
    if (sendEoi) outportb(0x20, 0x20);
}

struct DeliveryBench : VirtualBench {
    DeliveryBench() {
        irq4Calls = 0;
        irq4SawInterruptsOff = false;
        sendEoi = true;
        setvect(0x0C, &countingIrq4);
        outportb(0x21, 0xEF & VirtualPc::kBootMask);
        outportb(0x3FC, 0x0B);  // OUT2
    }
    void raiseThre() {
        outportb(0x3F9, 0x00);
        outportb(0x3F9, 0x02);  // enabling it with THR empty raises it
    }
};

TEST(VirtualPcDelivery, WaitsForEnableAndServesWithInterruptsOff) {
    DeliveryBench bench;
    disable();
    bench.raiseThre();
    (void)inportb(0x3FD);
    EXPECT_EQ(irq4Calls, 0) << "not inside the critical section";
    enable();
    EXPECT_EQ(irq4Calls, 1) << "at once when interrupts come back on";
    EXPECT_TRUE(irq4SawInterruptsOff);
    EXPECT_TRUE(bench.pc->interruptsEnabled());
}

TEST(VirtualPcDelivery, MaskedLineIsHeldBack) {
    DeliveryBench bench;
    outportb(0x21, 0xFF);
    bench.raiseThre();
    bench.run(5);
    EXPECT_EQ(irq4Calls, 0);
    outportb(0x21, 0xEF);
    EXPECT_EQ(irq4Calls, 1);
}

TEST(VirtualPcDelivery, NoEndOfInterruptBlocksTheLevel) {
    DeliveryBench bench;
    sendEoi = false;
    bench.raiseThre();
    EXPECT_EQ(irq4Calls, 1);
    EXPECT_EQ(bench.pc->picInService(), 0x10);
    bench.raiseThre();
    bench.run(5);
    EXPECT_EQ(irq4Calls, 1) << "IRQ 4 stays in service";
    const uint64_t ticks = bench.pc->biosTicks();
    bench.run(200);
    EXPECT_GT(bench.pc->biosTicks(), ticks) << "the timer outranks IRQ 4";
    outportb(0x20, 0x20);
    EXPECT_EQ(irq4Calls, 2);
}

// A driver reads the interrupt count, polls its flags, then waits with that count. An
// interrupt served in between (inside a port access or an ftime) ends the wait at once, or
// the flag it set would wait for the next event, often a whole tick away.
TEST(VirtualPcDelivery, WaitReturnsAtOnceForAnInterruptAfterTheCount) {
    DeliveryBench bench;
    const uint16_t seen = interruptCount();
    bench.raiseThre();
    ASSERT_EQ(irq4Calls, 1);
    const Nanos before = bench.clock.now();
    bench.pc->waitForInterrupt(seen);
    EXPECT_EQ(bench.clock.now(), before);
    bench.pc->waitForInterrupt(seen);
    EXPECT_EQ(bench.clock.now(), before) << "the count, not an earlier wait, decides";
    bench.pc->waitForInterrupt(interruptCount());
    EXPECT_GT(bench.clock.now(), before) << "with nothing served since the count, it sleeps to the next event";
    EXPECT_EQ(irq4Calls, 1);
}

TEST(VirtualPcClock, FtimeFollowsTheBiosTick) {
    VirtualBench bench;
    TimeStamp t0{};
    ftime(t0);
    bench.run(30);
    TimeStamp t1{};
    ftime(t1);
    EXPECT_EQ(t1.seconds * 1000 + t1.milliseconds, t0.seconds * 1000 + t0.milliseconds)
        << "no tick yet";
    bench.run(1000);
    ftime(t1);
    const int32_t ms = (t1.seconds - t0.seconds) * 1000 + t1.milliseconds - t0.milliseconds;
    EXPECT_EQ(ms, static_cast<int32_t>(bench.pc->biosTicks() * 65536000 / 1193182));
    EXPECT_EQ(biosDataWord(0x6C), static_cast<uint16_t>(bench.pc->biosTicks()));
}

TEST(VirtualPcBios, ComTableListsAttachedPortsOnly) {
    VirtualBench one;
    EXPECT_EQ(biosDataWord(0), 0x3F8);
    EXPECT_EQ(biosDataWord(2), 0);
    one.pc->release();
    VirtualBench two(UartChip::Ns16550A, true);
    EXPECT_EQ(biosDataWord(2), 0x2F8);
    EXPECT_EQ(inportb(0x2E8 + 5), 0xFF) << "nothing at COM4's address";
}

}  // namespace
}  // namespace teldo::pc::testing
