// The 16550A / 16450 register model on its own: a manual clock, a recorded interrupt line.
#include <gtest/gtest.h>

#include <vector>

#include "dos/pc/uart.h"

namespace teldo::pc {
namespace {

// Time stands still until a test changes t, so every expected moment can be given to the
// nanosecond.
struct ManualTime final : TimeSource {
    Nanos t = 0;
    Nanos now() const override { return t; }
};
struct IrqProbe final : InterruptLine {
    bool level = false;
    int rises = 0;
    void setLevel(bool high) override {
        // Compared with the old level before that is overwritten, so repeated setLevel(true) calls
        // count as one rise.
        if (high && !level) ++rises;
        level = high;
    }
};
struct LineProbe final : UartLine {
    std::vector<uint8_t> sent;
    void transmit(uint8_t byte) override { sent.push_back(byte); }
    void setFormat(uint16_t, uint8_t) override {}
    void setBreak(bool) override {}
    void setModemControl(bool, bool) override {}
};

struct UartBench {
    // Sets 8N1 at 38400 through the divisor latch: while bit 7 of LCR is set, the data and IER
    // offsets reach the low and high divisor bytes, so 3 and 0 give 115200 / 3. LCR 0x03 brings
    // the normal registers back, and MCR 0x0B raises DTR, RTS and OUT2, without which no interrupt
    // would reach the probe.
    explicit UartBench(UartChip chip = UartChip::Ns16550A) : uart(chip, time, irq, line) {
        uart.write(reg::kLcr, 0x83);
        uart.write(reg::kData, 3);  // 38400
        uart.write(reg::kIer, 0);
        uart.write(reg::kLcr, 0x03);
        uart.write(reg::kMcr, 0x0B);
    }
    // The clock moves before the model is told, so now() and the time given to advanceTo agree.
    // advance(0) still lets the model handle whatever is due at the present moment.
    void advance(Nanos by) {
        time.t += by;
        uart.advanceTo(time.t);
    }
    // These three must stay declared ahead of uart, which is built on them: members are
    // constructed in declaration order and destroyed in reverse.
    ManualTime time;
    IrqProbe irq;
    LineProbe line;
    Uart uart;
};

// 10 bits at 38400 baud take 260416.67 ns; the fraction is dropped.
constexpr Nanos kByte = 260416;

TEST(UartModel, ByteTimeFollowsDivisorAndFormat) {
    UartBench b;
    EXPECT_EQ(b.uart.byteTime(), kByte);       // 8N1: 10 bits
    b.uart.write(reg::kLcr, 0x0F);             // 8 data, parity, 2 stop: 12 bits
    EXPECT_EQ(b.uart.byteTime(), 312500);
    // One start, 5 data and 1.5 stop bits make 7.5. The high divisor byte is still 0 from the
    // bench, so the low byte alone gives 115200 / 12 = 9600.
    b.uart.write(reg::kLcr, 0x84);             // 5 data, 1.5 stop, divisor latch
    b.uart.write(reg::kData, 12);
    b.uart.write(reg::kLcr, 0x04);
    EXPECT_EQ(b.uart.byteTime(), 781250);  // 7.5 bits at 9600
}

TEST(UartModel, IirShowsFifoBitsOnlyOnA16550WithFifosOn) {
    UartBench fifo;
    EXPECT_EQ(fifo.uart.read(reg::kIir), 0x01);
    fifo.uart.write(reg::kFcr, 0x07);
    EXPECT_EQ(fifo.uart.read(reg::kIir), 0xC1);
    fifo.uart.write(reg::kFcr, 0x00);
    EXPECT_EQ(fifo.uart.read(reg::kIir), 0x01);
    UartBench old(UartChip::Ns16450);
    old.uart.write(reg::kFcr, 0x07);
    EXPECT_EQ(old.uart.read(reg::kIir), 0x01);
}

TEST(UartModel, TransmitHoldingEmptyInterruptAndPacing) {
    UartBench b;
    b.uart.write(reg::kIer, 0x02);  // enabling it with THR empty raises it
    EXPECT_TRUE(b.irq.level);
    EXPECT_EQ(b.uart.read(reg::kIir), 0x02);  // reading IIR acknowledges it
    EXPECT_FALSE(b.irq.level);
    b.uart.write(reg::kData, 0x41);  // straight into the shift register: THR empty again
    EXPECT_EQ(b.line.sent, std::vector<uint8_t>{0x41});
    EXPECT_EQ(b.uart.read(reg::kIir), 0x02);
    b.uart.write(reg::kData, 0x42);  // waits in THR
    EXPECT_EQ(b.uart.read(reg::kLsr) & (lsr::kThrEmpty | lsr::kTxEmpty), 0);
    // An absolute time, equal to one byte time because 0x41 started at 0.
    EXPECT_EQ(b.uart.nextEvent(), kByte);
    // 0x41 has left the shift register, 0x42 takes its place, and the emptied THR raises the
    // interrupt again.
    b.advance(kByte);
    EXPECT_EQ(b.line.sent, (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(b.uart.read(reg::kIir), 0x02);
    b.advance(kByte);
    EXPECT_EQ(b.uart.read(reg::kLsr) & (lsr::kThrEmpty | lsr::kTxEmpty), lsr::kThrEmpty | lsr::kTxEmpty);
}

TEST(UartModel, Out2GatesTheInterruptLine) {
    UartBench b;
    b.uart.write(reg::kMcr, 0x03);
    // The cause becomes pending here but stays off the line; setting OUT2 below raises it with no
    // new event.
    b.uart.write(reg::kIer, 0x02);
    EXPECT_FALSE(b.irq.level);
    b.uart.write(reg::kMcr, 0x0B);
    EXPECT_TRUE(b.irq.level);
}

TEST(UartModel, ReceivedBytesArePacedAtTheLineRate) {
    UartBench b;
    b.uart.write(reg::kFcr, 0x07);
    for (uint8_t v : {1, 2, 3}) ASSERT_TRUE(b.uart.receive(v, 0, 0));
    // The first queued byte is due at once, the others at kByte and 2 * kByte.
    b.advance(0);
    EXPECT_EQ(b.uart.rxCount(), 1);
    b.advance(kByte - 1);
    EXPECT_EQ(b.uart.rxCount(), 1);
    b.advance(1);
    EXPECT_EQ(b.uart.rxCount(), 2);
    b.advance(kByte);
    EXPECT_EQ(b.uart.rxCount(), 3);
}

TEST(UartModel, OverrunKeepsTheFifoAndOverwritesA16450) {
    UartBench fifo;
    fifo.uart.write(reg::kFcr, 0x07);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(fifo.uart.receive(static_cast<uint8_t>(i), 0, 0));
    // The seventeenth byte, due at 16 * kByte, finds the FIFO full and is dropped, so the oldest
    // byte, 0, is still read first.
    fifo.advance(17 * kByte);
    EXPECT_EQ(fifo.uart.rxCount(), Uart::kFifoSize);
    EXPECT_EQ(fifo.uart.read(reg::kLsr) & (lsr::kOverrun | lsr::kDataReady), lsr::kOverrun | lsr::kDataReady);
    EXPECT_EQ(fifo.uart.read(reg::kLsr) & lsr::kOverrun, 0) << "cleared by reading LSR";
    EXPECT_EQ(fifo.uart.read(reg::kData), 0);

    UartBench old(UartChip::Ns16450);
    ASSERT_TRUE(old.uart.receive(0x10, 0, 0));
    ASSERT_TRUE(old.uart.receive(0x20, 0, 0));
    old.advance(2 * kByte);
    EXPECT_EQ(old.uart.read(reg::kLsr) & lsr::kOverrun, lsr::kOverrun);
    EXPECT_EQ(old.uart.read(reg::kData), 0x20);
}

TEST(UartModel, LineErrorsBelongToTheirByte) {
    UartBench b;
    b.uart.write(reg::kFcr, 0x07);
    ASSERT_TRUE(b.uart.receive(0x01, 0, 0));
    ASSERT_TRUE(b.uart.receive(0x02, lsr::kParity, 0));
    b.advance(2 * kByte);
    // The error sits behind the first byte: only the FIFO error bit shows it yet.
    EXPECT_EQ(b.uart.read(reg::kLsr) & 0x9E, lsr::kFifoError);
    EXPECT_EQ(b.uart.read(reg::kData), 0x01);
    // Reading 0x01 moved the bad byte to the head, so its parity bit shows now. The mask 0x9E
    // leaves out data ready and the two transmitter-empty bits.
    EXPECT_EQ(b.uart.read(reg::kLsr) & 0x9E, lsr::kParity | lsr::kFifoError);
    EXPECT_EQ(b.uart.read(reg::kData), 0x02);
    EXPECT_EQ(b.uart.read(reg::kLsr) & 0x9F, 0);
}

TEST(UartModel, ReceiveCausesAndCharacterTimeout) {
    UartBench b;
    b.uart.write(reg::kFcr, 0x47);  // trigger level 4
    b.uart.write(reg::kIer, 0x01);
    ASSERT_TRUE(b.uart.receive(0x33, 0, 0));
    b.advance(0);
    EXPECT_EQ(b.uart.read(reg::kIir), 0xC1) << "below the trigger level";
    // One byte is short of the trigger level of 4, so only four character times without a new byte
    // or a read report it.
    b.advance(4 * kByte);
    EXPECT_EQ(b.uart.read(reg::kIir), 0xCC) << "character time-out";
    EXPECT_TRUE(b.irq.level);
    EXPECT_EQ(b.uart.read(reg::kData), 0x33);
    EXPECT_EQ(b.uart.read(reg::kIir), 0xC1);
    EXPECT_FALSE(b.irq.level);
    // Line status outranks received data.
    b.uart.write(reg::kFcr, 0x07);
    // With the trigger level now 1, a single bad byte causes both line status and received data.
    // Reading LSR drops the first and uncovers the second.
    b.uart.write(reg::kIer, 0x07);
    ASSERT_TRUE(b.uart.receive(0x44, lsr::kFraming, b.time.t));
    b.advance(kByte);
    EXPECT_EQ(b.uart.read(reg::kIir), 0xC6);
    (void)b.uart.read(reg::kLsr);
    EXPECT_EQ(b.uart.read(reg::kIir), 0xC4);
}

}  // namespace
}  // namespace teldo::pc
