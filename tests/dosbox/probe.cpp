// PROBE.EXE: the DOS runtime and platform layer under test in DOSBox.
//   PROBE FORMAT [STATUS]   prints every format case, one per line ending in '|', and
//                           exits with STATUS (default 0)
//   PROBE LINES FILE        reads FILE in text mode with the record line reader, prints
//                           each line as its length and hexadecimal bytes ("long" for a
//                           line too long to be a record)
//   PROBE TICKS             counts timer ticks through a hook that chains to the BIOS
//                           handler while waiting about 550 ms; prints "ticks ok" when
//                           the count and the clock agree
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "FORMAT") == 0) {
        for (const auto& c : teldo::dosbox::kFormatCases) printCase(c);
        return argc >= 3 ? parseStatus(argv[2]) : 0;
    }
    if (argc == 3 && strcmp(argv[1], "LINES") == 0) return printLines(argv[2]);
    if (argc == 2 && strcmp(argv[1], "TICKS") == 0) return countTicks();
    printf("usage: PROBE FORMAT [STATUS] | LINES FILE | TICKS\n");
    return 2;
}
