// PROBE.EXE: the DOS runtime and platform layer under test in DOSBox.
//   PROBE FORMAT [STATUS]   prints every format case, one per line ending in '|', and
//                           exits with STATUS (default 0)
//   PROBE LINES FILE        reads FILE in text mode with the record line reader, prints
//                           each line as its length and hexadecimal bytes ("long" for a
//                           line too long to be a record)
//   PROBE TICKS             counts timer ticks through a hook that chains to the BIOS
//                           handler while waiting about 550 ms; prints "ticks ok" when
//                           the count and the clock agree
//   PROBE BREAK             opens COM1 with the driver and raises int 23h, as DOS does on
//                           Ctrl-C or Ctrl-Break; as the program ends it prints the UART's
//                           IER and MCR and whether the 8259 mask and vectors 8 and 0x0C
//                           are back as found
//   PROBE CRITICAL          the same through the critical-error handler (int 24h): first
//                           with "Fail" allowed (the port stays open), then without, where
//                           it answers "terminate through int 23h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos/comm.h"
#include "dos/platform.h"
#include "image/text_line.h"
#include "tests/dosbox/format_cases.h"

namespace {

using teldo::dosbox::ArgKind;

int parseStatus(const char* text) {
    int value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    return value;
}

void printCase(const teldo::dosbox::FormatCase& c) {
    // Every case gets its argument four times, so "%*d|%-*d" finds widths and values.
    switch (c.kind) {
    case ArgKind::Int:
        printf(c.format, c.number, c.number, c.number, c.number);
        break;
    case ArgKind::Unsigned:
        printf(c.format, static_cast<uint32_t>(c.number), static_cast<uint32_t>(c.number),
               static_cast<uint32_t>(c.number), static_cast<uint32_t>(c.number));
        break;
    case ArgKind::Char:
        printf(c.format, static_cast<int>(c.number), static_cast<int>(c.number), static_cast<int>(c.number),
               static_cast<int>(c.number));
        break;
    case ArgKind::Text:
        printf(c.format, c.text, c.text, c.text, c.text);
        break;
    }
    printf("|\n");
}

int printLines(const char* name) {
    FILE* file = fopen(name, "r");
    if (file == nullptr) {
        printf("cannot open %s\n", name);
        return 1;
    }
    static char line[teldo::kRecordLineLimit];
    for (;;) {
        const teldo::LineRead read = teldo::readRecordLine(line, sizeof line, file);
        if (read == teldo::LineRead::End) break;
        if (read == teldo::LineRead::TooLong) {
            printf("long\n");
            continue;
        }
        const size_t length = strlen(line);
        printf("%u:", static_cast<unsigned>(length));
        for (size_t i = 0; i < length; ++i) printf("%02x", static_cast<unsigned char>(line[i]));
        printf("\n");
    }
    return fclose(file) == 0 ? 0 : 1;
}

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

int countTicks() {
    teldo::disable();
    oldTimer = teldo::getvect(8);
    teldo::setvect(8, teldo::interruptEntry(countTick));
    teldo::enable();
    teldo::TimeStamp start;
    teldo::ftime(start);
    for (uint16_t seen = teldo::interruptCount(); since(start) < 550; seen = teldo::interruptCount())
        teldo::waitForInterrupt(seen);
    teldo::disable();
    teldo::setvect(8, oldTimer);
    teldo::enable();
    // 550 ms are 10 ticks of 54.9 ms; the clock itself moves by ticks, so allow one either way.
    const bool ok = ticks >= 9 && ticks <= 11;
    printf("ticks %s (%u)\n", ok ? "ok" : "wrong", static_cast<unsigned>(ticks));
    return ok ? 0 : 1;
}

struct Found {
    uint16_t base;
    uint8_t mask;
    teldo::it_type timer;
    teldo::it_type com1;
};
Found found;

bool same(teldo::it_type a, teldo::it_type b) { return a.offset == b.offset && a.segment == b.segment; }

unsigned uartRegister(uint16_t offset) { return teldo::inportb(static_cast<uint16_t>(found.base + offset)); }

void printPortAtExit() {
    const bool vectorsBack = same(teldo::getvect(8), found.timer) && same(teldo::getvect(0x0C), found.com1);
    printf("closed ier=%u mcr=%u mask=%s vectors=%s\n", uartRegister(1), uartRegister(4),
           teldo::inportb(0x21) == found.mask ? "back" : "changed", vectorsBack ? "back" : "changed");
}

// The critical-error handler's answer (AL) for an error whose AH is ah.
unsigned criticalAnswer(uint16_t ah) {
    uint16_t ax = static_cast<uint16_t>(ah << 8);
    asm volatile("int $0x24" : "+a"(ax) : : "memory", "cc");
    return ax & 0xFF;
}

int raiseBreak(bool critical) {
    found.base = teldo::biosDataWord(0);
    found.mask = teldo::inportb(0x21);
    found.timer = teldo::getvect(8);
    found.com1 = teldo::getvect(0x0C);
    if (found.base == 0 || teldo::initSerial(1, 38400, 0) != 0) {
        printf("no COM1\n");
        return 2;
    }
    printf("open ier=%u mcr=%u\n", uartRegister(1), uartRegister(4));
    atexit(printPortAtExit);
    if (critical) {
        const unsigned withFail = criticalAnswer(0x08);  // AH bit 3: "Fail" allowed
        printf("fail allowed: al=%u ier=%u\n", withFail, uartRegister(1));
        const unsigned withoutFail = criticalAnswer(0x00);
        printf("fail not allowed: al=%u\n", withoutFail);
        if (withoutFail != 2) return 1;
    }
    asm volatile("int $0x23" : : : "memory");  // DOS's Ctrl-C call, or its "terminate through int 23h"
    printf("still running\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "FORMAT") == 0) {
        for (const auto& c : teldo::dosbox::kFormatCases) printCase(c);
        return argc >= 3 ? parseStatus(argv[2]) : 0;
    }
    if (argc == 3 && strcmp(argv[1], "LINES") == 0) return printLines(argv[2]);
    if (argc == 2 && strcmp(argv[1], "TICKS") == 0) return countTicks();
    if (argc == 2 && strcmp(argv[1], "BREAK") == 0) return raiseBreak(false);
    if (argc == 2 && strcmp(argv[1], "CRITICAL") == 0) return raiseBreak(true);
    printf("usage: PROBE FORMAT [STATUS] | LINES FILE | TICKS | BREAK | CRITICAL\n");
    return 2;
}
