// The platform operations of dos/platform.h on a host's virtual PC (Linux or Windows): each
// goes to the current machine (the program's, host_machine.cpp, or a test's), keys to its
// keyboard.
#include <stdio.h>
#include <stdlib.h>

#include "dos/pc/machine.h"
#include "dos/platform.h"

namespace teldo {

namespace {

pc::VirtualPc& machine() {
    pc::VirtualPc* pc = pc::VirtualPc::current();
    if (pc == nullptr) {
        // A program that drives the port without holding a Machine: a fault of the program.
        fputs("teldo: no machine is switched on\n", stderr);
        abort();
    }
    return *pc;
}

}  // namespace

uint8_t inportb(uint16_t port) { return machine().inportb(port); }
void outportb(uint16_t port, uint8_t value) { machine().outportb(port, value); }
void disable() { machine().disable(); }
void enable() { machine().enable(); }
it_type getvect(int vector) { return machine().getvect(vector); }
void setvect(int vector, it_type handler) { machine().setvect(vector, handler); }
// A handler body is its own entry here: the machine saves and restores the flags.
it_type interruptEntry(void (*body)()) { return body; }
void chainInterrupt(it_type handler) { machine().chainInterrupt(handler); }
uint16_t biosDataWord(uint16_t offset) { return machine().biosDataWord(offset); }
void ftime(TimeStamp& now) { now = machine().ftime(); }
void delay(uint16_t ms) {
    fflush(stdout);
    machine().delay(ms);
}
uint16_t interruptCount() { return machine().interruptCount(); }
void waitForInterrupt(uint16_t seen) {
    fflush(stdout);  // progress lines show while the program waits
    machine().waitForInterrupt(seen);
}

// The exit signals close the host lines (console.h); the virtual UART goes with the process.
void atBreak(void (*)()) {}

int kbhit() {
    pc::Keyboard* keyboard = machine().keyboard();
    return keyboard != nullptr && keyboard->pollKey() ? 1 : 0;
}

int getch() {
    fflush(stdout);  // what was printed shows before the wait
    pc::VirtualPc& pc = machine();
    pc::Keyboard* keyboard = pc.keyboard();
    if (keyboard == nullptr) return 0;
    for (uint16_t seen = pc.interruptCount(); !keyboard->pollKey(); seen = pc.interruptCount()) {
        if (keyboard->ended()) return 0;  // no key will ever come
        pc.waitForInterrupt(seen, keyboard->waitFd());
    }
    return keyboard->takeKey();
}

void waitForKey() {
    const pc::Keyboard* keyboard = machine().keyboard();
    if (keyboard == nullptr || !keyboard->isTerminal()) return;
    (void)getch();
}

uint32_t benchLineRate(uint32_t fixed) {
    const char* text = getenv("TELDO_BENCH_BAUD");
    if (text == nullptr || *text == '\0') return fixed;
    char* end = nullptr;
    const unsigned long rate = strtoul(text, &end, 10);
    return (*end == '\0' && rate > 0 && rate <= 115200) ? static_cast<uint32_t>(rate) : fixed;
}

}  // namespace teldo
