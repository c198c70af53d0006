// PROBE.EXE: proves the DOS build chain, the runtime and the platform layer in DOSBox.
//   PROBE [words]   prints what the runtime formats, counts timer ticks through a
//                   chained hook, and exits with status 7
//   PROBE /S        also sends 4B 4B 4B 4B on COM1 at 38400 (polled) and prints what
//                   comes back within a second
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos/platform.h"

namespace {

teldo::it_type oldTimer;
teldo::SharedU16 ticks = 0;

void countTick() {
    ticks = static_cast<uint16_t>(ticks + 1);
    teldo::chainInterrupt(oldTimer);
}

int32_t since(const teldo::TimeStamp& start) {
    teldo::TimeStamp now;
    teldo::ftime(now);
    return (now.seconds - start.seconds) * 1000 + now.milliseconds - start.milliseconds;
}

void serialEcho() {
    const uint16_t base = teldo::biosDataWord(0);
    printf("COM1 at %X\n", base);
    if (base == 0) return;
    teldo::outportb(base + 3, 0x83);
    teldo::outportb(base + 0, 3);
    teldo::outportb(base + 1, 0);
    teldo::outportb(base + 3, 0x03);
    teldo::outportb(base + 4, 0x03);
    for (int i = 0; i < 4; ++i) {
        while ((teldo::inportb(base + 5) & 0x20) == 0) {}
        teldo::outportb(base, 0x4B);
    }
    teldo::TimeStamp start;
    teldo::ftime(start);
    printf("got");
    while (since(start) < 1000) {
        if (teldo::inportb(base + 5) & 0x01) printf(" %02X", teldo::inportb(base));
    }
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    printf("hello %d args\n", argc);
    for (int i = 1; i < argc; ++i) printf("[%s]\n", argv[i]);
    printf("%02x %02X %5u|%-4d|%c %s %%\n", 0xab, 0x0c, 38400u, -7, 'Q', "ok");
    void* a = malloc(16384);
    void* b = malloc(16384);
    printf("malloc %s\n", a != nullptr && b != nullptr && a != b ? "yes" : "no");
    free(a);
    free(b);
    void* c = malloc(30000);
    printf("again %s\n", c != nullptr ? "yes" : "no");
    free(c);

    teldo::disable();
    oldTimer = teldo::getvect(8);
    teldo::setvect(8, teldo::interruptEntry(countTick));
    teldo::enable();
    teldo::TimeStamp start;
    teldo::ftime(start);
    while (since(start) < 550) teldo::waitForInterrupt();
    teldo::disable();
    teldo::setvect(8, oldTimer);
    teldo::enable();
    printf("ticks %s\n", ticks >= 8 && ticks <= 12 ? "ok" : "wrong");

    if (argc > 1 && strcmp(argv[argc - 1], "/S") == 0) serialEcho();
    return 7;
}
