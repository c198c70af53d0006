// COMM, the UART and timer driver, on a virtual PC with a scripted line.
#include <gtest/gtest.h>

#include <vector>

#include "link/protocol.h"
#include "tests/dos/vpc_fixture.h"

namespace teldo::pc::testing {
namespace {

constexpr Nanos kByte38400 = 260416;  // 10 bits at 38400 baud

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

void arriveAll(ScriptedLine& line, Nanos at, const std::vector<uint8_t>& data) {
    line.arrive(at, data.data(), static_cast<int>(data.size()), kByte38400);
}

TEST(CommOpen, RefusedPortsChangeNothing) {
    // Port 3 is no COM port; COM2 has no device here, so its BIOS word is 0.
    for (int port : {3, 0, 2}) {
        VirtualBench bench;
        const it_type timer = bench.pc->getvect(8);
        const it_type irq4 = bench.pc->getvect(0x0C);
        const it_type irq3 = bench.pc->getvect(0x0B);
        EXPECT_EQ(initSerial(port, 38400, 0), 1) << port;
        EXPECT_EQ(commState().portbase, 0) << port;
        EXPECT_EQ(bench.pc->getvect(8), timer);
        EXPECT_EQ(bench.pc->getvect(0x0C), irq4);
        EXPECT_EQ(bench.pc->getvect(0x0B), irq3);
        EXPECT_EQ(bench.pc->picMask(), VirtualPc::kBootMask);
        EXPECT_EQ(bench.pc->uart(1)->ier(), 0);
        EXPECT_EQ(bench.pc->uart(1)->mcr(), 0);
        closeSerial();  // nothing to undo
        EXPECT_EQ(bench.pc->uart(1)->divisor(), 12);
        EXPECT_EQ(bench.pc->getvect(8), timer);
    }
}

TEST(CommOpen, RateTableAndUnknownRates) {
    struct Case {
        uint32_t baud;
        uint16_t divisor;
    };
    const Case cases[] = {{2400, 48}, {4800, 24}, {9600, 12}, {19200, 6}, {38400, 3},
                          {57600, 2}, {115200, 1}, {14400, 12}, {76800, 12}, {0, 12}};
    for (const Case& c : cases) {
        VirtualBench bench;
        ASSERT_EQ(initSerial(1, c.baud, 0), 0);
        const Uart& uart = *bench.pc->uart(1);
        EXPECT_EQ(uart.divisor(), c.divisor) << c.baud;
        EXPECT_EQ(bench.line1.divisor(), c.divisor) << c.baud;
        EXPECT_EQ(uart.lcr(), 0x03);
        EXPECT_EQ(uart.ier(), 0x03);
        EXPECT_EQ(uart.mcr(), 0x0B);
        EXPECT_TRUE(bench.line1.dtr() && bench.line1.rts());
        EXPECT_EQ(bench.pc->picMask(), VirtualPc::kBootMask & 0xEF);  // IRQ 4 open
    }
}

TEST(CommOpen, FifosOnlyWhereTheChipHasThem) {
    {
        VirtualBench bench(UartChip::Ns16550A);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        EXPECT_TRUE(bench.pc->uart(1)->fifoEnabled());
        EXPECT_EQ(commState().noSerFifo, 0);
    }
    {
        VirtualBench bench(UartChip::Ns16450);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        EXPECT_FALSE(bench.pc->uart(1)->fifoEnabled());
        EXPECT_EQ(commState().noSerFifo, 1);
    }
}

// The handshake both ways, on either chip: the request leaves paced at the line rate, the
// answer is the next four bytes.
TEST(CommFrames, HandshakeExchangeOnBothChips) {
    for (UartChip chip : {UartChip::Ns16550A, UartChip::Ns16450}) {
        VirtualBench bench(chip);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        bench.line1.setResponder([](ScriptedLine& line, uint8_t, Nanos at) {
            if (line.sent().size() == kHandshakeLength)
                line.arrive(at + 2 * kByte38400, kHandshakeAnswer, kHandshakeLength, kByte38400);
        });
        const Nanos start = bench.now();
        ASSERT_EQ(put_block(kHandshakeRequest, kHandshakeLength), 0);
        uint8_t answer[kHandshakeLength] = {};
        ASSERT_EQ(get_block(answer, kHandshakeLength, 500), 0);
        EXPECT_EQ(bench.line1.sentBytes(), std::vector<uint8_t>(4, kHandshakeRequestByte));
        for (uint8_t b : answer) EXPECT_EQ(b, kHandshakeAnswerByte);
        const auto& sent = bench.line1.sent();
        for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].at - sent[i - 1].at, kByte38400);
        // Four bytes out, four back: well under the 500 ms limit, and not before the wire allows.
        EXPECT_GE(bench.now() - start, 8 * kByte38400);
        EXPECT_LT(bench.now() - start, 20 * kMs);
        EXPECT_EQ(bench.pc->picInService(), 0) << "every interrupt got its end of interrupt";
    }
}

