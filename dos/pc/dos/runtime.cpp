// The small C runtime of TELDO.EXE: what MAIN and COMM use of the C library, over DOS.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos/pc/dos/dos_calls.h"

extern "C" {
// The addresses of these two symbols bound the heap; nothing is read through them as text. The
// code takes them as char pointers and subtracts them to get the heap's size in bytes.
extern char __heap_start[];
extern char __heap_end[];
int main(int argc, char** argv);
void teldo_dos_install_break_handler();
}

namespace {

// ---- formatted output --------------------------------------------------------------------

// Where formatted characters go: a bounded string or the console.
class CharSink {
public:
    // Implementations must add one to count_ for a character even when they drop it, because
    // count() is what format returns and so what the printf family reports.
    virtual void put(char ch) = 0;
    int count() const { return count_; }
protected:
    // Protected and not virtual: the sinks live on the stack of vprintf and vsnprintf, and nobody
    // can delete one through a CharSink pointer.
    ~CharSink() = default;
    int count_ = 0;
};

// Keeps what fits in the caller's buffer and goes on counting the rest. With size 4 and the text
// "12345" it stores "123", finish() ends it at index 3, and count() is 5, so a caller can tell
// that the text was cut.
class StringSink final : public CharSink {
public:
    StringSink(char* out, size_t size) : out_(out), size_(size) {}
    void put(char ch) override {
        // The + 1 keeps one byte free for the '\0' of finish(). A null buffer or a size of 0
        // stores nothing, which allows a call that only measures.
        if (out_ != nullptr && static_cast<size_t>(count_) + 1 < size_) out_[count_] = ch;
        ++count_;
    }
    void finish() {
        if (out_ == nullptr || size_ == 0) return;
        // The terminator goes right after the text when it fitted, otherwise into the last byte of
        // the buffer.
        const size_t end = static_cast<size_t>(count_) < size_ ? static_cast<size_t>(count_) : size_ - 1;
        out_[end] = '\0';
    }
private:
    char* out_;
    size_t size_;
};

// Standard output in text mode: '\n' becomes CR LF, as a DOS console needs.
class ConsoleSink final : public CharSink {
public:
    void put(char ch) override {
        if (ch == '\n') store('\r');
        store(ch);
        // A '\n' counts once though two bytes go out, so printf reports the characters of the
        // format's result and not the bytes sent to DOS.
        ++count_;
    }
    // false when DOS refused the write (e.g. a full disk behind a redirection).
    bool flush() {
        bool written = true;
        // A short write counts as a failure too: DOS reports fewer bytes than asked for when a
        // disk fills up. An empty buffer is not written at all, since a DOS write of zero bytes to
        // a file would truncate it.
        if (used_ > 0) written = teldo::dos::writeHandle(1, buf_, used_) == used_;
        used_ = 0;
        return written;
    }
private:
    void store(char ch) {
        // Makes room before storing, so used_ stays at or below 128. The last part of the text
        // remains here until vprintf calls flush().
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = ch;
    }
    char buf_[128];
    uint16_t used_ = 0;
};

void putRepeated(CharSink& sink, char ch, int count) {
    for (int i = 0; i < count; ++i) sink.put(ch);
}

// One parsed conversion. A negative precision means that none was given, which differs from 0.
struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool blank = false;
    int width = 0;
    int precision = -1;
};

// Lays out one field as blanks, sign, zeros, text, blanks, where the padding goes to just one of
// the three places. "%06d" of -42 has length 2 and a sign of 1, so pad is 3 and the result is
// "-00042". The '-' flag wins over '0'. The text is taken by length, so "%c" can print a '\0'.
void putField(CharSink& sink, const Spec& spec, const char* text, int length, const char* sign) {
    const int signLength = static_cast<int>(strlen(sign));
    const int pad = spec.width > length + signLength ? spec.width - length - signLength : 0;
    if (!spec.left && !spec.zero) putRepeated(sink, ' ', pad);
    for (const char* s = sign; *s != '\0'; ++s) sink.put(*s);
    if (!spec.left && spec.zero) putRepeated(sink, '0', pad);
    for (int i = 0; i < length; ++i) sink.put(text[i]);
    if (spec.left) putRepeated(sink, ' ', pad);
}

