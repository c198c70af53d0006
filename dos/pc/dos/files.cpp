// Read-only files of TELDO.EXE over DOS handles, text mode by default.
#include <stdint.h>
#include <stdio.h>

#include "dos/pc/dos/dos_calls.h"
#include "dos/pc/dos/runtime.h"

namespace {

constexpr int kMaxOpenFiles = 4;

}  // namespace

// One open file and its read buffer. The bytes from pos up to length are still unread; pos equal
// to length means the next raw read must go to DOS.
struct teldo_dos_file {
    bool inUse;
    bool text;
    bool error;
    bool atEnd;
    uint16_t handle;
    uint16_t pos;
    uint16_t length;
    int pushedBack;  // EOF: none
    unsigned char buf[512];
};

namespace {

teldo_dos_file openFiles[kMaxOpenFiles];

constexpr int kCtrlZ = 0x1A;

// Steps back over the Ctrl-Z that nextRawByte just returned, so pos is at least 1 here, even right
// after a refill. Each later read meets the same byte and gives EOF again.
int unreadCtrlZ(FILE* file) {
    file->pos = static_cast<uint16_t>(file->pos - 1);
    return EOF;
}

int nextRawByte(FILE* file) {
    if (file->pos == file->length) {
        // End and error both stick: DOS is not asked again once either is set.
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

}  // namespace

extern "C" {

FILE* fopen(const char* name, const char* mode) {
    // Only reading is offered: "r+", "r+b" and "rb+" are refused along with the write and append
    // modes.
    if (mode[0] != 'r' || mode[1] == '+' || (mode[1] != '\0' && mode[2] == '+')) return nullptr;
    teldo_dos_file* file = nullptr;
    for (teldo_dos_file& slot : openFiles) {
        if (!slot.inUse) {
            file = &slot;
            break;
        }
    }
    // The slot is found before DOS opens the file, so a full table leaves no handle behind. The
    // slot is marked in use only after the open succeeds.
    if (file == nullptr) return nullptr;
    const int32_t handle = teldo::dos::openForReading(name);
    if (handle < 0) return nullptr;
    file->inUse = true;
    // The test for a bare "r" comes first so that mode[2] is not read past the string's end.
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
    // There is room for one character; a second push before a read is refused with EOF.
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
    if (!file->text) return ch;
    // Text mode: a Ctrl-Z ends the file (left unread, so it ends it for good); CR LF is one
    // line end; a lone CR stays.
    if (ch == kCtrlZ) return unreadCtrlZ(file);
    if (ch != '\r') return ch;
    // A CR needs the byte after it to be judged, which may refill the buffer.
    const int next = nextRawByte(file);
    if (next == '\n') return '\n';
    if (next == kCtrlZ) {
        unreadCtrlZ(file);
    } else if (next != EOF) {
        // The slot is free here, because fgetc empties it before it reads any raw byte.
        file->pushedBack = next;
    }
    return ch;
}

int getc(FILE* file) { return fgetc(file); }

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
    // A last line without a newline is still returned, but a read error drops the part already
    // gathered.
    if (file->error || length == 0) return nullptr;
    return buf;
}

int ferror(FILE* file) { return file->error ? 1 : 0; }

int feof(FILE* file) { return file->atEnd && file->pos == file->length && file->pushedBack == EOF ? 1 : 0; }

int fclose(FILE* file) {
    if (file == nullptr || !file->inUse) return EOF;
    // The slot is freed first, so it can be used again even when DOS reports a failed close.
    file->inUse = false;
    return teldo::dos::closeHandle(file->handle) ? 0 : EOF;
}

void teldo_dos_close_files() {
    for (teldo_dos_file& file : openFiles) {
        if (file.inUse) fclose(&file);
    }
}

}  // extern "C"