// The byte that completes a reply may be served while get_block is between its look at
// imsg and its wait: in the ftime of its time-out check, on a machine slow enough that the
// handler of one byte outlasts the next byte's time on the wire. The wait then returns at
// once; a wait that ignored the count would sleep to the next tick, up to 55 ms later.
TEST(CommFrames, ReplyCompletedBetweenTheCheckAndTheWaitIsTakenAtOnce) {
    constexpr Nanos kUs = 1000;
    for (Nanos ioCycle = 1 * kUs; ioCycle <= 120 * kUs; ioCycle += 5 * kUs) {
        VirtualBench bench(UartChip::Ns16550A, false, ioCycle);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        const std::vector<uint8_t> reply = bytes({0xAA, 0x55, 0x20, 0x00, 0x00});
        const Nanos first = bench.now() + 2 * kMs;
        arriveAll(bench.line1, first, reply);
        uint8_t got[5] = {};
        ASSERT_EQ(get_block(got, 5, 500), 0) << ioCycle;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 5), reply) << ioCycle;
        EXPECT_LT(bench.now() - (first + 4 * kByte38400), 3 * kMs) << "I/O cycle " << ioCycle << " ns";
    }
}

TEST(CommFrames, NoReplyTimesOutOnTheDosClock) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    uint8_t reply[5] = {};
    const Nanos start = bench.now();
    EXPECT_EQ(get_block(reply, 5, 500), 1);
    const Nanos waited = bench.now() - start;
    // The DOS clock moves in ticks of about 55 ms: 500 ms end after the tenth.
    EXPECT_GT(waited, 500 * kMs);
    EXPECT_LT(waited, 620 * kMs);
}

// Bytes that come after a reply was taken and before the next wait (a late echo, noise) are
// no reply: the next wait discards them, whether they would complete a frame (one byte
// does: the last frame left nothing to expect) or only begin one.
TEST(CommFrames, StrayBytesBeforeAWaitNeverFormItsReply) {
    for (int stray : {1, 4, 7}) {
        for (UartChip chip : {UartChip::Ns16550A, UartChip::Ns16450}) {
            VirtualBench bench(chip);
            ASSERT_EQ(initSerial(1, 38400, 0), 0);
            const std::vector<uint8_t> first = bytes({0xAA, 0x55, 0x20, 0x00, 0x00});
            const std::vector<uint8_t> second = bytes({0xAA, 0x55, 0x20, 0x80, 0x00});
            arriveAll(bench.line1, bench.now() + kMs, first);
            uint8_t reply[5] = {};
            ASSERT_EQ(get_block(reply, 5, 500), 0);
            EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), first);
            const std::vector<uint8_t> noise(static_cast<size_t>(stray), 0x77);
            arriveAll(bench.line1, bench.now() + kMs, noise);
            bench.run(10);
            arriveAll(bench.line1, bench.now() + 5 * kMs, second);
            ASSERT_EQ(get_block(reply, 5, 500), 0) << stray;
            EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), second) << stray << " stray bytes";
        }
    }
}

// A reply that comes while another lies untaken loses its bytes; the waiting one is
// delivered unchanged.
TEST(CommFrames, ByteArrivingWhileAFrameWaitsIsDropped) {
    VirtualBench bench(UartChip::Ns16550A);
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    const std::vector<uint8_t> first = bytes({0xAA, 0x55, 0x20, 0x00, 0x00});
    std::vector<uint8_t> both = first;
    both.push_back(0x77);
    // All six at once: the FIFO holds them, the handler takes them in one interrupt.
    bench.line1.arrive(bench.now() + kMs, both.data(), static_cast<int>(both.size()), 0);
    uint8_t reply[5] = {};
    ASSERT_EQ(get_block(reply, 5, 500), 0);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), first);
}