// Takes the spec by value because it may clear the zero flag for this number alone. The caller
// passes the magnitude and the sign apart, so that putField can put zeros between them.
void putNumber(CharSink& sink, Spec spec, uint32_t value, unsigned base, bool upper, const char* sign) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[16];
    int length = 0;
    char reversed[12];
    int n = 0;
    // Digits come out lowest first and are turned round below. The do-while gives the value 0 its
    // one digit; 32 bits need at most ten digits in base 10.
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    if (spec.precision == 0 && n == 1 && reversed[0] == '0') n = 0;  // "%.0d" of 0 is empty
    for (int i = n; i < spec.precision && length < 12; ++i) text[length++] = '0';
    while (n > 0) text[length++] = reversed[--n];
    // A precision on a number switches zero padding off, as in C: "%08.3d" of 5 makes "005" with
    // five blanks before it.
    if (spec.precision >= 0) spec.zero = false;
    putField(sink, spec, text, length, sign);
}

// Walks the format once, sending plain characters straight to the sink. For a conversion, p moves
// over flags, width, precision and length letters and is left on the conversion letter, which the
// loop's own ++p then steps over. Arguments must be fetched in exactly the order the format names
// them, with a '*' before the value it applies to.
int format(CharSink& sink, const char* fmt, va_list args) {
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            sink.put(*p);
            continue;
        }
        Spec spec;
        // Flags may come in any order and may repeat. A '0' here is a flag; the width that follows
        // therefore starts with another digit.
        for (++p;; ++p) {
            if (*p == '-') spec.left = true;
            else if (*p == '0') spec.zero = true;
            else if (*p == '+') spec.plus = true;
            else if (*p == ' ') spec.blank = true;
            else break;
        }
        if (*p == '*') {
            spec.width = va_arg(args, int);
            // A negative width from '*' means left alignment: -7 acts like "%-7".
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            // A '.' without digits means precision 0. A negative one from '*' stays negative and
            // so counts as not given.
            spec.precision = 0;
            if (*p == '*') {
                spec.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
            }
        }
        while (*p == 'h' || *p == 'l' || *p == 'z') ++p;  // int, long and size_t: all 32 bits
        switch (*p) {
        case 'd':
        case 'i': {
            const int32_t value = va_arg(args, int32_t);
            const char* sign = value < 0 ? "-" : spec.plus ? "+" : spec.blank ? " " : "";
            // Negating as unsigned also works for the lowest int: -2147483648 becomes 2147483648,
            // which an int32_t could not hold.
            const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            putNumber(sink, spec, magnitude, 10, false, sign);
            break;
        }
        case 'u':
            putNumber(sink, spec, va_arg(args, uint32_t), 10, false, "");
            break;
        case 'x':
        case 'X':
            putNumber(sink, spec, va_arg(args, uint32_t), 16, *p == 'X', "");
            break;
        case 'c': {
            const char ch = static_cast<char>(va_arg(args, int));
            // Characters and strings are padded with blanks even when the '0' flag is given.
            spec.zero = false;
            putField(sink, spec, &ch, 1, "");
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (spec.precision < 0 || length < spec.precision)) ++length;
            spec.zero = false;
            putField(sink, spec, text, length, "");
            break;
        }
        case '%':
            sink.put('%');
            break;
        // Must return here: p stands on the terminator, and the loop's ++p would carry it past the
        // end of the format.
        case '\0':
            return sink.count();  // a lone '%' at the end
        default:
            sink.put('%');  // unknown conversion: shown as written
            sink.put(*p);
            break;
        }
    }
    return sink.count();
}

// ---- files -------------------------------------------------------------------------------

