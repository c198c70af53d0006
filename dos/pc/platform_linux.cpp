#include "dos/pc/platform_linux.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "dos/pc/console.h"
#include "dos/pc/host_line.h"
#include "link/com_path.h"
#include "link/port_access.h"

namespace teldo {

namespace pc {

namespace {

constexpr int kPathSize = 256;

class HostComProvider final : public ComProvider {
public:
    Line* openCom(int n, UartChip& chip) override {
        char path[kPathSize];
        if (!comDevicePath(n, path, kPathSize)) return nullptr;
        HostLine& line = lines_[n - 1];
        if (const int error = line.open(path); error != 0) {
            // The BIOS table shows no port, and the program says only that; this says why.
            char text[2 * kPathSize];
            portFailureText(n, path, error, line.holder(), false, text, sizeof text);
            fprintf(stderr, "teldo: %s\n", text);
            return nullptr;
        }
        chip = UartChip::Ns16550A;
        return &line;
    }
private:
    HostLine lines_[VirtualPc::kComPorts];
};

int64_t epochMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct HostMachine {
    HostClock clock;
    HostComProvider provider;
    VirtualPc pc{clock, epochMs()};
    HostMachine() {
        pc.setComProvider(&provider);
        pc.makeCurrent();
        prepareConsole();
    }
};

}  // namespace

VirtualPc& machine() {
    if (VirtualPc* pc = VirtualPc::current()) return *pc;
    static HostMachine host;  // its lines go back as found when the program ends
    host.pc.makeCurrent();
    return host.pc;
}

}  // namespace pc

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
        pc::machine().waitForInterrupt(seen, STDIN_FILENO);
    }
    return pc::takeKey();
}

void waitForKey() {
    pc::prepareConsole();
    if (!isatty(STDIN_FILENO)) return;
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
