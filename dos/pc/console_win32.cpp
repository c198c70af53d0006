// Console on a Windows console: keys through the console API, and UTF-8 output (the
// paths the program prints) while it lives, the code page put back on every way out. The
// help box comes before it, in the code page the console has (boxChars below).
#include "dos/pc/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "dos/platform.h"
#include "image/host_names.h"

namespace teldo {

namespace pc {

namespace {

enum class Input : unsigned char { Console, Pipe, File, None };

constexpr int kEsc = 27;

// The input mode as found, for the control handler, which runs on a thread of its own.
HANDLE restoreHandle = INVALID_HANDLE_VALUE;
DWORD restoreMode = 0;
volatile LONG modeSaved = 0;

void restoreInputMode() {
    if (InterlockedCompareExchange(&modeSaved, 0, 1) == 1) SetConsoleMode(restoreHandle, restoreMode);
}

BOOL WINAPI onControl(DWORD) {
    restoreInputMode();
    ExitProcess(0);  // the system closes the port with the process
}

bool isModifier(WORD key) {
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct Console::Backend {
    bool pollConsole();
    bool pollStream();

    HANDLE handle = INVALID_HANDLE_VALUE;
    Input kind = Input::None;
    int lookahead = -1;
    bool endOfInput = false;
    // Made after onControl is installed, so that its own control handler, which puts the
    // code page back, runs before onControl ends the process.
    std::unique_ptr<Utf8Console> utf8;
};

Console::Console() : backend_(std::make_unique<Backend>()) {
    Backend& b = *backend_;
    SetConsoleCtrlHandler(onControl, TRUE);
    b.utf8 = std::make_unique<Utf8Console>();
    b.handle = GetStdHandle(STD_INPUT_HANDLE);
    if (b.handle == INVALID_HANDLE_VALUE || b.handle == nullptr) {
        b.endOfInput = true;
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(b.handle, &mode)) {
        b.kind = Input::Console;
        restoreHandle = b.handle;
        restoreMode = mode;
        InterlockedExchange(&modeSaved, 1);
        // Ctrl-C stays a signal (processed input); keys come one at a time, unseen.
        SetConsoleMode(b.handle, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    } else {
        b.kind = GetFileType(b.handle) == FILE_TYPE_PIPE ? Input::Pipe : Input::File;
    }
}

Console::~Console() {
    backend_->utf8.reset();
    restoreInputMode();
    SetConsoleCtrlHandler(onControl, FALSE);
}

// Takes console events until a key press is found or none are left.
bool Console::Backend::pollConsole() {
    for (;;) {
        // Wine's console takes what its terminal sent only for a wait or a read: a wait
        // that returns at once lets it, and costs nothing elsewhere.
        (void)WaitForSingleObject(handle, 0);
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(handle, &waiting)) {
            endOfInput = true;
            return false;
        }
        if (waiting == 0) return false;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputA(handle, &record, 1, &got) || got == 0) return false;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType != KEY_EVENT || !key.bKeyDown || isModifier(key.wVirtualKeyCode)) continue;
        // Esc by its key: a terminal behind Wine gives it no character. A key without a
        // character (an arrow, a function key) is still one key.
        lookahead = key.wVirtualKeyCode == VK_ESCAPE ? kEsc : static_cast<unsigned char>(key.uChar.AsciiChar);
        return true;
    }
}

bool Console::Backend::pollStream() {
    if (kind == Input::Pipe) {
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
            endOfInput = true;  // the writer has gone
            return false;
        }
        if (available == 0) return false;
    }
    unsigned char c = 0;
    DWORD got = 0;
    if (!ReadFile(handle, &c, 1, &got, nullptr) || got == 0) {
        endOfInput = true;
        return false;
    }
    lookahead = c;
    return true;
}

bool Console::pollKey() {
    Backend& b = *backend_;
    if (b.lookahead >= 0) return true;
    if (b.endOfInput || b.kind == Input::None) return false;
    return b.kind == Input::Console ? b.pollConsole() : b.pollStream();
}

int Console::takeKey() {
    const int key = backend_->lookahead;
    backend_->lookahead = -1;
    return key;
}

bool Console::ended() const { return backend_->endOfInput; }

int Console::waitFd() const {
    // A console's input handle is signalled while events wait; a pipe's is not waitable.
    if (backend_->kind != Input::Console) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(backend_->handle));
}

bool Console::isTerminal() const { return backend_->kind == Input::Console; }

}  // namespace pc

// The box in the console's code page: the OEM code pages below hold these eight at the
// places code page 437 has them; UTF-8 has its own; with any other code page, or with no
// console at all, ASCII.
const BoxChars& boxChars() {
    static const BoxChars oem{"\xDA", "\xC4", "\xBF", "\xB3", "\xC3", "\xB4", "\xC0", "\xD9"};
    static const BoxChars utf8{"┌", "─", "┐", "│", "├", "┤", "└", "┘"};
    static const BoxChars ascii{"+", "-", "+", "|", "+", "+", "+", "+"};
    static constexpr UINT kOemWithBoxes[] = {437, 720, 737, 775, 850, 852, 855, 857,
                                             858, 860, 861, 862, 863, 865, 866, 869};
    const UINT cp = GetConsoleOutputCP();
    if (cp == CP_UTF8) return utf8;
    for (UINT oemCp : kOemWithBoxes) {
        if (cp == oemCp) return oem;
    }
    return ascii;
}

}  // namespace teldo