constexpr int kMaxOpenFiles = 4;

}  // namespace

// State of one open file. The bytes buf[pos] up to buf[length - 1] are read from DOS but not yet
// handed out; pos == length means that the next read has to refill the buffer.
struct teldo_dos_file {
    bool inUse;
    bool text;
    bool error;
    bool atEnd;
    uint16_t handle;
    uint16_t pos;
    uint16_t length;
    // Holds one character, put there by ungetc or by fgetc when it looked past a CR. fgetc hands
    // it out before anything from buf.
    int pushedBack;  // EOF: none
    unsigned char buf[512];
};

namespace {

// Static storage starts out zeroed, so each slot begins with inUse false. fopen hands out the
// slots and exit closes those still in use.
teldo_dos_file openFiles[kMaxOpenFiles];

// Gives the next byte without any line-end handling and refills the buffer when it is used up. The
// buffer is unsigned, so byte 0xFF comes back as 255 and cannot be mistaken for EOF.
int nextRawByte(FILE* file) {
    if (file->pos == file->length) {
        // End and error are both sticky: once either is set, DOS is not asked again. pos and
        // length stay equal after a failed or empty read, so later calls come back to this test.
        if (file->atEnd || file->error) return EOF;
        const int32_t got = teldo::dos::readHandle(file->handle, file->buf, sizeof file->buf);
        if (got < 0) file->error = true;
        if (got <= 0) {
            file->atEnd = got == 0;
            return EOF;
        }
        file->pos = 0;
        file->length = static_cast<uint16_t>(got);
    }
    return file->buf[file->pos++];
}

// ---- heap --------------------------------------------------------------------------------

// Blocks follow one another from __heap_start; each starts with this header.
struct BlockHeader {
    uint16_t size;  // bytes after the header
    uint16_t used;
};

constexpr uint16_t kAlign = 4;

BlockHeader* firstBlock() { return reinterpret_cast<BlockHeader*>(__heap_start); }
char* heapEnd() { return __heap_end; }
// Blocks have no links; the next header is found from the size alone. The sizes and headers must
// therefore add up exactly to heapEnd(), where the walks in malloc and free stop.
BlockHeader* nextBlock(BlockHeader* block) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block + 1) + block->size);
}
// Set by the first malloc, so constructors that run before main can allocate without a set-up
// call.
bool heapReady = false;

// Makes the whole heap one free block. Its size has to fit the 16-bit field, which holds because
// the program lives in one 64 KiB segment.
void initHeap() {
    BlockHeader* all = firstBlock();
    all->size = static_cast<uint16_t>(heapEnd() - __heap_start - sizeof(BlockHeader));
    all->used = 0;
    heapReady = true;
}

// ---- exit --------------------------------------------------------------------------------

constexpr int kMaxExitFunctions = 8;
void (*exitFunctions[kMaxExitFunctions])(void);
int exitFunctionCount = 0;

// A destructor call for a static object, as the C++ compiler registers it through __cxa_atexit:
// the function and the object to pass to it.
struct CxaExit {
    void (*function)(void*);
    void* argument;
};
CxaExit cxaExitFunctions[kMaxExitFunctions];
int cxaExitCount = 0;

// ---- command line --------------------------------------------------------------------------

constexpr int kMaxArgs = 32;
// The argv strings point into this copy, which is cut up in place, so it has to stay alive as long
// as main runs.
char commandTail[128];
char programPath[80];
// One entry more than kMaxArgs, for the null pointer that closes argv.
char* argvTable[kMaxArgs + 1];