// A reply that pauses after two bytes for longer than 3 x divisor + 1 ticks starts again,
// and then needs all five bytes: what came before the gap never completes it.
TEST(CommFrames, GapRestartsTheFrameAtFullLength) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    uint8_t reply[5] = {};
    const std::vector<uint8_t> earlier = bytes({0xAA, 0x55, 0x11, 0x22, 0x33});
    arriveAll(bench.line1, bench.now() + kMs, earlier);
    ASSERT_EQ(get_block(reply, 5, 500), 0);

    const Nanos t0 = bench.now() + kMs;
    bench.line1.arrive(t0, 0xAA);
    bench.line1.arrive(t0 + kByte38400, 0x55);
    // 10 ticks of silence (the limit at divisor 3 is 9 + 1), then a whole reply.
    const Nanos t1 = t0 + 12 * 55 * kMs;
    const std::vector<uint8_t> fresh = bytes({0xAA, 0x55, 0x20, 0x00, 0x00});
    arriveAll(bench.line1, t1, fresh);
    ASSERT_EQ(get_block(reply, 5, 2000), 0);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), fresh);
    EXPECT_GE(bench.now(), t1 + 4 * kByte38400);
}

TEST(CommFrames, ShortPauseKeepsTheFrame) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    const Nanos t0 = bench.now() + kMs;
    bench.line1.arrive(t0, 0xAA);
    bench.line1.arrive(t0 + kByte38400, 0x55);
    // 6 ticks: inside the 9-tick limit.
    arriveAll(bench.line1, t0 + 6 * 55 * kMs, bytes({0x20, 0x00, 0x00}));
    uint8_t reply[5] = {};
    ASSERT_EQ(get_block(reply, 5, 2000), 0);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), bytes({0xAA, 0x55, 0x20, 0x00, 0x00}));
}

TEST(CommLineErrors, ErrorDuringAReplyEndsTheWaitEarly) {
    for (uint8_t error : {lsr::kParity, lsr::kFraming}) {
        VirtualBench bench;
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        const Nanos t0 = bench.now() + kMs;
        bench.line1.arrive(t0, 0xAA);
        bench.line1.arrive(t0 + kByte38400, 0x55, error);
        uint8_t reply[5] = {};
        EXPECT_EQ(get_block(reply, 5, 500), 1);
        EXPECT_LT(bench.now() - t0, 100 * kMs) << "well before the time-out";
        EXPECT_EQ(commState().ierr, 0);
        EXPECT_EQ(commState().ipoi, 0);
        // The port was re-programmed and goes on working.
        arriveAll(bench.line1, bench.now() + kMs, bytes({1, 2, 3, 4, 5}));
        ASSERT_EQ(get_block(reply, 5, 500), 0);
        EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), bytes({1, 2, 3, 4, 5}));
    }
}

// The driver's error mask leaves out the break bit, but a 16550 also flags a break in its
// FIFO error bit, which the mask does include.
TEST(CommLineErrors, BreakCountsOnlyThroughTheFifoErrorBit) {
    for (UartChip chip : {UartChip::Ns16450, UartChip::Ns16550A}) {
        VirtualBench bench(chip);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        bench.line1.arrive(bench.now() + kMs, 0x00, lsr::kBreak);
        uint8_t b = 0xEE;
        const int result = get_block(&b, 1, 500);
        if (chip == UartChip::Ns16450) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(b, 0x00);
        } else {
            EXPECT_EQ(result, 1);
        }
    }
}

TEST(CommLineErrors, ErrorWhileIdleFailsTheNextWaitAtOnce) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    bench.line1.arrive(bench.now() + kMs, 0x42, lsr::kFraming);
    bench.run(20);
    EXPECT_EQ(commState().ierr, 1);
    const Nanos start = bench.now();
    uint8_t reply[5] = {};
    EXPECT_EQ(get_block(reply, 5, 500), 1);
    EXPECT_LT(bench.now() - start, kMs) << "at its first poll";
    EXPECT_EQ(commState().ierr, 0);
}

