// How the image and loader code reach "the file label" and "the message list"
// without a window: one text holder and one line sink.
#pragma once
#include <cstddef>
#include <string>
#include <utility>

namespace teldo {

class TextHolder {
public:
    virtual const char* text() const = 0;
    virtual void setText(const char* text) = 0;
protected:
    ~TextHolder() = default;
};

// A text holder over a string, for the tools and the tests that have no window.
class StringText : public TextHolder {
public:
    explicit StringText(std::string text = "") : text_(std::move(text)) {}
    const char* text() const override { return text_.c_str(); }
    void setText(const char* text) override { text_ = text; }
private:
    std::string text_;
};

class LineSink {
public:
    virtual void addLine(const char* line) = 0;
protected:
    ~LineSink() = default;
};

// Room for a full path (PATH_MAX) plus the longest message around it.
constexpr std::size_t kMessageTextSize = 100 + 4096;

// The buffer a message is formatted into before it goes to a list, a caption or a file.
// Each user (a run, a window, a check) owns one, so runs in several threads share none.
// Formatting is always bounded: a message that does not fit is cut, never overrun.
class MessageText {
public:
    // printf-style into the buffer; returns the text.
    const char* format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* text() const { return text_; }
private:
    char text_[kMessageTextSize] = {};
};

}  // namespace teldo