// DOS 3 and later put the program's full path after the environment's closing empty string.
void readProgramPath() {
    const uint16_t psp = teldo::dos::programSegment();
    const uint16_t env = teldo::dos::farWord(psp, 0x2C);
    // The fallback name goes in first; the early returns below and an empty path leave it
    // standing.
    strcpy(programPath, "TELDO.EXE");
    // The word at PSP:2Ch is the segment of the environment; 0 means that there is none.
    if (env == 0) return;
    uint16_t at = 0;
    while (at < 0x7FFF && !(teldo::dos::farByte(env, at) == 0 && teldo::dos::farByte(env, at + 1) == 0)) ++at;
    // Here at stands on the first of the two closing zero bytes. The word after them counts the
    // strings that follow; 0 means no path.
    if (at >= 0x7FFF || teldo::dos::farWord(env, at + 2) == 0) return;
    // Skips the two zeros and the count word. With the environment "A=B", at is 3, the count is at
    // 5 and the path starts at 7.
    at += 4;
    size_t n = 0;
    while (n + 1 < sizeof programPath) {
        const char ch = static_cast<char>(teldo::dos::farByte(env, static_cast<uint16_t>(at + n)));
        if (ch == '\0') break;
        programPath[n++] = ch;
    }
    if (n > 0) programPath[n] = '\0';
}

// The command tail at PSP:80h (length byte, text, CR), split at blanks and tabs.
int splitCommandTail() {
    const uint16_t psp = teldo::dos::programSegment();
    size_t length = teldo::dos::farByte(psp, 0x80);
    // The length byte can say up to 255, but one of the 128 bytes here is needed for the
    // terminator.
    if (length > sizeof commandTail - 1) length = sizeof commandTail - 1;
    for (size_t i = 0; i < length; ++i) commandTail[i] = static_cast<char>(teldo::dos::farByte(psp, static_cast<uint16_t>(0x81 + i)));
    commandTail[length] = '\0';
    int argc = 0;
    argvTable[argc++] = programPath;
    char* p = commandTail;
    // Blanks and tabs before an argument are overwritten with '\0', which also ends the argument
    // before them. The tail " a.txt 9" gives argc 3 with "a.txt" and "9" after the program path.
    // Quotes have no special meaning, so an argument cannot contain a blank.
    while (*p != '\0' && *p != '\r') {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (*p == '\0' || *p == '\r') break;
        // Further arguments are dropped. The last one kept has already been ended, because the
        // blanks after it were cleared just above.
        if (argc == kMaxArgs) break;
        argvTable[argc++] = p;
        while (*p != '\0' && *p != '\r' && *p != ' ' && *p != '\t') ++p;
    }
    // The last argument may run right up to the CR, which would otherwise stay part of it.
    if (*p == '\r') *p = '\0';
    argvTable[argc] = nullptr;
    return argc;
}

}  // namespace

extern "C" {

// ---- entry, called by the start-up code once .bss is clear and constructors have run ----

[[noreturn]] void teldo_dos_run() {
    // Goes in before main so that Ctrl-C during the program reaches breakBody, which restores the
    // vectors and the interrupt mask and then leaves through exit.
    teldo_dos_install_break_handler();
    readProgramPath();
    const int argc = splitCommandTail();
    exit(main(argc, argvTable));
}

// The C++ compiler's calls to __cxa_atexit refer to this symbol to name the module. The program is
// a single module, so the third argument is ignored below.
void* __dso_handle = nullptr;

// Returns -1 when the table is full, and that destructor is then not run at exit.
int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (cxaExitCount == kMaxExitFunctions) return -1;
    cxaExitFunctions[cxaExitCount++] = {function, argument};
    return 0;
}

// Fills the table slots of pure virtual functions such as CharSink::put. It writes directly to
// handle 2 and ends the program without exit functions, since the objects may be half built or
// half destroyed.
void __cxa_pure_virtual() {
    static const char text[] = "pure virtual call\r\n";
    teldo::dos::writeHandle(2, text, sizeof text - 1);
    teldo::dos::terminate(0xFF);
}

int atexit(void (*function)(void)) {
    if (exitFunctionCount == kMaxExitFunctions) return -1;
    exitFunctions[exitFunctionCount++] = function;
    return 0;
}

