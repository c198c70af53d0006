#include "dos/pc/machine.h"
#include "link/monotonic_clock.h"


namespace teldo::pc {

namespace {

VirtualPc* currentPc = nullptr;

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr int kTimerVector = 8;
constexpr int kFirstIrqVector = 8;

}  // namespace

VirtualPc::VirtualPc(Clock& clock, int64_t epochMs) : clock_(clock), timer_(epochMs) {
    for (it_type& v : vectors_) v = &iretHandler;
    for (int irq = 0; irq < 8; ++irq) vectors_[kFirstIrqVector + irq] = &biosIrqHandler;
    vectors_[kTimerVector] = &biosTimerHandler;
    for (int i = 0; i < kComPorts; ++i) coms_[i].irq.bind(this, kComIrq[i]);
    simNow_ = clock_.now();
}

VirtualPc::~VirtualPc() {
    flushLines();
    if (currentPc == this) currentPc = nullptr;
}

VirtualPc* VirtualPc::current() { return currentPc; }
void VirtualPc::makeCurrent() { currentPc = this; }
void VirtualPc::release() {
    if (currentPc == this) currentPc = nullptr;
}

void VirtualPc::attachCom(int n, Line& line, UartChip chip) {
    Com& com = coms_[n - 1];
    com.probed = true;
    com.line = &line;
    uarts_[n - 1] = std::make_unique<Uart>(chip, *this, com.irq, line);
    com.uart = uarts_[n - 1].get();
    // What the BIOS leaves after its start-up: 9600 baud, 8N1, modem lines off.
    com.uart->write(reg::kLcr, 0x83);
    com.uart->write(reg::kData, 12);
    com.uart->write(reg::kIer, 0);
    com.uart->write(reg::kLcr, 0x03);
}

void VirtualPc::ensureCom(int n) {
    Com& com = coms_[n - 1];
    if (com.probed) return;
    com.probed = true;
    if (provider_ == nullptr) return;
    UartChip chip = UartChip::Ns16550A;
    if (Line* line = provider_->openCom(n, chip)) attachCom(n, *line, chip);
}

VirtualPc::Com* VirtualPc::comAt(uint16_t port) {
    for (int i = 0; i < kComPorts; ++i) {
        if ((port & ~7u) == kComBase[i]) {
            ensureCom(i + 1);
            return coms_[i].uart != nullptr ? &coms_[i] : nullptr;
        }
    }
    return nullptr;
}

VirtualPc::Due VirtualPc::nextDue(int leadBytes) const {
    Due next{timer_.nextTick(), timer_.nextTick()};
    for (const Com& com : coms_) {
        if (com.uart == nullptr) continue;
        const Nanos at = com.uart->nextEvent();
        Nanos wake = at;
        // Pure transmit work may run ahead of the clock: its bytes reach the host early and
        // the far end paces them; receive, time-outs and ticks keep their time.
        if (leadBytes > 0 && at != kNever && com.uart->rxCount() == 0 &&
            com.uart->wireRoom() == Uart::kWireCapacity)
            wake -= leadBytes * com.uart->byteTime();
        if (wake < next.wake) next = Due{wake, at};
        const Nanos arrival = com.line->nextArrival();
        if (arrival < next.wake) next = Due{arrival, arrival};
    }
    return next;
}

void VirtualPc::runEventsAt(Nanos t) {
    simNow_ = t;
    if (timer_.tickDue(t)) pic_.setLevel(0, true);  // the timer's rising edge
    for (Com& com : coms_) {
        if (com.uart == nullptr) continue;
        com.line->deliverDue(t, *com.uart);
        com.uart->advanceTo(t);
    }
}

void VirtualPc::sync() {
    if (handlerDepth_ > 0) return;  // handlers take no time
    const int leadBytes = clock_.transmitLeadBytes();
    const Nanos target = clock_.now();
    bool flushed = false;
    for (;;) {
        const Due next = nextDue(leadBytes);
        if (next.wake > target) break;
        // What is on the wire by now leaves before the machine runs ahead of the clock: the
        // far end paces from when it gets the first byte.
        if (!flushed && next.at > target) {
            flushLines();
            flushed = true;
        }
        runEventsAt(next.at > simNow_ ? next.at : simNow_);
        deliver();
    }
    if (target > simNow_) simNow_ = target;
}

void VirtualPc::flushLines() {
    for (Com& com : coms_) {
        if (com.line != nullptr) com.line->flush();
    }
}

void VirtualPc::deliver() {
    while (if_) {
        const int irq = pic_.pending();
        if (irq < 0) return;
        pic_.acknowledge(irq);
        runHandler(vectors_[kFirstIrqVector + irq]);
    }
}

void VirtualPc::runHandler(it_type handler) {
    const bool saved = if_;
    if_ = false;  // the processor clears IF on the way in, IRET restores the flags
    ++handlerDepth_;
    ++served_;
    handler();
    --handlerDepth_;
    if_ = saved;
}

uint8_t VirtualPc::inportb(uint16_t port) {
    clock_.chargeIo();
    sync();
    uint8_t value = 0xFF;  // nothing on the bus
    if (port == kPicCommand) {
        value = pic_.requests();
    } else if (port == kPicMask) {
        value = pic_.mask();
    } else if (Com* com = comAt(port)) {
        value = com->uart->read(port & 7);
    }
    deliver();
    return value;
}

void VirtualPc::outportb(uint16_t port, uint8_t value) {
    clock_.chargeIo();
    sync();
    if (port == kPicCommand) {
        pic_.command(value);
    } else if (port == kPicMask) {
        pic_.setMask(value);
    } else if (Com* com = comAt(port)) {
        com->uart->write(port & 7, value);
    }
    deliver();
}

void VirtualPc::disable() {
    sync();
    deliver();  // an interrupt due now comes just before the CLI
    if_ = false;
}

void VirtualPc::enable() {
    if_ = true;
    sync();
    deliver();
}

void VirtualPc::setvect(int vector, it_type handler) { vectors_[vector & 0xFF] = handler; }

void VirtualPc::chainInterrupt(it_type handler) {
    const bool saved = if_;
    handler();
    if_ = saved;
}

uint16_t VirtualPc::biosDataWord(uint16_t offset) {
    sync();
    if (offset == 0 || offset == 2) {
        const int n = offset / 2 + 1;
        ensureCom(n);
        return coms_[n - 1].uart != nullptr ? kComBase[n - 1] : 0;
    }
    return timer_.dataWord(offset);
}

TimeStamp VirtualPc::ftime() {
    sync();
    deliver();
    return timer_.dosTime();
}

void VirtualPc::idle(Nanos until, int extraFd) {
    flushLines();  // what was sent leaves before the machine sleeps
    pollfd fds[kComPorts + 1];
    Com* owners[kComPorts + 1] = {};
    int count = 0;
    for (Com& com : coms_) {
        if (com.line == nullptr || com.line->waitFd() < 0) continue;
        owners[count] = &com;
        fds[count++] = pollfd{com.line->waitFd(), com.line->waitEvents(*com.uart), 0};
    }
    if (extraFd >= 0) fds[count++] = pollfd{extraFd, POLLIN, 0};
    const int lead = clock_.transmitLeadBytes();
    const Nanos next = nextDue(lead / 2).wake;
    clock_.sleepUntil(next < until ? next : until, fds, count);
    const Nanos woke = clock_.now();
    for (int k = 0; k < count; ++k) {
        if (owners[k] != nullptr && fds[k].revents != 0)
            owners[k]->line->service(fds[k].revents, woke, *owners[k]->uart);
    }
    sync();
    deliver();
    flushLines();
}

void VirtualPc::waitForInterrupt(uint16_t seen, int extraFd) {
    if (handlerDepth_ > 0) return;
    // What is due by now is served first, as a real PC takes a pending interrupt before its
    // CLI; then the count decides, as the DOS build's CLI, compare, STI, HLT does.
    sync();
    deliver();
    if (interruptCount() != seen) return;
    idle(kNever, extraFd);
}

void VirtualPc::delay(uint16_t ms) {
    if (handlerDepth_ > 0) return;  // time does not pass inside a handler
    sync();
    deliver();
    const Nanos until = clock_.now() + static_cast<Nanos>(ms) * kNanosPerMs;
    while (clock_.now() < until) idle(until, -1);
}

void VirtualPc::biosTimerHandler() {
    VirtualPc* pc = currentPc;
    if (pc == nullptr) return;
    pc->timer_.countTick();
    pc->pic_.command(Pic::kNonSpecificEoi);
}

void VirtualPc::biosIrqHandler() {
    if (VirtualPc* pc = currentPc) pc->pic_.command(Pic::kNonSpecificEoi);
}

void VirtualPc::iretHandler() {}

}  // namespace teldo::pc
