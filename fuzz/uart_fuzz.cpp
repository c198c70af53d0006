// The virtual UART fed any sequence of register accesses, line events and time steps, as
// the machine would drive it: time only moves forward, the model is advanced to the present
// before each access, and bytes arrive no later than now. Checks the register model's own
// promises after every step.
#include <cstddef>
#include <cstdint>

#include "dos/pc/uart.h"
#include "fuzz/fuzz_check.h"

using teldo::fuzz::require;
namespace pc = teldo::pc;

namespace {

class FuzzClock final : public pc::TimeSource {
public:
    pc::Nanos now() const override { return now_; }
    void advance(pc::Nanos by) { now_ += by; }
private:
    pc::Nanos now_ = 0;
};

class Irq final : public pc::InterruptLine {
public:
    void setLevel(bool high) override {
        require(high != level, "interrupt line set to the level it already has");
        level = high;
    }
    bool level = false;
};

class Wire final : public pc::UartLine {
public:
    void transmit(uint8_t) override { ++sent; }
    void setFormat(uint16_t, uint8_t format) override { require(format < 0x40, "format bits"); }
    void setBreak(bool) override {}
    void setModemControl(bool, bool) override {}
    long sent = 0;
};

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void checkRegisters(pc::Uart& uart, const Irq& irq) {
    require(uart.rxCount() >= 0 && uart.rxCount() <= pc::Uart::kFifoSize, "receive FIFO count");
    require(uart.wireRoom() >= 0 && uart.wireRoom() <= pc::Uart::kWireCapacity, "wire room");
    require(uart.interruptOutput() == irq.level, "interrupt line differs from the output");
    require(uart.byteTime() > 0, "byte time not positive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    FuzzClock clock;
    Irq irq;
    Wire wire;
    pc::Uart uart(in.byte() & 1 ? pc::UartChip::Ns16450 : pc::UartChip::Ns16550A, clock, irq, wire);
    pc::Nanos lastArrival = 0;
    int steps = 0;
    while (!in.empty() && steps++ < 4096) {
        const uint8_t op = in.byte();
        // Time moves first, in steps from a microsecond to about 65 ms.
        clock.advance(static_cast<pc::Nanos>(op >> 4) * (static_cast<pc::Nanos>(in.byte()) + 1) * 1000 *
                      ((op & 0x08) ? 16 : 1));
        uart.advanceTo(clock.now());
        const pc::Nanos next = uart.nextEvent();
        require(next > clock.now(), "an event due now was left after advancing to now");
        switch (op & 0x07) {
        case 0:
        case 1: {
            const int offset = in.byte() & 7;
            if (offset == pc::reg::kIir && (uart.lcr() & 0x80) == 0) {
                const uint8_t iir = uart.read(offset);
                const uint8_t cause = iir & 0x0F;
                require(cause == 1 || cause == 0 || cause == 2 || cause == 4 || cause == 6 ||
                            cause == 0x0C,
                        "IIR names no known cause");
            } else if (offset == pc::reg::kLsr) {
                const uint8_t value = uart.read(offset);
                if (value & pc::lsr::kTxEmpty) require(value & pc::lsr::kThrEmpty, "TEMT without THRE");
            } else {
                uart.read(offset);
            }
            break;
        }
        case 2:
        case 3: {
            const int offset = in.byte() & 7;
            uart.write(offset, in.byte());
            break;
        }
        case 4:
        case 5: {
            // A byte that finished arriving a little before now, never before the last one.
            const pc::Nanos back = static_cast<pc::Nanos>(in.byte()) * 1000;
            pc::Nanos at = clock.now() - back;
            if (at < lastArrival) at = lastArrival;
            lastArrival = at;
            const uint8_t value = in.byte();
            const uint8_t errors = in.byte() & (pc::lsr::kParity | pc::lsr::kFraming | pc::lsr::kBreak);
            const int room = uart.wireRoom();
            const bool taken = uart.receive(value, errors, at);
            require(taken == (room > 0), "a byte refused with room, or taken without");
            break;
        }
        case 6:
            // Jump to the model's next event, as the machine's wait does.
            if (next != pc::kNever && next - clock.now() < 1000000000) {
                clock.advance(next - clock.now());
                uart.advanceTo(clock.now());
            }
            break;
        default:
            break;
        }
        checkRegisters(uart, irq);
    }
    return 0;
}
