// A 16550A (or FIFO-less 16450) register model, kept apart from its line side. The line
// side gets transmitted bytes, format and modem-control changes, and hands received bytes
// back with their line errors. Time comes from a TimeSource, the interrupt output goes to an
// InterruptLine, so the model runs the same on a host tty, a scripted line or a test bench.
#pragma once
#include <stdint.h>

#include "dos/pc/clock.h"

namespace teldo::pc {

// Register offsets from the base and bits the model and its tests name.
namespace reg {
constexpr int kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6,
              kScratch = 7;
}
namespace lsr {
constexpr uint8_t kDataReady = 0x01, kOverrun = 0x02, kParity = 0x04, kFraming = 0x08,
                  kBreak = 0x10, kThrEmpty = 0x20, kTxEmpty = 0x40, kFifoError = 0x80;
}
namespace lcrbit {
constexpr uint8_t kBreak = 0x40, kDlab = 0x80;
}
namespace mcrbit {
constexpr uint8_t kDtr = 0x01, kRts = 0x02, kOut2 = 0x08;
}

class InterruptLine {
public:
    virtual void setLevel(bool high) = 0;
protected:
    ~InterruptLine() = default;
};

// The UART's view of its line.
class UartLine {
public:
    // The byte's start bit leaves now; it is on the wire for one byte time.
    virtual void transmit(uint8_t byte) = 0;
    // divisor of 115200 and LCR bits 0-5 (word length, stop bits, parity).
    virtual void setFormat(uint16_t divisor, uint8_t format) = 0;
    virtual void setBreak(bool on) = 0;
    virtual void setModemControl(bool dtr, bool rts) = 0;
protected:
    ~UartLine() = default;
};

enum class UartChip : uint8_t { Ns16550A, Ns16450 };

class Uart {
public:
    static constexpr int kFifoSize = 16;
    static constexpr int kWireCapacity = 4096;  // bytes arrived but not yet clocked in
    static constexpr uint32_t kClockRate = 115200;

    Uart(UartChip chip, const TimeSource& clock, InterruptLine& irq, UartLine& line);

    uint8_t read(int offset);
    void write(int offset, uint8_t value);

    // Line side: a byte whose last bit arrived at `at`, with its LSR error bits (parity,
    // framing, break). It enters the receiver no sooner than one byte time after the one
    // before. false when the wire queue is full (the byte is lost).
    bool receive(uint8_t byte, uint8_t errors, Nanos at);
    int wireRoom() const { return kWireCapacity - wireCount_; }

    Nanos nextEvent() const;
    void advanceTo(Nanos t);

    // Time of one character at the programmed rate and format.
    Nanos byteTime() const;

    // Inspection for tests: no side effects.
    UartChip chip() const { return chip_; }
    uint16_t divisor() const { return static_cast<uint16_t>(dlm_ << 8 | dll_); }
    uint8_t lcr() const { return lcr_; }
    uint8_t ier() const { return ier_; }
    uint8_t mcr() const { return mcr_; }
    bool fifoEnabled() const { return fifoEnabled_; }
    int rxCount() const { return rxCount_; }
    bool interruptOutput() const;

private:
    struct RxEntry {
        uint8_t byte;
        uint8_t errors;
    };
    struct WireEntry {
        uint8_t byte;
        uint8_t errors;
        Nanos at;
    };

    int holdCapacity() const { return fifoEnabled_ ? kFifoSize : 1; }
    uint8_t pendingCause() const;  // IIR bits 0-3
    uint8_t readLsr();
    uint8_t readRbr();
    void writeThr(uint8_t value);
    void writeFcr(uint8_t value);
    void clearRx();
    void clearTx();
    void loadShiftRegister(Nanos at);
    void finishShift();
    void landByte(Nanos now);
    Nanos nextLanding() const;
    Nanos ctiDeadline() const;
    void formatChanged();
    void updateIrq();

    UartChip chip_;
    const TimeSource& clock_;
    InterruptLine& irq_;
    UartLine& line_;

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, dll_ = 0, dlm_ = 0, scratch_ = 0;
    bool fifoEnabled_ = false;
    int trigger_ = 1;

    RxEntry rx_[kFifoSize] = {};
    int rxHead_ = 0, rxCount_ = 0;
    uint8_t lastRbr_ = 0;
    uint8_t errorLatch_ = 0;  // OE, PE, FE, BI until LSR is read
    bool ctiPending_ = false;
    Nanos rxActivity_ = 0;    // last byte in or out of the receiver
    Nanos lastLanding_ = -kNever;

    uint8_t tx_[kFifoSize] = {};
    int txHead_ = 0, txCount_ = 0;
    bool shifting_ = false;
    uint8_t shiftByte_ = 0;
    Nanos shiftDone_ = 0;
    bool thrInterrupt_ = false;

    WireEntry wire_[kWireCapacity] = {};
    int wireHead_ = 0, wireCount_ = 0;

    bool irqLevel_ = false;
};

}  // namespace teldo::pc