// Runs the atexit functions, then the registered destructors, each list from last to first, then
// closes files. The counts drop before the call, so a function that itself calls exit is not
// started a second time. DOS takes one byte of status: 256 arrives as 0.
void exit(int status) {
    while (exitFunctionCount > 0) exitFunctions[--exitFunctionCount]();
    while (cxaExitCount > 0) {
        const CxaExit& entry = cxaExitFunctions[--cxaExitCount];
        entry.function(entry.argument);
    }
    for (teldo_dos_file& file : openFiles) {
        if (file.inUse) fclose(&file);
    }
    teldo::dos::terminate(static_cast<uint8_t>(status));
}

// Ends at once: no exit functions, no destructors and no closing of files by this runtime.
void abort(void) { teldo::dos::terminate(3); }

// ---- memory and strings --------------------------------------------------------------------

// rep movsb/stosb run with 16-bit addresses here (CX, SI, DI): every block is below 64 KiB.
void* memset(void* dest, int value, size_t count) {
    void* d = dest;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return dest;
}

void* memcpy(void* dest, const void* src, size_t count) {
    void* d = dest;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
    return dest;
}

// Copies upwards when dest lies below src and downwards otherwise, so that overlapping bytes are
// read before they are overwritten. Moving "abc" up by one must start at 'c'; from the front it
// would give "aaa".
void* memmove(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        for (size_t i = count; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    // Compared as unsigned, so characters above 0x7F sort after ASCII even where char is signed.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

char* strcpy(char* dest, const char* src) {
    char* d = dest;
    while ((*d++ = *src++) != '\0') {}
    return dest;
}

// Fills the rest of dest with zeros, but writes no terminator when src has count characters or
// more.
char* strncpy(char* dest, const char* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i] != '\0'; ++i) dest[i] = src[i];
    for (; i < count; ++i) dest[i] = '\0';
    return dest;
}

void* malloc(size_t size) {
    if (!heapReady) initHeap();
    if (size == 0 || size > 0xFFF0) return nullptr;
    // Rounds up to a multiple of 4: 10 becomes 12. The limit of 0xFFF0 above keeps the result
    // within 16 bits.
    const uint16_t wanted = static_cast<uint16_t>((size + kAlign - 1) & ~static_cast<size_t>(kAlign - 1));
    for (BlockHeader* block = firstBlock(); reinterpret_cast<char*>(block) < heapEnd(); block = nextBlock(block)) {
        if (block->used || block->size < wanted) continue;
        // Split when the rest can hold a header and a little more.
        if (block->size >= wanted + sizeof(BlockHeader) + kAlign) {
            // The new header sits right behind the part handed out. A block of 100 split for 12
            // leaves 100 - 12 - 4 = 84 bytes. A block of 16 asked for 12 is handed out whole, as
            // the rest could hold no more than a header.
            BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block + 1) + wanted);
            rest->size = static_cast<uint16_t>(block->size - wanted - sizeof(BlockHeader));
            rest->used = 0;
            block->size = wanted;
        }
        block->used = 1;
        return block + 1;
    }
    return nullptr;
}

void free(void* memory) {
    if (memory == nullptr) return;
    // The header lies directly before the memory, so the pointer must be the exact one that malloc
    // returned.
    static_cast<BlockHeader*>(memory)[-1].used = 0;
    // Join every run of free neighbours, so the space can be handed out whole again.
    for (BlockHeader* block = firstBlock(); reinterpret_cast<char*>(block) < heapEnd(); block = nextBlock(block)) {
        if (block->used) continue;
        // The neighbour is looked up again from block each time, because the block has just grown
        // over it. Its header becomes usable space as well: 12 + 4 + 84 gives back the 100.
        for (BlockHeader* next = nextBlock(block); reinterpret_cast<char*>(next) < heapEnd() && !next->used;
             next = nextBlock(block)) {
            block->size = static_cast<uint16_t>(block->size + sizeof(BlockHeader) + next->size);
        }
    }
}

// ---- console -----------------------------------------------------------------------------------

