// The console of teldo on Windows: keys through the console API, without line input or
// echo while the machine runs; Ctrl-C ends the program with status 0, as on Linux. The
// console is switched to UTF-8 and the help box drawn in it, as Linux draws it in a UTF-8
// locale.
#include "dos/pc/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "dos/platform.h"

namespace teldo {

namespace pc {

namespace {

enum class Input : unsigned char { Console, Pipe, File, None };

struct Keyboard {
    HANDLE handle = INVALID_HANDLE_VALUE;
    Input kind = Input::None;
    DWORD savedMode = 0;
    bool modeSaved = false;
    int lookahead = -1;
    bool endOfInput = false;
};
// The process's one console, as stdin is.
Keyboard keyboard;

BOOL WINAPI onControl(DWORD) {
    restoreConsole();
    ExitProcess(0);  // the system closes the port with the process
}

void restoreAtExit() { restoreConsole(); }

bool isModifier(WORD key) {
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN:
        return true;
    default:
        return false;
    }
}

// Takes console events until a key press is found or none are left.
bool pollConsole() {
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(keyboard.handle, &waiting)) {
            keyboard.endOfInput = true;
            return false;
        }
        if (waiting == 0) return false;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputA(keyboard.handle, &record, 1, &got) || got == 0) return false;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown ||
            isModifier(record.Event.KeyEvent.wVirtualKeyCode))
            continue;
        // A key without a character (an arrow, a function key) is still one key.
        keyboard.lookahead = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        return true;
    }
}

bool pollStream() {
    if (keyboard.kind == Input::Pipe) {
        DWORD available = 0;
        if (!PeekNamedPipe(keyboard.handle, nullptr, 0, nullptr, &available, nullptr)) {
            keyboard.endOfInput = true;  // the writer has gone
            return false;
        }
        if (available == 0) return false;
    }
    unsigned char c = 0;
    DWORD got = 0;
    if (!ReadFile(keyboard.handle, &c, 1, &got, nullptr) || got == 0) {
        keyboard.endOfInput = true;
        return false;
    }
    keyboard.lookahead = c;
    return true;
}

}  // namespace

void prepareConsole() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(onControl, TRUE);
    keyboard.handle = GetStdHandle(STD_INPUT_HANDLE);
    if (keyboard.handle == INVALID_HANDLE_VALUE || keyboard.handle == nullptr) {
        keyboard.endOfInput = true;
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(keyboard.handle, &mode)) {
        keyboard.kind = Input::Console;
        keyboard.savedMode = mode;
        keyboard.modeSaved = true;
        (void)atexit(restoreAtExit);
        // Ctrl-C stays a signal (processed input); keys come one at a time, unseen.
        SetConsoleMode(keyboard.handle, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    } else {
        keyboard.kind = GetFileType(keyboard.handle) == FILE_TYPE_PIPE ? Input::Pipe : Input::File;
    }
}

void restoreConsole() {
    if (keyboard.modeSaved) SetConsoleMode(keyboard.handle, keyboard.savedMode);
}

bool pollKey() {
    prepareConsole();
    if (keyboard.lookahead >= 0) return true;
    if (keyboard.endOfInput || keyboard.kind == Input::None) return false;
    return keyboard.kind == Input::Console ? pollConsole() : pollStream();
}

int takeKey() {
    const int key = keyboard.lookahead;
    keyboard.lookahead = -1;
    return key;
}

bool keyboardEnded() { return keyboard.endOfInput; }

int consoleWaitFd() {
    // A console's input handle is signalled while events wait; a pipe's is not waitable.
    if (keyboard.kind != Input::Console) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(keyboard.handle));
}

bool consoleIsTerminal() {
    prepareConsole();
    return keyboard.kind == Input::Console;
}

}  // namespace pc

const BoxChars& boxChars() {
    static const BoxChars utf8{"┌", "─", "┐", "│", "├", "┤", "└", "┘"};
    return utf8;
}

}  // namespace teldo
