// The PC operations of dos/platform.h on a real PC (or DOSBox), for TELDO.EXE.
#include "dos/platform.h"

#include <stdio.h>
#include <stdlib.h>

#include "dos/pc/dos/dos_calls.h"

extern "C" {
// Interrupt entry slots of crt0.S and the bodies they call.
void teldo_isr_slot0();
void teldo_isr_slot1();
void teldo_isr_slot2();
void teldo_critical_error_entry();
void (*teldo_isr_bodies[3])();
void teldo_dos_install_break_handler();
// Bumped by every entry slot of crt0.S, with interrupts off.
extern volatile uint16_t teldo_interrupt_count;
}

namespace teldo {

namespace {

constexpr int kHandlerSlots = 2;
constexpr int kBreakSlot = 2;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kEflagsInterrupt = 0x200;

it_type entryOf(void (*stub)()) {
    return it_type{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(stub)), dos::programSegment()};
}

// What the program changed on the machine, as first found, so that a Ctrl-C that ends the
// program leaves the PC as it was (a hooked timer vector pointing into freed memory would
// crash it soon after).
struct SavedVector {
    int vector;
    it_type original;
};
SavedVector savedVectors[4];
int savedVectorCount = 0;
bool picMaskSaved = false;
uint8_t savedPicMask = 0;

void rememberVector(int vector) {
    for (int i = 0; i < savedVectorCount; ++i) {
        if (savedVectors[i].vector == vector) return;
    }
    if (savedVectorCount == 4) return;
    savedVectors[savedVectorCount++] = {vector, getvect(vector)};
}

void setVectorRaw(int vector, it_type handler) {
    // DOS may enable interrupts inside int 21h; the caller's interrupt flag is kept.
    asm volatile("pushfw\n\t"
                 "pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds\n\t"
                 "popfw"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | (vector & 0xFF))), "r"(handler.segment), "d"(handler.offset)
                 : "memory", "cc");
}

bool interruptsEnabled() {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
    return (flags & kEflagsInterrupt) != 0;
}

// Stdin as DOS hands it over: the keyboard, or a redirected file or device whose bytes
// count as keys; at its end there is nothing to wait for.
bool stdinIsConsole() {
    const int32_t info = dos::deviceInfo(0);
    return info >= 0 && (info & 0x80) != 0 && (info & 0x01) != 0;
}
int pendingInputByte = -1;

int readInputByte() {
    unsigned char byte = 0;
    return dos::readHandle(0, &byte, 1) == 1 ? byte : -1;
}

void (*breakClose)() = nullptr;

void breakBody() {
    if (breakClose != nullptr) breakClose();
    disable();
    if (picMaskSaved) outportb(kPicMaskPort, savedPicMask);
    while (savedVectorCount > 0) {
        const SavedVector& saved = savedVectors[--savedVectorCount];
        setVectorRaw(saved.vector, saved.original);
    }
    enable();
    exit(0);
}

int32_t daysSince1970(int year, int month, int day) {
    static const uint16_t daysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int32_t days = 0;
    for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    days += daysBeforeMonth[(month - 1) % 12] + day - 1;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (leap && month > 2) ++days;
    return days;
}

}  // namespace

// The PC itself is the machine: nothing to switch on or off.
Machine::Machine() : parts_(nullptr) {}
Machine::~Machine() {}

uint8_t inportb(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void outportb(uint16_t port, uint8_t value) {
    if (port == kPicMaskPort && !picMaskSaved) {
        savedPicMask = inportb(kPicMaskPort);
        picMaskSaved = true;
    }
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void disable() { asm volatile("cli" : : : "memory"); }
void enable() { asm volatile("sti" : : : "memory"); }

it_type getvect(int vector) {
    uint16_t segment;
    uint16_t offset;
    // Int 21h AH=35h answers in ES:BX; ES must be DS again before compiled code runs.
    asm volatile("pushfw\n\t"
                 "pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es\n\t"
                 "popfw"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | (vector & 0xFF)))
                 : "memory", "cc");
    return it_type{offset, segment};
}

void setvect(int vector, it_type handler) {
    rememberVector(vector);
    setVectorRaw(vector, handler);
}

it_type interruptEntry(void (*body)()) {
    static void (*const stubs[kHandlerSlots])() = {teldo_isr_slot0, teldo_isr_slot1};
    for (int i = 0; i < kHandlerSlots; ++i) {
        if (teldo_isr_bodies[i] == body) return entryOf(stubs[i]);
    }
    for (int i = 0; i < kHandlerSlots; ++i) {
        if (teldo_isr_bodies[i] == nullptr) {
            teldo_isr_bodies[i] = body;
            return entryOf(stubs[i]);
        }
    }
    static const char text[] = "interruptEntry: no free slot\r\n";
    dos::writeHandle(2, text, sizeof text - 1);
    abort();
}

void chainInterrupt(it_type handler) {
    it_type target = handler;
    // The saved handler ends with IRET, which takes the pushed flags back. It may be
    // 16-bit code that keeps only the low halves of the registers: keep all of them.
    asm volatile("pushal\n\t"
                 "pushfw\n\t"
                 "lcallw *(%0)\n\t"
                 "popal"
                 :
                 : "r"(&target)
                 : "memory", "cc");
}

uint16_t biosDataWord(uint16_t offset) { return dos::farWord(kBiosDataSegment, offset); }

