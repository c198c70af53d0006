// Console output and string formatting of TELDO.EXE over the printf engine.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "dos/pc/dos/dos_calls.h"
#include "dos/pc/dos/format.h"

namespace {

using teldo::dos::CharSink;
using teldo::dos::StringSink;

// Standard output in text mode: '\n' becomes CR LF, as a DOS console needs.
class ConsoleSink final : public CharSink {
public:
    void put(char ch) override {
        if (ch == '\n') store('\r');
        store(ch);
        ++count_;
    }
    // false when DOS refused the write (e.g. a full disk behind a redirection).
    bool flush() {
        bool written = true;
        if (used_ > 0) written = teldo::dos::writeHandle(1, buf_, used_) == used_;
        used_ = 0;
        return written;
    }
private:
    void store(char ch) {
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = ch;
    }
    char buf_[128];
    uint16_t used_ = 0;
};

}  // namespace

extern "C" {

int vprintf(const char* fmt, va_list args) {
    ConsoleSink sink;
    const int count = teldo::dos::formatTo(sink, fmt, args);
    return sink.flush() ? count : -1;
}

int printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int count = vprintf(fmt, args);
    va_end(args);
    return count;
}

int vsnprintf(char* out, size_t size, const char* fmt, va_list args) {
    StringSink sink(out, size);
    const int count = teldo::dos::formatTo(sink, fmt, args);
    sink.finish();
    return count;
}

int snprintf(char* out, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int count = vsnprintf(out, size, fmt, args);
    va_end(args);
    return count;
}

int putchar(int ch) { return printf("%c", ch) == 1 ? static_cast<unsigned char>(ch) : EOF; }

int puts(const char* text) { return printf("%s\n", text) < 0 ? EOF : 1; }

int fflush(FILE*) { return 0; }  // console output is written by every call

}  // extern "C"
