#include "image/text_sink.h"

#include <cstdarg>
#include <cstdio>

namespace teldo {

char messageText[kMessageTextSize];

const char* formatMessage(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // vsnprintf cuts a message that would not fit; it never writes past the buffer.
    const int written = std::vsnprintf(messageText, sizeof messageText, format, args);
    va_end(args);
    if (written < 0) messageText[0] = '\0';
    return messageText;
}

}  // namespace teldo