// A frame completed after a line error clears the error, so the next wait is not failed by
// it; the frame itself came before that wait and is discarded.
TEST(CommLineErrors, FrameAfterAnErrorClearsItBeforeTheNextWait) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    uint8_t reply[5] = {};
    ASSERT_EQ(get_block(reply, 5, 0), 1);  // arm five-byte frames
    bench.line1.arrive(bench.now() + kMs, 0x42, lsr::kFraming);
    arriveAll(bench.line1, bench.now() + 5 * kMs, bytes({9, 8, 7, 6, 5}));
    bench.run(20);
    EXPECT_EQ(commState().ierr, 0);
    arriveAll(bench.line1, bench.now() + 5 * kMs, bytes({1, 2, 3, 4, 5}));
    ASSERT_EQ(get_block(reply, 5, 500), 0);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), bytes({1, 2, 3, 4, 5}));
}

// The second frame waits until the first has been handed to the UART (about 35 ms at
// 38400), then follows it on the wire without a gap and in order.
TEST(CommFrames, PutBlockRightAfterAPageWrite) {
    for (UartChip chip : {UartChip::Ns16550A, UartChip::Ns16450}) {
        VirtualBench bench(chip);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        uint8_t page[kFramePageSize];
        for (int i = 0; i < kFramePageSize; ++i) page[i] = static_cast<uint8_t>(i * 7);
        uint8_t frame[kPageWriteLength];
        ASSERT_EQ(buildPageWrite(frame, 64, page), kPageWriteLength);
        const Nanos start = bench.now();
        ASSERT_EQ(put_block(frame, kPageWriteLength), 0);
        ASSERT_EQ(put_block(kHandshakeRequest, kHandshakeLength), 0);
        const Nanos waited = bench.now() - start;
        EXPECT_GT(waited, 30 * kMs);
        EXPECT_LT(waited, 40 * kMs);
        bench.run(10);
        std::vector<uint8_t> expected(frame, frame + kPageWriteLength);
        expected.insert(expected.end(), kHandshakeRequest, kHandshakeRequest + kHandshakeLength);
        EXPECT_EQ(bench.line1.sentBytes(), expected);
        const auto& sent = bench.line1.sent();
        for (size_t i = 1; i < sent.size(); ++i)
            ASSERT_EQ(sent[i].at - sent[i - 1].at, kByte38400) << "gap before byte " << i;
    }
}

// A "reply" that comes while the page frame is still going out (a hostile or confused
// target answering a frame it cannot have heard yet) is dropped, wherever it falls in the
// frame's 34.6 ms; the reply that comes once the frame is out is the one taken.
TEST(CommFrames, BytesWhileTheFrameGoesOutAnswerNothing) {
    for (UartChip chip : {UartChip::Ns16550A, UartChip::Ns16450}) {
        for (Nanos early : {Nanos{0}, 3 * kMs, 10 * kMs, 20 * kMs, 33 * kMs}) {
            SCOPED_TRACE(early);
            VirtualBench bench(chip);
            ASSERT_EQ(initSerial(1, 38400, 0), 0);
            uint8_t page[kFramePageSize] = {};
            uint8_t frame[kPageWriteLength];
            ASSERT_EQ(buildPageWrite(frame, 65, page), kPageWriteLength);
            const Nanos start = bench.now();
            const std::vector<uint8_t> forged = bytes({0xAA, 0x55, 0x20, 0x80, 0x00});
            const std::vector<uint8_t> real = bytes({0xAA, 0x55, 0x20, 0x80, 0x01});
            arriveAll(bench.line1, start + early, forged);
            arriveAll(bench.line1, start + (kPageWriteLength + 2) * kByte38400, real);
            ASSERT_EQ(put_block(frame, kPageWriteLength), 0);
            uint8_t reply[5] = {};
            ASSERT_EQ(get_block(reply, 5, 500), 0);
            EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), real);
        }
    }
}

