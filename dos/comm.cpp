// Register by register as the PC's UART wants it; the handlers are short and call nothing
// but port I/O.
#include "dos/comm.h"

namespace teldo {

namespace {

// UART registers, offsets from portbase.
constexpr uint16_t RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3,
                   MCR = 4, LSR = 5, MSR = 6;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTxEmpty = 0x40;  // holding and shift register both empty
constexpr uint8_t kLsrErrors = 0x8E;  // overrun, parity, framing, receive FIFO; not break
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kFcrOnAndClear = 0x07;
constexpr uint8_t kIirFifos = 0xC0;
constexpr uint8_t kIerRxTx = 0x03;
constexpr uint8_t kMcrDtrRtsOut2 = 0x0B;

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr int kTimerVector = 8;
constexpr int kCom2Vector = 0x0B;  // IRQ 3
constexpr int kCom1Vector = 0x0C;  // IRQ 4
constexpr uint8_t kCom1Unmask = 0xEF;
constexpr uint8_t kCom2Unmask = 0xF7;
constexpr uint16_t kBiosCom1 = 0;
constexpr uint16_t kBiosCom2 = 2;

constexpr int kMaxCauses = 100;       // a runaway UART gets re-programmed after this many
constexpr int32_t kPutWaitMs = 500;   // for the previous frame to get out
constexpr int32_t kEmptyWaitMs = 500;
constexpr uint16_t kOutPolls = 65535;
constexpr uint16_t kBreakMs = 20;
constexpr uint16_t kGapTicksPerDivisor = 3;

CommState s;

uint8_t rd(uint16_t reg) { return inportb(static_cast<uint16_t>(s.portbase + reg)); }
void wr(uint16_t reg, uint8_t value) { outportb(static_cast<uint16_t>(s.portbase + reg), value); }

void clearFrames() {
    s.imsg = 0;
    s.ipoi = 0;
    s.ierr = 0;
    s.omsg = 0;
    s.oempty = 1;
    s.opoi = 0;
}

}  // namespace

void resetComm() {
    s.portbase = 0;
    s.sPort = 1;
    s.divisor = 1;
    s.noSerFifo = 0;
    s.itimer = 0;
    s.ilen = 0;
    s.ifull = 0;
    s.olen = 0;
    clearFrames();
    s.lcr = s.dll = s.dlh = s.imask = 0;
    s.oldvects[0] = s.oldvects[1] = s.old_timer = it_type{};
    s.start = TimeStamp{0, 0};
}

const CommState& commState() { return s; }

void changeBaud(uint32_t Baud) {
    switch (Baud) {
    case 2400: s.divisor = 48; break;
    case 4800: s.divisor = 24; break;
    case 9600: s.divisor = 12; break;
    case 19200: s.divisor = 6; break;
    case 38400: s.divisor = 3; break;
    case 57600: s.divisor = 2; break;
    case 115200: s.divisor = 1; break;
    default: s.divisor = 12; break;  // unknown rates run at 9600
    }
}

void reinit() {
    wr(LCR, kLcrDlab | kLcr8N1);
    wr(DLL, static_cast<uint8_t>(s.divisor & 0xFF));
    wr(DLM, static_cast<uint8_t>(s.divisor >> 8));
    wr(LCR, kLcr8N1);
    initFifos();
    wr(IER, kIerRxTx);
    wr(MCR, kMcrDtrRtsOut2);
}

void initFifos() {
    wr(FCR, kFcrOnAndClear);
    if ((rd(IIR) & kIirFifos) == kIirFifos) {
        wr(FCR, kFcrOnAndClear);
    } else {
        wr(FCR, 0x00);
        s.noSerFifo = 1;
    }
}

void clr_iir() {
    int pass = 0;
    for (;;) {
        const uint8_t iir = rd(IIR);
        if (iir & 0x01) break;
        pass = pass + 1;
        if (pass > kMaxCauses) {
            reinit();
            break;
        }
        switch (iir & 0x06) {
        case 0x00: (void)rd(MSR); break;
        case 0x02: break;  // the IIR read has cleared it
        case 0x04: (void)rd(RBR); break;
        default: (void)rd(LSR); break;
        }
    }
    (void)rd(RBR);
}

int ihand() {
    const uint8_t status = rd(LSR);
    if (!(status & kLsrDataReady)) return 0;
    const uint8_t byte = rd(RBR);
    s.itimer = static_cast<uint16_t>(kGapTicksPerDivisor * s.divisor);
    if (status & kLsrErrors) {
        reinit();
        s.ierr = 1;
        s.ipoi = 0;
        return 0;
    }
    if (s.imsg == 1) return 1;  // the last frame is not taken yet: this byte is lost
    // While our frame is still going out the target cannot have heard it: whatever comes
    // then answers no request of ours (a stray or hostile early "reply").
    if (s.omsg == 1 || s.oempty == 0 || !(status & kLsrTxEmpty)) return 1;
    const uint16_t at = s.ipoi;
    if (s.ilen > 0) {
        s.ibuf[at] = byte;
        s.ipoi = static_cast<uint16_t>(at + 1);
        s.ilen = static_cast<uint16_t>(s.ilen - 1);
        return 1;
    }
    s.ibuf[at] = byte;
    s.imsg = 1;
    s.ipoi = 0;
    s.ierr = 0;
    return 1;
}

int ohand() {
    if (!(rd(LSR) & kLsrThrEmpty)) return 0;
    if (s.omsg == 0) {
        s.oempty = 1;
        return 0;
    }
    const uint16_t at = s.opoi;
    const uint8_t byte = s.obuf[at];
    if (at == s.olen - 1) {
        s.omsg = 0;
        s.opoi = 0;
    } else {
        s.opoi = static_cast<uint16_t>(at + 1);
    }
    wr(THR, byte);
    return 1;
}

void com_int() {
    uint8_t count = 0;
    uint8_t iir = rd(IIR);
    while (!(iir & 0x01)) {
        switch (iir & 0x06) {
        case 0x02: (void)ohand(); break;
        case 0x04: (void)ihand(); break;  // also the FIFO's character time-out (0x0C)
        default: break;                   // modem and line status are not enabled
        }
        count = static_cast<uint8_t>(count + 1);
        if (count > kMaxCauses) {
            reinit();
            break;
        }
        iir = rd(IIR);
    }
    outportb(kPicCommand, kEndOfInterrupt);
}

void new_timer() {
    if (s.ipoi != 0) {
        if (s.itimer > 0) {
            s.itimer = static_cast<uint16_t>(s.itimer - 1);
        } else {
            // A gap inside a frame: start it again, expecting all of it, so the bytes before
            // the gap never count towards it. (Bytes that come while no frame is awaited are
            // get_block's to discard when it arms the next one.)
            disable();
            s.ipoi = 0;
            s.ilen = static_cast<uint16_t>(s.ifull);
            enable();
        }
    }
    chainInterrupt(s.old_timer);  // keeps the clock and sends the tick's end of interrupt
}

int32_t timeout(int wait_flg) {
    if (wait_flg == 0) {
        ftime(s.start);
        return 0;
    }
    TimeStamp now{};
    ftime(now);
    return (now.seconds - s.start.seconds) * 1000 + static_cast<int32_t>(now.milliseconds) -
           static_cast<int32_t>(s.start.milliseconds);
}

uint8_t initSerial(int port, uint32_t baud, int ItDis) {
    uint16_t base = 0;
    if (port == 1) {
        base = biosDataWord(kBiosCom1);
    } else if (port == 2) {
        base = biosDataWord(kBiosCom2);
    } else {
        return 1;
    }
    if (base == 0) return 1;
    s.portbase = base;
    s.sPort = static_cast<int16_t>(port);
    disable();
    s.oldvects[0] = getvect(kCom2Vector);
    s.oldvects[1] = getvect(kCom1Vector);
    s.old_timer = getvect(kTimerVector);
    s.lcr = rd(LCR);
    wr(LCR, static_cast<uint8_t>(s.lcr | kLcrDlab));
    s.dll = rd(DLL);
    s.dlh = rd(DLM);
    wr(LCR, static_cast<uint8_t>(s.lcr & 0x7F));
    s.imask = inportb(kPicMask);
    if (ItDis == 0) {
        setvect(port == 1 ? kCom1Vector : kCom2Vector, interruptEntry(com_int));
        setvect(kTimerVector, interruptEntry(new_timer));
        outportb(kPicMask, static_cast<uint8_t>(s.imask & (port == 1 ? kCom1Unmask : kCom2Unmask)));
    }
    changeBaud(baud);
    reinit();
    clr_iir();
    clearFrames();
    enable();
    atBreak(closeSerial);  // a Ctrl-C leaves the UART as closeSerial would
    return 0;
}

void closeSerial() {
    if (s.portbase == 0) return;
    disable();
    outportb(kPicMask, s.imask);
    wr(IER, 0);
    wr(MCR, 0);
    wr(LCR, static_cast<uint8_t>(s.lcr | kLcrDlab));
    wr(DLL, s.dll);
    wr(DLM, s.dlh);
    wr(LCR, static_cast<uint8_t>(s.lcr & 0x7F));
    if (s.sPort == 2) {
        setvect(kCom2Vector, s.oldvects[0]);
    } else {
        setvect(kCom1Vector, s.oldvects[1]);
    }
    setvect(kTimerVector, s.old_timer);
    wr(FCR, kFcrOnAndClear);
    wr(FCR, 0x00);
    enable();
    s.portbase = 0;
}

int put_block(const uint8_t* data, uint16_t Length) {
    timeout(0);
    for (uint16_t seen = interruptCount(); s.omsg == 1; seen = interruptCount()) {
        if (timeout(1) > kPutWaitMs) return 1;
        waitForInterrupt(seen);
    }
    disable();
    s.olen = Length;
    for (uint16_t i = 0; i < Length; ++i) s.obuf[i] = data[i];
    s.omsg = 1;
    s.oempty = 0;
    s.opoi = 0;
    (void)ohand();  // the first byte goes now if the holding register is free
    enable();
    return 0;
}

int get_block(uint8_t* data, uint16_t Length, int32_t TimeOut) {
    // Whatever came before the wait is no reply to it: a stray byte after the last frame
    // would complete a "frame" of its own (ilen was 0), taken here at once.
    disable();
    s.imsg = 0;
    s.ipoi = 0;
    s.ilen = static_cast<uint16_t>(Length - 1);
    s.ifull = static_cast<uint16_t>(Length - 1);
    enable();
    timeout(0);
    for (;;) {
        const uint16_t seen = interruptCount();
        if (s.imsg == 1) {
            // No byte is stored while imsg is 1, so the copy needs no CLI.
            for (uint16_t i = 0; i < Length; ++i) data[i] = s.ibuf[i];
            disable();
            s.imsg = 0;
            s.ipoi = 0;
            enable();
            return 0;
        }
        if (s.ierr == 1 || timeout(1) > TimeOut) {
            s.ipoi = 0;
            s.ierr = 0;
            s.imsg = 0;
            return 1;
        }
        waitForInterrupt(seen);
    }
}

int serialOut(uint8_t x) {
    for (uint16_t i = 0; i < kOutPolls; ++i) {
        if (rd(LSR) & kLsrThrEmpty) {
            wr(THR, x);
            return 0;
        }
    }
    return -1;
}

int serialIn(int32_t time) {
    timeout(0);
    for (;;) {
        const uint16_t seen = interruptCount();
        const uint8_t status = rd(LSR);
        if (status & kLsrErrors) {
            reinit();
            return -1;
        }
        if (status & kLsrDataReady) return rd(RBR);
        if (timeout(1) > time) return -1;
        waitForInterrupt(seen);
    }
}

void sendBreak() {
    const uint8_t old = rd(LCR);
    wr(LCR, static_cast<uint8_t>(old | kLcrBreak));
    delay(kBreakMs);
    wr(LCR, old);
    delay(kBreakMs);
    clearFrames();
}

void WaitEmpty() {
    timeout(0);
    for (uint16_t seen = interruptCount(); !(s.omsg == 0 && s.oempty == 1); seen = interruptCount()) {
        if (timeout(1) > kEmptyWaitMs) return;
        waitForInterrupt(seen);
    }
    delay(s.divisor);  // the last byte leaves the shift register
}

void SpeedUp(uint32_t baud) {
    changeBaud(baud);
    reinit();
}

int32_t systime() {
    TimeStamp now{};
    ftime(now);
    return now.seconds;
}

}  // namespace teldo
