// Freestanding-safe beyond <stdio.h>: the DOS build compiles this file as it is.
#include "image/text_line.h"

namespace teldo {

namespace {

constexpr int kCtrlZ = 0x1A;

// One character as DOS text mode hands it over, or EOF.
int nextChar(FILE* file) {
    int ch = getc(file);
    if (ch == kCtrlZ) {
        // Pushed back, so every later read meets it again: the file ends here for good.
        ungetc(ch, file);
        return EOF;
    }
    if (ch != '\r') return ch;
    const int next = getc(file);
    if (next == '\n') return '\n';
    if (next != EOF) ungetc(next, file);
    return ch;
}

}  // namespace

LineRead readRecordLine(char* buf, int size, FILE* file) {
    int length = 0;
    bool tooLong = size < 2;
    for (;;) {
        const int ch = nextChar(file);
        if (ch == EOF) break;
        if (ch == '\n') {
            if (!tooLong) buf[length++] = '\n';
            break;
        }
        // A line that does not fit is never split: the rest goes, up to its line end.
        if (length >= size - 2) tooLong = true;
        if (!tooLong) buf[length++] = static_cast<char>(ch);
    }
    if (size > 0) buf[tooLong ? 0 : length] = '\0';
    if (tooLong) return LineRead::TooLong;
    return ferror(file) || length == 0 ? LineRead::End : LineRead::Line;
}

RecordOutcome readRecord(FILE* file, char* line, RecordSink& sink, RecordPass& pass) {
    switch (readRecordLine(line, kRecordLineLimit, file)) {
    case LineRead::Line: return applyRecordLine(line, sink, pass);
    case LineRead::TooLong: return RecordOutcome::Bad;
    case LineRead::End: break;
    }
    return RecordOutcome::NoTerminator;
}

}  // namespace teldo
