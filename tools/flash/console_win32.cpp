/*
 * The console control handler and wait() meet at one event, kept in a global because the handler
 * gets no context pointer.
 */
#include <windows.h>
#include <io.h>

#include <atomic>

#include "tools/flash/console_platform.h"

namespace teldo::flash {
namespace {

// The handler runs on a thread of the system's; it only signals the event.
std::atomic<HANDLE> interruptEvent{nullptr};

BOOL WINAPI onControl(DWORD) {
    const HANDLE event = interruptEvent.load();
    // FALSE passes the event to the next handler, by default the one that ends the process.
    if (event == nullptr) return FALSE;
    SetEvent(event);
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    // Auto-reset: a successful wait clears it, so several presses before that count as one.
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return;
    interruptEvent.store(event);
    SetConsoleCtrlHandler(onControl, TRUE);
    // Not a descriptor here: 0 tells the destructor there is an event to close.
    fd_ = 0;
}

InterruptWatch::~InterruptWatch() {
    if (fd_ < 0) return;
    SetConsoleCtrlHandler(onControl, FALSE);
    CloseHandle(interruptEvent.exchange(nullptr));
}

bool InterruptWatch::wait(int ms) {
    const HANDLE event = interruptEvent.load();
    if (event == nullptr) {
        Sleep(static_cast<DWORD>(ms));
        return false;
    }
    return WaitForSingleObject(event, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int stderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive: 0 to 79 gives 80 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace teldo::flash
