// The virtual PC under teldo on a host (Linux or Windows): the 8259 (pic.h), the interrupt
// vector table, the timer tick with the BIOS's default handler keeping the clock (bios_timer.h),
// the BIOS data area's COM table, UARTs at COM1 (0x3F8, IRQ 4) and COM2 (0x2F8, IRQ 3), a keyboard.
//
// The main flow and the handlers share one processor: a handler runs only when the main
// flow has interrupts enabled and only at one of its platform calls (a port access, enable,
// a wait), never beside it; time does not pass inside a handler. The hardware is advanced
// lazily to the clock's present at each platform call, event by event in time order, so
// an interrupt due at an event is served at that event's time.
#pragma once
#include <stdint.h>

#include <memory>

#include "dos/pc/bios_timer.h"
#include "dos/pc/clock.h"
#include "dos/pc/host_wait.h"
#include "dos/pc/pic.h"
#include "dos/pc/uart.h"
#include "dos/platform.h"

namespace teldo::pc {

// The machine's wall: where "now" comes from and how it waits.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Nanos now() = 0;
    // Until deadline, or until one of fds reports an event.
    virtual void sleepUntil(Nanos deadline, pollfd* fds, int count) = 0;
    // The cost of one I/O-port access (an ISA bus cycle); the host pays it for real.
    virtual void chargeIo() {}
    // How far, in byte times, transmit work may run ahead of the clock, so that a frame's
    // bytes reach the host in batches, early (the far end paces what it gets), and one
    // wake-up serves many of them. The machine wakes again when a quarter is left.
    virtual int transmitLeadBytes() const { return 0; }
};

// The host's monotonic clock; waits block in ppoll (WaitForMultipleObjects on Windows).
// One file per host: host_clock_posix.cpp, host_clock_win32.cpp.
class HostClock final : public Clock {
public:
    HostClock();
    Nanos now() override;
    void sleepUntil(Nanos deadline, pollfd* fds, int count) override;
    int transmitLeadBytes() const override { return 64; }
private:
    Nanos origin_;
};

// Test time: waiting jumps to the deadline; every port access takes ioCycle (a
// microsecond unless a test wants a slower machine).
class VirtualClock final : public Clock {
public:
    static constexpr Nanos kIoCycle = 1000;
    explicit VirtualClock(Nanos ioCycle = kIoCycle) : ioCycle_(ioCycle) {}
    Nanos now() override { return now_; }
    void sleepUntil(Nanos deadline, pollfd*, int) override {
        if (deadline > now_ && deadline != kNever) now_ = deadline;
    }
    void chargeIo() override { now_ += ioCycle_; }
    void advance(Nanos by) { now_ += by; }
private:
    Nanos ioCycle_;
    Nanos now_ = 0;
};

// A UART's line as the machine drives it.
class Line : public UartLine {
public:
    virtual ~Line() = default;
    // Scripted arrivals: when the next byte is due, and handing over those due by t.
    virtual Nanos nextArrival() const { return kNever; }
    virtual void deliverDue(Nanos t, Uart& uart) { (void)t; (void)uart; }
    // A host descriptor to wait on (-1: none), the events wanted, and their service.
    virtual int waitFd() const { return -1; }
    virtual short waitEvents(const Uart& uart) const { (void)uart; return 0; }
    virtual void service(short revents, Nanos now, Uart& uart) { (void)revents; (void)now; (void)uart; }
    // Pushes out what transmit() queued.
    virtual void flush() {}
};

// The keyboard the program reads (the host's console).
class Keyboard {
public:
    // True when a key is waiting now (it stays waiting until takeKey).
    virtual bool pollKey() = 0;
    virtual int takeKey() = 0;
    // No key will ever come (the input ended or failed).
    virtual bool ended() const = 0;
    // What the machine waits on for a key (-1: nothing; it looks again at its next event).
    virtual int waitFd() const = 0;
    // Keys come from a person at a terminal.
    virtual bool isTerminal() const = 0;
protected:
    ~Keyboard() = default;
};

// Opens COM n's line when the machine first looks for it; nullptr: no such port.
class ComProvider {
public:
    virtual Line* openCom(int n, UartChip& chip) = 0;
protected:
    ~ComProvider() = default;
};

