// Kept freestanding: the 16-bit DOS build compiles this file with nothing but <stdint.h>.
#include "image/srec.h"

namespace teldo {

namespace {

bool isHexDigit(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLineFiller(char ch) { return ch == ' ' || ch == '\r' || ch == '\n'; }

}  // namespace

// Blanks, CR and LF may stand anywhere in a record ("S1 05 2000 ..."): squeeze them out.
void removeRecordFillers(char* line) {
    char* out = line;
    for (const char* in = line; *in != '\0'; ++in) {
        if (!isLineFiller(*in)) *out++ = *in;
    }
    *out = '\0';
}

int hextodig(int ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return 0;
}

int getb(const char* text, uint8_t& value, uint8_t& sum) {
    // The first test stops at the terminator, so text[1] is never read past the string.
    if (!isHexDigit(text[0]) || !isHexDigit(text[1])) return 1;
    value = static_cast<uint8_t>(16 * hextodig(text[0]) + hextodig(text[1]));
    sum = static_cast<uint8_t>(sum + value);
    return 0;
}

namespace {

// S5 (16-bit) and S6 (24-bit): the number of S1 records before it, and nothing else.
RecordOutcome applyCountRecord(const char* line, int countBytes, const RecordPass& pass) {
    uint8_t sum = 0;
    uint8_t length = 0;
    if (getb(line + 2, length, sum) != 0 || length != countBytes + 1) return RecordOutcome::Bad;
    uint32_t count = 0;
    const char* pos = line + 4;
    for (int i = 0; i < countBytes; ++i, pos += 2) {
        uint8_t value = 0;
        if (getb(pos, value, sum) != 0) return RecordOutcome::Bad;
        count = count * 256u + value;
    }
    uint8_t checksum = 0;
    uint8_t unused = 0;
    if (getb(pos, checksum, unused) != 0 || checksum != static_cast<uint8_t>(~sum)) return RecordOutcome::Bad;
    return count == pass.dataRecords ? RecordOutcome::Continue : RecordOutcome::Bad;
}

}  // namespace

RecordOutcome applyRecordLine(char* line, RecordSink& sink, RecordPass& pass) {
    removeRecordFillers(line);
    if (line[0] != 'S' || line[1] == '\0') return RecordOutcome::Bad;
    if (line[1] == '0') return RecordOutcome::Continue;
    if (line[1] == '9') {
        pass.ended = true;
        return RecordOutcome::End;
    }
    if (line[1] == '5') return applyCountRecord(line, 2, pass);
    if (line[1] == '6') return applyCountRecord(line, 3, pass);
    if (line[1] != '1') return RecordOutcome::Bad;
    pass.dataRecords = pass.dataRecords + 1;

    uint8_t sum = 0;
    uint8_t count = 0;
    uint8_t high = 0;
    uint8_t low = 0;
    if (getb(line + 2, count, sum) != 0) return RecordOutcome::Bad;
    if (getb(line + 4, high, sum) != 0) return RecordOutcome::Bad;
    if (getb(line + 6, low, sum) != 0) return RecordOutcome::Bad;
    const uint32_t address = static_cast<uint32_t>(high) * 256u + low;

    // Each getb stops at a missing pair, so pos never passes the line's terminator.
    const char* pos = line + 8;
    for (int k = 0; k < count - 3; ++k, pos += 2) {
        uint8_t value = 0;
        if (getb(pos, value, sum) != 0) return RecordOutcome::Bad;
        if (!sink.store(address + static_cast<uint32_t>(k), value)) return RecordOutcome::Bad;
    }

    const uint8_t expected = static_cast<uint8_t>(~sum);
    uint8_t checksum = 0;
    uint8_t unused = 0;
    if (getb(pos, checksum, unused) != 0) return RecordOutcome::Bad;
    return checksum == expected ? RecordOutcome::Continue : RecordOutcome::Bad;
}

}  // namespace teldo