// Interrupt latency: causes that pile up while interrupts are held off reach com_int as one
// edge of the 8259, so one entry must serve every one of them; a handler that served one
// cause and sent the end of interrupt would leave the UART's line high with no new edge,
// and the port would go dead. On the FIFO-less 16450 a second byte is an overrun, which
// the driver reports as a line error and recovers from.
TEST(CommLatency, CausesPendingTogetherAreAllServedInOneInterrupt) {
    struct Case {
        const char* name;
        UartChip chip;
        int received;       // bytes that arrive while interrupts are off
        bool transmitting;  // a frame is going out meanwhile (its THRE cause pends too)
        bool overrun;
    };
    const Case cases[] = {
        {"16550, 2 bytes", UartChip::Ns16550A, 2, false, false},
        {"16550, 5 bytes", UartChip::Ns16550A, 5, false, false},
        {"16550, 16 bytes", UartChip::Ns16550A, 16, false, false},
        {"16550, byte and THRE", UartChip::Ns16550A, 1, true, false},
        {"16450, byte and THRE", UartChip::Ns16450, 1, true, false},
        {"16450, 2 bytes", UartChip::Ns16450, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualBench bench(c.chip);
        ASSERT_EQ(initSerial(1, 38400, 0), 0);
        uint8_t got[16] = {};
        const auto length = static_cast<uint16_t>(c.received);
        ASSERT_EQ(get_block(got, length, 0), 1);  // arms frames of this length
        std::vector<uint8_t> reply;
        for (int i = 0; i < c.received; ++i) reply.push_back(static_cast<uint8_t>(0xA0 + i));
        const uint8_t frame[3] = {0x11, 0x22, 0x33};
        if (c.transmitting) {
            ASSERT_EQ(put_block(frame, 3), 0);
        }

        disable();
        arriveAll(bench.line1, bench.now() + kMs, reply);
        bench.run(c.received + 5);
        enable();
        bench.run(5);

        if (c.transmitting) {
            EXPECT_EQ(bench.line1.sentBytes(), std::vector<uint8_t>(frame, frame + 3));
        }
        if (c.overrun) {
            EXPECT_EQ(get_block(got, length, 500), 1) << "an overrun is a line error";
            arriveAll(bench.line1, bench.now() + kMs, reply);  // re-programmed: it works again
            EXPECT_EQ(get_block(got, length, 500), 0);
            EXPECT_EQ(std::vector<uint8_t>(got, got + c.received), reply);
        } else if (c.transmitting) {
            // Taken from the UART in the same interrupt, and dropped: it came while our own
            // frame was still going out, so it answers nothing of ours.
            EXPECT_EQ(commState().imsg, 0);
            EXPECT_EQ(commState().ipoi, 0);
        } else {
            // The whole frame is in (a get_block now would discard it: it came before the wait).
            EXPECT_EQ(commState().imsg, 1);
            std::vector<uint8_t> in;
            for (int i = 0; i < c.received; ++i) in.push_back(static_cast<uint8_t>(commState().ibuf[i]));
            EXPECT_EQ(in, reply);
        }
        EXPECT_EQ(bench.pc->picInService(), 0);
    }
}

// A cause the handlers do not clear (here a line-status interrupt enabled behind the
// driver's back) ends the loop after 100 passes: the UART is re-programmed, which turns it
// off again, and the end of interrupt goes out. The error stays latched in LSR until the
// next byte's receive step reads it as a line error; after that, frames come through.
TEST(CommLatency, MoreThanAHundredCausesReprogramTheUart) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    const uint16_t base = commState().portbase;
    uint8_t got[5] = {};
    disable();
    outportb(static_cast<uint16_t>(base + 1), 0x07);  // IER: receive, transmit, line status
    bench.line1.arrive(bench.now() + kMs, 0x42, lsr::kFraming);
    bench.run(5);
    enable();
    EXPECT_EQ(bench.pc->uart(1)->ier(), 0x03) << "re-programmed";
    EXPECT_EQ(commState().ierr, 0) << "the line-status cause was never read as a byte";
    EXPECT_EQ(bench.pc->picInService(), 0);
    bench.line1.arrive(bench.now() + kMs, 0x00);
    EXPECT_EQ(get_block(got, 5, 500), 1);
    const std::vector<uint8_t> reply = bytes({0xAA, 0x55, 0x20, 0x00, 0x00});
    arriveAll(bench.line1, bench.now() + kMs, reply);
    ASSERT_EQ(get_block(got, 5, 500), 0);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 5), reply);
}

