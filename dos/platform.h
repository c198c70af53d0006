// The PC operations MAIN and COMM use, and nothing else of the machine (besides printf,
// fopen, getc, fclose, malloc and free). One implementation per build:
//   Linux: dos/pc/ - a virtual PC (UART, 8259, timer, vectors) over a host tty;
//   DOS:   dos/pc/dos/ - the PC itself.
// Each implementation folder also holds platform_types.h (found through the include path,
// never in dos/), which defines:
//   it_type    the handler address kept in a vector (a far code address on DOS);
//   SharedU16  a 16-bit unsigned cell shared by the main flow and the interrupt handlers
//              (std::atomic<uint16_t> on Linux, volatile uint16_t on DOS). Use plain loads
//              and stores on it (x = x + 1, not ++x), which both forms accept.
// Freestanding-safe: <stdint.h> and <stdio.h> (for FILE) only, no exceptions.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "platform_types.h"

namespace teldo {

// The machine the operations below act on, switched on while main holds it. On DOS it is
// the PC itself and this holds nothing; on a host it is a virtual PC over the host's clock,
// serial devices and console (dos/pc/host_machine.cpp), which go back as found when it ends.
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
private:
    struct Parts;
    Parts* parts_;
};

// I/O ports: the UART registers and the 8259 at 0x20 (command) and 0x21 (mask).
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// The processor's interrupt flag (CLI / STI). Handlers start with interrupts disabled.
void disable();
void enable();

// Interrupt vectors (8 = timer tick, 0x0B = IRQ 3, 0x0C = IRQ 4).
it_type getvect(int vector);
void setvect(int vector, it_type handler);

// The vector entry for a handler body: on DOS an assembly stub that saves the registers,
// calls body and returns with IRET. The DOS build has room for two bodies (com_int and
// new_timer); asking again for the same body gives the same entry.
it_type interruptEntry(void (*body)());

// Calls a saved handler as the processor would (flags pushed), e.g. the old timer handler.
void chainInterrupt(it_type handler);

// The word at 0040:offset of the BIOS data area (COM1 base at 0, COM2 base at 2).
uint16_t biosDataWord(uint16_t offset);

// The DOS clock: seconds and milliseconds, in steps of the BIOS tick (about 55 ms).
struct TimeStamp {
    int32_t seconds;
    uint16_t milliseconds;
};
void ftime(TimeStamp& now);

// Busy wait of ms milliseconds; interrupts are served meanwhile when enabled.
void delay(uint16_t ms);

// Interrupts taken so far (wrapping), counted where every handler is entered.
uint16_t interruptCount();

// Sleeps until the next interrupt, unless one came after `seen`: the count a polling loop
// read before it looked at what the handlers change. An interrupt served between that look
// and this call ends the wait at once, so no finished frame waits for the next tick.
void waitForInterrupt(uint16_t seen);

// What a Ctrl-C, a Ctrl-Break or a critical error that ends the program runs first (the
// driver's closeSerial); the DOS build then restores the vectors and the 8259 mask it
// changed. On Linux the exit signals put the host lines back themselves.
void atBreak(void (*close)());

// Console keyboard: is a key waiting; read one key without echo (waits if none).
int kbhit();
int getch();
// "Press any key": returns at once when there is no keyboard to wait for.
void waitForKey();

// fopen(name, "r") for a disk file only: a folder, a device (CON, a tty) or a named pipe
// is a file that cannot be opened. On Linux image/text_file.cpp provides it.
FILE* openTextFile(const char* name);

// The rate teldo runs at: `fixed`, unless a benchmark of the Linux build asks for another
// one through TELDO_BENCH_BAUD (benchmarks and the fault campaign only; the banner shows
// the rate in use). The DOS build returns `fixed`.
uint32_t benchLineRate(uint32_t fixed);

// For --help: how COM1 is found on this system, and what a port another program holds
// gives (a paragraph, each line ended).
void printComHelp();

// The help box's frame pieces in the console's character set: code page 437 on DOS; on
// Linux UTF-8 in a UTF-8 locale; on Windows the console's code page; else ASCII.
struct BoxChars {
    const char* topLeft;
    const char* horizontal;
    const char* topRight;
    const char* vertical;
    const char* teeLeft;
    const char* teeRight;
    const char* bottomLeft;
    const char* bottomRight;
};
const BoxChars& boxChars();

}  // namespace teldo
