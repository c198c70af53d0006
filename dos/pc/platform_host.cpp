// The platform operations of dos/platform.h on a host's virtual PC (Linux or Windows):
// each goes to the machine of platform_linux.h, keys to the console of console.h.
#include <stdio.h>
#include <stdlib.h>

#include "dos/pc/console.h"
#include "dos/pc/platform_linux.h"
#include "dos/platform.h"

namespace teldo {

uint8_t inportb(uint16_t port) { return pc::machine().inportb(port); }
void outportb(uint16_t port, uint8_t value) { pc::machine().outportb(port, value); }
void disable() { pc::machine().disable(); }
void enable() { pc::machine().enable(); }
it_type getvect(int vector) { return pc::machine().getvect(vector); }
void setvect(int vector, it_type handler) { pc::machine().setvect(vector, handler); }
// A handler body is its own entry here: the machine saves and restores the flags.
it_type interruptEntry(void (*body)()) { return body; }
void chainInterrupt(it_type handler) { pc::machine().chainInterrupt(handler); }
uint16_t biosDataWord(uint16_t offset) { return pc::machine().biosDataWord(offset); }
void ftime(TimeStamp& now) { now = pc::machine().ftime(); }
void delay(uint16_t ms) {
    fflush(stdout);
    pc::machine().delay(ms);
}
uint16_t interruptCount() { return pc::machine().interruptCount(); }
void waitForInterrupt(uint16_t seen) {
    fflush(stdout);  // progress lines show while the program waits
    pc::machine().waitForInterrupt(seen);
}

// The exit signals close the host lines (console.cpp); the virtual UART goes with the process.
void atBreak(void (*)()) {}

int kbhit() { return pc::pollKey() ? 1 : 0; }

int getch() {
    fflush(stdout);  // what was printed shows before the wait
    for (uint16_t seen = interruptCount(); !pc::pollKey(); seen = interruptCount()) {
        if (pc::keyboardEnded()) return 0;  // no key will ever come
        pc::machine().waitForInterrupt(seen, pc::consoleWaitFd());
    }
    return pc::takeKey();
}

void waitForKey() {
    pc::prepareConsole();
    if (!pc::consoleIsTerminal()) return;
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
