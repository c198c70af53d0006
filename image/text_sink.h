// How the image and loader code reach "the file label" and "the message list"
// without a window: one text holder and one line sink.
#pragma once
#include <cstddef>

namespace teldo {

class TextHolder {
public:
    virtual const char* text() const = 0;
    virtual void setText(const char* text) = 0;
protected:
    ~TextHolder() = default;
};

class LineSink {
public:
    virtual void addLine(const char* line) = 0;
protected:
    ~LineSink() = default;
};

// The shared message buffer. 100 characters in the original design; a path can be
// PATH_MAX long, so the buffer holds a full path plus the longest message around it.
// Formatting into it is always bounded (formatMessage truncates, never overruns).
constexpr std::size_t kMessageTextSize = 100 + 4096;
extern char messageText[kMessageTextSize];

// printf-style into messageText; returns messageText.
const char* formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace teldo
