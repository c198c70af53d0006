#include "image/text_sink.h"

#include <cstdarg>
#include <cstdio>

namespace teldo {

const char* MessageText::format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // vsnprintf cuts a message that would not fit; it never writes past the buffer.
    const int written = std::vsnprintf(text_, sizeof text_, format, args);
    va_end(args);
    if (written < 0) text_[0] = '\0';
    return text_;
}

}  // namespace teldo
