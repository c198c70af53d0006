/*
 * Turns a printf format and its arguments into characters, handed one at a time to a sink that
 * counts them. formatTo parses each conversion into a Conversion, and numbers pass through
 * putNumber, which makes the digits, before putField adds sign and padding. StringSink keeps what
 * fits in its buffer but counts everything, and its text has no closing NUL until finish is
 * called.
 */
#include "dos/pc/dos/format.h"

#include <stdint.h>
#include <string.h>

namespace teldo::dos {

void StringSink::put(char ch) {
    // One place is held back for the NUL: with size 4, "hello" stores "hel" while the count
    // reaches 5, and finish then puts the NUL at index 3.
    if (out_ != nullptr && static_cast<size_t>(count_) + 1 < size_) out_[count_] = ch;
    ++count_;
}

void StringSink::finish() {
    if (out_ == nullptr || size_ == 0) return;
    const size_t end = static_cast<size_t>(count_) < size_ ? static_cast<size_t>(count_) : size_ - 1;
    out_[end] = '\0';
}

namespace {

void putRepeated(CharSink& sink, char ch, int count) {
    for (int i = 0; i < count; ++i) sink.put(ch);
}

struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool blank = false;
    int width = 0;
    // Negative means no precision was given, which differs from 0: "%.0s" prints nothing, "%s" the
    // whole string.
    int precision = -1;
};

void putField(CharSink& sink, const Conversion& conv, const char* text, int length, const char* sign) {
    const int signLength = static_cast<int>(strlen(sign));
    // The sign takes part of the width: "%06d" of -42 has 2 digits and 1 sign, so pad is 3 and the
    // result is "-00042". Zeros go after the sign and blanks before it; the left flag overrides
    // the zero flag.
    const int pad = conv.width > length + signLength ? conv.width - length - signLength : 0;
    if (!conv.left && !conv.zero) putRepeated(sink, ' ', pad);
    for (const char* s = sign; *s != '\0'; ++s) sink.put(*s);
    if (!conv.left && conv.zero) putRepeated(sink, '0', pad);
    for (int i = 0; i < length; ++i) sink.put(text[i]);
    if (conv.left) putRepeated(sink, ' ', pad);
}

// Takes conv by value, so it can clear the zero flag without changing the caller's copy.
void putNumber(CharSink& sink, Conversion conv, uint32_t value, unsigned base, bool upper, const char* sign) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[16];
    int length = 0;
    // Digits come out lowest first and are turned round below. The largest value, 4294967295,
    // needs 10 places in base 10.
    char reversed[12];
    int n = 0;
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    if (conv.precision == 0 && n == 1 && reversed[0] == '0') n = 0;  // "%.0d" of 0 is empty
    for (int i = n; i < conv.precision && length < 12; ++i) text[length++] = '0';
    while (n > 0) text[length++] = reversed[--n];
    // A precision switches zero padding off: "%05.3d" of 7 gives two blanks and "007".
    if (conv.precision >= 0) conv.zero = false;
    putField(sink, conv, text, length, sign);
}

}  // namespace

// Returns the sink's running count, so a sink that already holds characters has those included.
// The arguments must match the conversions in order and type, as nothing here can check them.
int formatTo(CharSink& sink, const char* fmt, va_list args) {
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            sink.put(*p);
            continue;
        }
        Conversion conv;
        for (++p;; ++p) {
            if (*p == '-') conv.left = true;
            else if (*p == '0') conv.zero = true;
            else if (*p == '+') conv.plus = true;
            else if (*p == ' ') conv.blank = true;
            else break;
        }
        if (*p == '*') {
            conv.width = va_arg(args, int);
            // A negative width from '*' means left-aligned: -6 acts as "%-6".
            if (conv.width < 0) {
                conv.left = true;
                conv.width = -conv.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') conv.width = conv.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            conv.precision = 0;
            if (*p == '*') {
                // A negative value from '*' counts as no precision, since later tests only ask
                // whether it is below 0.
                conv.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') conv.precision = conv.precision * 10 + (*p++ - '0');
            }
        }
        while (*p == 'h' || *p == 'l' || *p == 'z') ++p;  // int, long and size_t: all 32 bits
        switch (*p) {
        case 'd':
        case 'i': {
            const int32_t value = va_arg(args, int32_t);
            // With both flags given, plus wins over blank.
            const char* sign = value < 0 ? "-" : conv.plus ? "+" : conv.blank ? " " : "";
            // Negated as unsigned because the lowest int32_t has no positive counterpart:
            // -2147483648 gives 2147483648.
            const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            putNumber(sink, conv, magnitude, 10, false, sign);
            break;
        }
        case 'u':
            putNumber(sink, conv, va_arg(args, uint32_t), 10, false, "");
            break;
        case 'x':
        case 'X':
            putNumber(sink, conv, va_arg(args, uint32_t), 16, *p == 'X', "");
            break;
        case 'c': {
            const char ch = static_cast<char>(va_arg(args, int));
            conv.zero = false;
            putField(sink, conv, &ch, 1, "");
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (conv.precision < 0 || length < conv.precision)) ++length;
            conv.zero = false;
            putField(sink, conv, text, length, "");
            break;
        }
        case '%':
            sink.put('%');
            break;
        case '\0':
            // Must return rather than break: the loop's ++p would step over the NUL and read on
            // past the format.
            return sink.count();  // a lone '%' at the end
        default:
            sink.put('%');  // unknown conversion: shown as written
            sink.put(*p);
            break;
        }
    }
    return sink.count();
}

}  // namespace teldo::dos