void ftime(TimeStamp& now) {
    // Seconds since 1970 from the DOS date and time, so that a wait across midnight still
    // counts forward. The date is read on both sides of the time to catch a day change.
    uint16_t year;
    uint16_t monthDay;
    uint16_t hourMinute;
    uint16_t secondHundredth;
    uint16_t yearAgain;
    uint16_t monthDayAgain;
    do {
        asm volatile("int $0x21" : "=c"(year), "=d"(monthDay) : "a"(static_cast<uint16_t>(0x2A00)) : "cc");
        asm volatile("int $0x21" : "=c"(hourMinute), "=d"(secondHundredth) : "a"(static_cast<uint16_t>(0x2C00)) : "cc");
        asm volatile("int $0x21" : "=c"(yearAgain), "=d"(monthDayAgain) : "a"(static_cast<uint16_t>(0x2A00)) : "cc");
    } while (year != yearAgain || monthDay != monthDayAgain);
    const int32_t days = daysSince1970(year, monthDay >> 8, monthDay & 0xFF);
    now.seconds = days * 86400 + (hourMinute >> 8) * 3600 + (hourMinute & 0xFF) * 60 + (secondHundredth >> 8);
    now.milliseconds = static_cast<uint16_t>((secondHundredth & 0xFF) * 10);
}

void delay(uint16_t ms) {
    // BIOS wait (int 15h AH=86h, AT and later) in microseconds; without it, whole ticks.
    const uint32_t us = static_cast<uint32_t>(ms) * 1000u;
    uint8_t failed = 0;
    asm volatile("int $0x15\n\tsetc %0"
                 : "=qm"(failed)
                 : "a"(static_cast<uint16_t>(0x8600)), "c"(static_cast<uint16_t>(us >> 16)),
                   "d"(static_cast<uint16_t>(us & 0xFFFF))
                 : "memory", "cc");
    if (!failed) return;
    TimeStamp start;
    ftime(start);
    for (;;) {
        const uint16_t seen = interruptCount();
        TimeStamp now;
        ftime(now);
        const int32_t elapsed = (now.seconds - start.seconds) * 1000 + now.milliseconds - start.milliseconds;
        if (elapsed >= ms) return;
        waitForInterrupt(seen);
    }
}

uint16_t interruptCount() { return teldo_interrupt_count; }

void waitForInterrupt(uint16_t seen) {
    // HLT sleeps until the next interrupt (a byte, a tick at the latest), so a polling loop
    // neither heats the processor nor slows DOSBox. Never with interrupts off: that would
    // stop the machine for good. The compare runs with interrupts off, and the HLT sits in
    // the shadow of the STI before it: an interrupt that comes after the compare is taken
    // only once the HLT has begun, and ends it.
    if (!interruptsEnabled()) return;
    asm volatile("cli\n\t"
                 "cmpw %w1, %0\n\t"
                 "jne 1f\n\t"
                 "sti\n\t"
                 "hlt\n\t"
                 "jmp 2f\n"
                 "1:\tsti\n"
                 "2:"
                 :
                 : "m"(teldo_interrupt_count), "r"(seen)
                 : "memory", "cc");
}

void atBreak(void (*close)()) { breakClose = close; }

int kbhit() {
    if (stdinIsConsole()) {
        uint16_t ax = 0x0B00;
        asm volatile("int $0x21" : "+a"(ax) : : "cc");
        return (ax & 0xFF) != 0;
    }
    if (pendingInputByte < 0) pendingInputByte = readInputByte();
    return pendingInputByte >= 0;
}

int getch() {
    if (stdinIsConsole()) {
        uint16_t ax = 0x0700;
        asm volatile("int $0x21" : "+a"(ax) : : "cc");
        return ax & 0xFF;
    }
    if (pendingInputByte >= 0) {
        const int byte = pendingInputByte;
        pendingInputByte = -1;
        return byte;
    }
    return readInputByte();  // -1 at the end: nothing will ever come
}

void waitForKey() { getch(); }

FILE* openTextFile(const char* name) {
    // DOS opens a device name (CON, AUX, NUL) as readily as a file; CON would wait for keys.
    const int32_t handle = dos::openForReading(name);
    if (handle < 0) return nullptr;
    const int32_t info = dos::deviceInfo(static_cast<uint16_t>(handle));
    dos::closeHandle(static_cast<uint16_t>(handle));
    if (info < 0 || (info & 0x80) != 0) return nullptr;
    return fopen(name, "r");
}

uint32_t benchLineRate(uint32_t fixed) { return fixed; }

void printComHelp() {
    printf("COM1 is the port at the first address of the BIOS table (0040:0000), on IRQ 4.\n");
}

const BoxChars& boxChars() {
    static const BoxChars cp437 = {"\xDA", "\xC4", "\xBF", "\xB3", "\xC3", "\xB4", "\xC0", "\xD9"};
    return cp437;
}

}  // namespace teldo

extern "C" void teldo_dos_install_break_handler() {
    teldo_isr_bodies[teldo::kBreakSlot] = teldo::breakBody;
    // Int 23h and 24h come back from the PSP when the program ends; they are not recorded.
    teldo::setVectorRaw(0x23, teldo::entryOf(teldo_isr_slot2));
    teldo::setVectorRaw(0x24, teldo::entryOf(teldo_critical_error_entry));
}