class VirtualPc final : public TimeSource {
public:
    static constexpr int kComPorts = 2;
    static constexpr uint16_t kComBase[kComPorts] = {0x3F8, 0x2F8};
    static constexpr int kComIrq[kComPorts] = {4, 3};
    static constexpr uint8_t kBootMask = 0xB8;   // IRQ 3, 4, 5 and 7 masked, as a BIOS leaves it

    VirtualPc(Clock& clock, int64_t epochMs);
    ~VirtualPc();
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    // Fits COM n (1 or 2) with a UART on line; the BIOS table then lists its base.
    void attachCom(int n, Line& line, UartChip chip);
    void setComProvider(ComProvider* provider) { provider_ = provider; }
    // nullptr (a test's machine): no key ever comes.
    void setKeyboard(Keyboard* keyboard) { keyboard_ = keyboard; }
    Keyboard* keyboard() const { return keyboard_; }

    // The machine the platform operations act on (one at a time). Their handlers are plain
    // function addresses, as a vector holds them, so this binding is the process's one.
    static VirtualPc* current();
    void makeCurrent();
    void release();

    // The hardware's present (behind the clock while events are being caught up).
    Nanos now() const override { return simNow_; }

    // Platform operations.
    uint8_t inportb(uint16_t port);
    void outportb(uint16_t port, uint8_t value);
    void disable();
    void enable();
    it_type getvect(int vector) const { return vectors_[vector & 0xFF]; }
    void setvect(int vector, it_type handler);
    void chainInterrupt(it_type handler);
    uint16_t biosDataWord(uint16_t offset);
    TimeStamp ftime();
    void delay(uint16_t ms);
    // Handlers run so far (wrapping), as the DOS build counts its interrupt entries.
    uint16_t interruptCount() const { return static_cast<uint16_t>(served_); }
    // Runs the machine until its next event, unless a handler ran after `seen` (then it
    // returns at once); extraFd (stdin) also ends the wait.
    void waitForInterrupt(uint16_t seen, int extraFd = -1);

    // Inspection for tests.
    Uart* uart(int n) { return (n >= 1 && n <= kComPorts) ? coms_[n - 1].uart : nullptr; }
    bool interruptsEnabled() const { return if_; }
    uint8_t picMask() const { return pic_.mask(); }
    uint8_t picInService() const { return pic_.inService(); }
    uint64_t biosTicks() const { return timer_.ticks(); }
    Nanos time() const { return simNow_; }

    // The BIOS's own handlers (vector 8, the other IRQ vectors, and a bare IRET).
    static void biosTimerHandler();
    static void biosIrqHandler();
    static void iretHandler();

private:
    class IrqInput final : public InterruptLine {
    public:
        void bind(VirtualPc* pc, int irq) { pc_ = pc; irq_ = irq; }
        void setLevel(bool high) override { pc_->irqLevel(irq_, high); }
    private:
        VirtualPc* pc_ = nullptr;
        int irq_ = 0;
    };
    struct Com {
        Line* line = nullptr;
        Uart* uart = nullptr;
        IrqInput irq;
        bool probed = false;
    };

    void ensureCom(int n);
    Com* comAt(uint16_t port);
    struct Due {
        Nanos wake;  // when to act on it
        Nanos at;    // when it happens
    };
    void sync();
    void flushLines();
    void idle(Nanos until, int extraFd);
    Due nextDue(int leadBytes) const;
    void runEventsAt(Nanos t);
    void deliver();
    void runHandler(it_type handler);
    void irqLevel(int irq, bool high) { pic_.setLevel(irq, high); }

    Clock& clock_;
    Nanos simNow_ = 0;
    ComProvider* provider_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Com coms_[kComPorts];
    std::unique_ptr<Uart> uarts_[kComPorts];

    it_type vectors_[256];
    bool if_ = true;
    int handlerDepth_ = 0;
    uint64_t served_ = 0;  // handlers run so far
    Pic pic_{kBootMask};
    BiosTimer timer_;
};

}  // namespace teldo::pc