int vprintf(const char* fmt, va_list args) {
    ConsoleSink sink;
    const int count = format(sink, fmt, args);
    // Each call has its own sink and must empty it here, or the end of the text would be lost with
    // the sink.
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
    const int count = format(sink, fmt, args);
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

// printf returns 1 when the character went out, also for '\n' although that becomes two bytes.
int putchar(int ch) { return printf("%c", ch) == 1 ? static_cast<unsigned char>(ch) : EOF; }

int puts(const char* text) { return printf("%s\n", text) < 0 ? EOF : 1; }

int fflush(FILE*) { return 0; }  // console output is written by every call

// ---- files ---------------------------------------------------------------------------------------

FILE* fopen(const char* name, const char* mode) {
    // Accepts modes such as "r", "rb" and "rt" and refuses writing, including "r+" and "rb+".
    // mode[2] is looked at only when mode[1] is not the terminator.
    if (mode[0] != 'r' || mode[1] == '+' || (mode[1] != '\0' && mode[2] == '+')) return nullptr;
    teldo_dos_file* file = nullptr;
    for (teldo_dos_file& slot : openFiles) {
        if (!slot.inUse) {
            file = &slot;
            break;
        }
    }
    // A slot is found before DOS opens the file, so a full table leaves no handle behind. The slot
    // is marked in use only once the open has succeeded.
    if (file == nullptr) return nullptr;
    const int32_t handle = teldo::dos::openForReading(name);
    if (handle < 0) return nullptr;
    file->inUse = true;
    file->text = mode[1] != 'b' && (mode[1] == '\0' || mode[2] != 'b');
    file->error = false;
    file->atEnd = false;
    file->handle = static_cast<uint16_t>(handle);
    file->pos = 0;
    file->length = 0;
    file->pushedBack = EOF;
    return file;
}

int ungetc(int ch, FILE* file) {
    // There is room for one character; another is refused until fgetc has taken it.
    if (ch == EOF || file->pushedBack != EOF) return EOF;
    file->pushedBack = static_cast<unsigned char>(ch);
    return file->pushedBack;
}

int fgetc(FILE* file) {
    if (file->pushedBack != EOF) {
        const int ch = file->pushedBack;
        file->pushedBack = EOF;
        return ch;
    }
    const int ch = nextRawByte(file);
    if (!file->text || ch != '\r') return ch;
    // Text mode: CR LF is one line end; a lone CR stays.
    const int next = nextRawByte(file);
    if (next == '\n') return '\n';
    // The byte after the CR was read only to look for an LF, so it is kept for the next call.
    if (next != EOF) file->pushedBack = next;
    return ch;
}

int getc(FILE* file) { return fgetc(file); }

// Reads up to and including '\n', or size - 1 characters. A last line without '\n' is still
// returned; the call after it finds nothing and gives null. A read error gives null even when some
// characters were stored.
char* fgets(char* buf, int size, FILE* file) {
    if (size <= 0) return nullptr;
    int length = 0;
    while (length < size - 1) {
        const int ch = fgetc(file);
        if (ch == EOF) break;
        buf[length++] = static_cast<char>(ch);
        if (ch == '\n') break;
    }
    buf[length] = '\0';
    if (file->error || length == 0) return nullptr;
    return buf;
}

int ferror(FILE* file) { return file->error ? 1 : 0; }

// Becomes true only after a read has met the end, not when the last byte is handed out. A
// pushed-back character makes it false again until that is read.
int feof(FILE* file) { return file->atEnd && file->pos == file->length && file->pushedBack == EOF ? 1 : 0; }

int fclose(FILE* file) {
    if (file == nullptr || !file->inUse) return EOF;
    // The slot becomes free even if DOS then reports a failed close. Closing the same file again
    // before the slot is reused returns EOF.
    file->inUse = false;
    return teldo::dos::closeHandle(file->handle) ? 0 : EOF;
}

}  // extern "C"