TEST(CommFrames, PutBlockGivesUpWhenThePreviousFrameIsStuck) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    uint8_t frame[kPageWriteLength] = {};
    ASSERT_EQ(put_block(frame, kPageWriteLength), 0);
    // The UART's interrupt line is cut (OUT2 off): the frame stops after its first bytes.
    outportb(static_cast<uint16_t>(commState().portbase + 4), 0x03);
    EXPECT_EQ(put_block(frame, 4), 1);
}

// closeSerial puts back the line format and divisor, the 8259 mask and the vectors found at
// open, and leaves IER, MCR and the FIFOs off.
TEST(CommClose, RestoresWhatItFound) {
    struct Case {
        int port;
        uint8_t lcr;
        uint16_t divisor;
        uint8_t mask;
    };
    const Case cases[] = {{1, 0x03, 12, 0xB8}, {1, 0x1A, 0x0180, 0x00}, {2, 0x07, 1, 0xFF}};
    for (const Case& c : cases) {
        VirtualBench bench(UartChip::Ns16550A, true);
        const uint16_t base = c.port == 1 ? 0x3F8 : 0x2F8;
        outportb(base + 3, 0x80);
        outportb(base + 0, static_cast<uint8_t>(c.divisor & 0xFF));
        outportb(base + 1, static_cast<uint8_t>(c.divisor >> 8));
        outportb(base + 3, c.lcr);
        outportb(0x21, c.mask);
        const it_type timer = getvect(8);
        const it_type irq3 = getvect(0x0B);
        const it_type irq4 = getvect(0x0C);

        ASSERT_EQ(initSerial(c.port, 38400, 0), 0);
        EXPECT_NE(getvect(8), timer);
        EXPECT_NE(getvect(c.port == 1 ? 0x0C : 0x0B), c.port == 1 ? irq4 : irq3);
        closeSerial();

        const Uart& uart = *bench.pc->uart(c.port);
        EXPECT_EQ(uart.divisor(), c.divisor);
        EXPECT_EQ(uart.lcr(), c.lcr);
        EXPECT_EQ(uart.ier(), 0);
        EXPECT_EQ(uart.mcr(), 0);
        EXPECT_FALSE(uart.fifoEnabled());
        const ScriptedLine& line = c.port == 1 ? bench.line1 : bench.line2;
        EXPECT_FALSE(line.dtr() || line.rts());
        EXPECT_EQ(bench.pc->picMask(), c.mask);
        EXPECT_EQ(getvect(8), timer);
        EXPECT_EQ(getvect(0x0B), irq3);
        EXPECT_EQ(getvect(0x0C), irq4);
        EXPECT_EQ(commState().portbase, 0);
    }
}

// The timer hook chains to the BIOS handler, so the DOS clock keeps running while the
// port is open.
TEST(CommTimer, ClockKeepsRunningThroughTheHook) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 38400, 0), 0);
    const uint64_t before = bench.pc->biosTicks();
    bench.run(1100);
    EXPECT_GE(bench.pc->biosTicks() - before, 19u);
    EXPECT_LE(bench.pc->biosTicks() - before, 21u);
    EXPECT_EQ(bench.pc->picInService(), 0);
}

TEST(CommPolled, SerialOutAndInWithoutInterrupts) {
    VirtualBench bench;
    ASSERT_EQ(initSerial(1, 9600, 1), 0);  // ItDis: vectors and mask stay as they were
    EXPECT_EQ(bench.pc->picMask(), VirtualPc::kBootMask);
    EXPECT_EQ(serialOut(0x5A), 0);
    bench.run(5);
    EXPECT_EQ(bench.line1.sentBytes(), bytes({0x5A}));
    bench.line1.arrive(bench.now() + kMs, 0xC3);
    EXPECT_EQ(serialIn(100), 0xC3);
    EXPECT_EQ(serialIn(100), -1);
    bench.line1.arrive(bench.now() + kMs, 0x11, lsr::kParity);
    EXPECT_EQ(serialIn(100), -1);
}

}  // namespace
}  // namespace teldo::pc::testing
