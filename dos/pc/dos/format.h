// The printf engine of TELDO.EXE, free of DOS so that the host build can hold it against
// its own C library: d i u x X c s %, flags - 0 + blank, width and precision (digits or *),
// length letters h l z read as 32 bits (int and long are both 32 bits on the DOS side).
#pragma once
#include <stdarg.h>
#include <stddef.h>

namespace teldo::dos {

// Where formatted characters go: a bounded string or the console.
class CharSink {
public:
    virtual void put(char ch) = 0;
    int count() const { return count_; }
protected:
    ~CharSink() = default;
    int count_ = 0;
};

// At most size - 1 characters and a NUL into out; count() is the full length.
class StringSink final : public CharSink {
public:
    StringSink(char* out, size_t size) : out_(out), size_(size) {}
    void put(char ch) override;
    void finish();
private:
    char* out_;
    size_t size_;
};

// The characters fmt and args make, into sink; returns their count.
int formatTo(CharSink& sink, const char* fmt, va_list args);

}  // namespace teldo::dos
