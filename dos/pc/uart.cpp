/*
 * Models a 16450 or 16550A as register accesses between timed events. The program's side enters
 * through read() and write(), which act at once; the line's side enters through receive(), which
 * only queues, and advanceTo(), which carries out shift ends, landings and time-outs in time
 * order. Received bytes pass from the wire queue through the receive buffer to readRbr(), sent
 * ones from the holding buffer through the shift register to the line. Register accesses do not
 * catch up on events themselves, so advanceTo() has to reach the present first.
 */
#include "dos/pc/uart.h"

namespace teldo::pc {

namespace {
constexpr uint8_t kCauseNone = 0x01;
constexpr uint8_t kCauseLineStatus = 0x06;
constexpr uint8_t kCauseReceived = 0x04;
constexpr uint8_t kCauseCharTimeout = 0x0C;
constexpr uint8_t kCauseThrEmpty = 0x02;
constexpr uint8_t kIirFifoBits = 0xC0;
constexpr uint8_t kFormatBits = 0x3F;
constexpr uint8_t kLineErrors = lsr::kOverrun | lsr::kParity | lsr::kFraming | lsr::kBreak;
// No modem lines are modelled: CTS, DSR and DCD stay on, nothing ever changes.
constexpr uint8_t kModemStatus = 0xB0;
constexpr int kTriggerLevels[4] = {1, 4, 8, 14};
// A 16550 reports a character time-out after four character times without FIFO activity.
constexpr int kCharTimeoutChars = 4;
}  // namespace

Uart::Uart(UartChip chip, const TimeSource& clock, InterruptLine& irq, UartLine& line)
    : chip_(chip), clock_(clock), irq_(irq), line_(line) {}

Nanos Uart::byteTime() const {
    const uint32_t div = divisor() == 0 ? 65536u : divisor();
    const int dataBits = 5 + (lcr_ & 0x03);
    const int parityBits = (lcr_ & 0x08) ? 1 : 0;
    // Stop bits in halves: 1, or 2 (1.5 with 5-bit words).
    const int stopHalves = (lcr_ & 0x04) ? (dataBits == 5 ? 3 : 4) : 2;
    // Half bits keep 1.5 stop bits whole: 8 data bits, no parity and 1 stop give 2 * 9 + 2 = 20,
    // that is 10 bit times; 5 data bits with parity and 1.5 stops give 2 * 7 + 3 = 17.
    const int64_t halfBits = 2 * (1 + dataBits + parityBits) + stopHalves;
    return halfBits * static_cast<int64_t>(div) * 1000000000 / (2 * static_cast<int64_t>(kClockRate));
}

uint8_t Uart::pendingCause() const {
    // The tests run from highest priority to lowest, and only the first cause that is both enabled
    // and present is reported.
    if ((ier_ & 0x04) && errorLatch_ != 0) return kCauseLineStatus;
    if (ier_ & 0x01) {
        if (ctiPending_) return kCauseCharTimeout;
        if (rxCount_ >= (fifoEnabled_ ? trigger_ : 1)) return kCauseReceived;
    }
    if ((ier_ & 0x02) && thrInterrupt_) return kCauseThrEmpty;
    return kCauseNone;
}

bool Uart::interruptOutput() const {
    return (mcr_ & mcrbit::kOut2) != 0 && pendingCause() != kCauseNone;
}

void Uart::updateIrq() {
    const bool level = interruptOutput();
    // Only changes are passed on, because the Pic latches a request at every high call. While one
    // cause after another holds the output high there is no new edge, so a handler must clear them
    // all before it can be interrupted again.
    if (level != irqLevel_) {
        irqLevel_ = level;
        irq_.setLevel(level);
    }
}

uint8_t Uart::read(int offset) {
    uint8_t value = 0xFF;
    const bool dlab = (lcr_ & lcrbit::kDlab) != 0;
    switch (offset & 7) {
    case reg::kData: value = dlab ? dll_ : readRbr(); break;
    case reg::kIer: value = dlab ? dlm_ : ier_; break;
    case reg::kIir: {
        const uint8_t cause = pendingCause();
        // If a receive cause outranks it, the transmit interrupt is not the one reported and stays
        // pending for a later read.
        if (cause == kCauseThrEmpty) thrInterrupt_ = false;  // reading it is the acknowledge
        value = static_cast<uint8_t>(cause | (fifoEnabled_ ? kIirFifoBits : 0));
        break;
    }
    case reg::kLcr: value = lcr_; break;
    case reg::kMcr: value = mcr_; break;
    case reg::kLsr: value = readLsr(); break;
    case reg::kMsr: value = kModemStatus; break;
    case reg::kScratch: value = scratch_; break;
    }
    updateIrq();
    return value;
}

void Uart::write(int offset, uint8_t value) {
    const bool dlab = (lcr_ & lcrbit::kDlab) != 0;
    switch (offset & 7) {
    case reg::kData:
        if (dlab) {
            dll_ = value;
            // The divisor arrives in two halves and the line is told after each, so in between it
            // sees one new half with one old.
            formatChanged();
        } else {
            writeThr(value);
        }
        break;
    case reg::kIer:
        if (dlab) {
            dlm_ = value;
            formatChanged();
        } else {
            const bool thrEnabling = (value & 0x02) && !(ier_ & 0x02);
            ier_ = value & 0x0F;
            // Turning the enable on while the holding side is empty raises the interrupt at once,
            // which lets a driver start sending from its handler.
            if (thrEnabling && txCount_ == 0) thrInterrupt_ = true;
        }
        break;
    case reg::kFcr: writeFcr(value); break;
    case reg::kLcr: {
        const uint8_t old = lcr_;
        lcr_ = value;
        if ((old ^ value) & lcrbit::kBreak) line_.setBreak((value & lcrbit::kBreak) != 0);
        // Switching only the divisor latch bit leaves these six bits alone and does not disturb
        // the line.
        if ((old ^ value) & kFormatBits) formatChanged();
        break;
    }
    case reg::kMcr: {
        const uint8_t old = mcr_;
        mcr_ = value & 0x1F;
        if ((old ^ mcr_) & (mcrbit::kDtr | mcrbit::kRts))
            line_.setModemControl((mcr_ & mcrbit::kDtr) != 0, (mcr_ & mcrbit::kRts) != 0);
        break;
    }
    case reg::kScratch: scratch_ = value; break;
    default: break;  // LSR and MSR are read-only
    }
    updateIrq();
}

void Uart::formatChanged() { line_.setFormat(divisor(), lcr_ & kFormatBits); }

uint8_t Uart::readLsr() {
    uint8_t value = errorLatch_;
    if (rxCount_ > 0) value |= lsr::kDataReady;
    if (txCount_ == 0) value |= lsr::kThrEmpty;
    if (txCount_ == 0 && !shifting_) value |= lsr::kTxEmpty;
    if (fifoEnabled_) {
        for (int i = 0; i < rxCount_; ++i) {
            if (rx_[(rxHead_ + i) % kFifoSize].errors & kLineErrors) value |= lsr::kFifoError;
        }
    }
    // Reading clears the latched errors, which also withdraws the line status interrupt when
    // read() updates the output.
    errorLatch_ = 0;
    return value;
}

uint8_t Uart::readRbr() {
    if (rxCount_ == 0) return lastRbr_;
    lastRbr_ = rx_[rxHead_].byte;
    rx_[rxHead_].errors = 0;
    rxHead_ = (rxHead_ + 1) % kFifoSize;
    --rxCount_;
    // Errors travel with their byte and are latched when it becomes the next to be read, so the
    // status register describes the byte at the head.
    if (rxCount_ > 0) errorLatch_ |= rx_[rxHead_].errors;
    ctiPending_ = false;
    rxActivity_ = clock_.now();
    return lastRbr_;
}

void Uart::writeThr(uint8_t value) {
    if (txCount_ < holdCapacity()) {
        tx_[(txHead_ + txCount_) % kFifoSize] = value;
        ++txCount_;
    } else if (!fifoEnabled_) {
        tx_[txHead_] = value;  // a 16450's holding register is simply overwritten
    }
    // Cleared before the load below, which sets it again when an idle shifter takes the byte and
    // leaves the holding side empty. With a full FIFO the new byte is dropped.
    thrInterrupt_ = false;
    if (!shifting_) loadShiftRegister(clock_.now());
}

void Uart::writeFcr(uint8_t value) {
    if (chip_ == UartChip::Ns16450) return;  // no FIFO control register
    const bool enable = (value & 0x01) != 0;
    if (enable != fifoEnabled_) {
        clearRx();
        clearTx();
        fifoEnabled_ = enable;
    }
    if (!enable) return;
    if (value & 0x02) clearRx();
    if (value & 0x04) clearTx();
    // The top two bits choose the level: 0x81 gives index 2, so 8 bytes.
    trigger_ = kTriggerLevels[value >> 6];
}

void Uart::clearRx() {
    rxHead_ = 0;
    rxCount_ = 0;
    ctiPending_ = false;
}

// The byte already in the shift register is not touched and still finishes.
void Uart::clearTx() {
    if (txCount_ > 0) thrInterrupt_ = true;  // the holding side just became empty
    txHead_ = 0;
    txCount_ = 0;
}

void Uart::loadShiftRegister(Nanos at) {
    shiftByte_ = tx_[txHead_];
    txHead_ = (txHead_ + 1) % kFifoSize;
    --txCount_;
    shifting_ = true;
    // Fixed here, so a format change during the byte affects only the next one sent.
    shiftDone_ = at + byteTime();
    if (txCount_ == 0) thrInterrupt_ = true;
    line_.transmit(shiftByte_);  // its start bit leaves now
}

void Uart::finishShift() {
    shifting_ = false;
    // The next byte starts at the exact end of the last, not at the time of the catch-up, so bytes
    // run back to back without drift.
    if (txCount_ > 0) loadShiftRegister(shiftDone_);
}

bool Uart::receive(uint8_t byte, uint8_t errors, Nanos at) {
    if (wireCount_ == kWireCapacity) return false;
    wire_[(wireHead_ + wireCount_) % kWireCapacity] = WireEntry{byte, errors, at};
    ++wireCount_;
    return true;
}

Nanos Uart::nextLanding() const {
    if (wireCount_ == 0) return kNever;
    // Bytes land at least one byte time apart, however bunched they were queued. With a byte time
    // of 100 and the last landing at 1000, a byte stamped 1040 lands at 1100 and one stamped 1500
    // at 1500.
    const Nanos paced = lastLanding_ + byteTime();
    const Nanos at = wire_[wireHead_].at;
    return at > paced ? at : paced;
}

Nanos Uart::ctiDeadline() const {
    // A time-out already pending has no deadline; otherwise advanceTo() would find the same one
    // for ever.
    if (!fifoEnabled_ || rxCount_ == 0 || ctiPending_) return kNever;
    return rxActivity_ + kCharTimeoutChars * byteTime();
}

void Uart::landByte(Nanos now) {
    const WireEntry entry = wire_[wireHead_];
    wireHead_ = (wireHead_ + 1) % kWireCapacity;
    --wireCount_;
    lastLanding_ = now;
    rxActivity_ = now;
    ctiPending_ = false;
    const uint8_t errors = entry.errors & kLineErrors;
    // On overrun a full FIFO keeps its bytes and loses the new one.
    if (rxCount_ == holdCapacity()) {
        errorLatch_ |= lsr::kOverrun;
        if (!fifoEnabled_) {  // a 16450 overwrites its receive buffer
            rx_[rxHead_] = RxEntry{entry.byte, errors};
            errorLatch_ |= errors;
        }
        return;
    }
    rx_[(rxHead_ + rxCount_) % kFifoSize] = RxEntry{entry.byte, errors};
    ++rxCount_;
    // Behind other bytes, the errors wait in the entry until readRbr() brings it to the head.
    if (rxCount_ == 1) errorLatch_ |= errors;
}

Nanos Uart::nextEvent() const {
    Nanos next = shifting_ ? shiftDone_ : kNever;
    const Nanos landing = nextLanding();
    if (landing < next) next = landing;
    const Nanos cti = ctiDeadline();
    if (cti < next) next = cti;
    return next;
}

void Uart::advanceTo(Nanos t) {
    for (;;) {
        const Nanos next = nextEvent();
        if (next > t) break;
        // At equal times a shift end goes first, then a landing, then the time-out. A landing
        // restarts the time-out count, so a byte arriving exactly at the deadline prevents it.
        if (shifting_ && shiftDone_ == next) {
            finishShift();
        } else if (nextLanding() == next) {
            landByte(next);
        } else {
            ctiPending_ = true;
        }
        // Updated after each event, not once at the end, so the output follows every step of the
        // catch-up.
        updateIrq();
    }
}

}  // namespace teldo::pc
