/*
 * Does the same work with the Windows console API. A control handler on a system thread records
 * the first signal number and sets an event, and wait() sleeps on that event together with the one
 * wake() sets. Both events are file-wide because the handler gets no object passed to it, so there
 * is room for one watch at a time. One progress line is erased by printing blanks over it, several
 * by filling console cells from the row noted when they were drawn.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/host_names.h"
#include "tools/flash/console_platform.h"

namespace teldo::flash {
namespace {

using teldo::utf8Text;
using teldo::wideFileName;

// The handler runs on a thread of the system's; it only notes the event.
std::atomic<HANDLE> interruptEvent{nullptr};
// 0 until the first control event; nothing sets it back, so a later event makes wait() return the
// first number again.
std::atomic<int> interruptSignal{0};
HANDLE wakeEvent = nullptr;  // the watch's own: a run that ended

BOOL WINAPI onControl(DWORD type) {
    const HANDLE event = interruptEvent.load();
    // FALSE passes the event on to the next handler, in the end the default one, which ends the
    // process.
    if (event == nullptr) return FALSE;
    // A closed console window, a log-off or a shutdown is the hang-up of a terminal.
    const int number = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? SIGINT : 1;
    int none = 0;
    // Stores while the value is still 0, so a second event does not replace the first. It comes
    // before SetEvent so that the woken thread finds the number.
    interruptSignal.compare_exchange_strong(none, number);
    SetEvent(event);
    return TRUE;
}

HANDLE errorConsole() { return GetStdHandle(STD_ERROR_HANDLE); }

bool isConsole(DWORD which) {
    DWORD mode = 0;
    // The call fails for a file or a pipe, so its success marks a console.
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    // Auto-reset: a set lasts until one wait consumes it, so a wake() between two waits ends the
    // next one.
    wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // fd_ stays -1 and no handler is installed, so Ctrl-C keeps its default effect.
    if (event == nullptr) return;
    interruptEvent.store(event);
    SetConsoleCtrlHandler(onControl, TRUE);
    // Not a descriptor here, just the mark that tells the destructor a handler and its event
    // exist.
    fd_ = 0;
}

InterruptWatch::~InterruptWatch() {
    if (wakeEvent != nullptr) CloseHandle(wakeEvent);
    wakeEvent = nullptr;
    if (fd_ < 0) return;
    // The handler sets this event, so it is unregistered before the handle is closed.
    SetConsoleCtrlHandler(onControl, FALSE);
    CloseHandle(interruptEvent.exchange(nullptr));
}

void InterruptWatch::wake() {
    if (wakeEvent != nullptr) SetEvent(wakeEvent);
}

// Does not return kResized: a new window size shows when stderrColumns() is next asked.
int InterruptWatch::wait(int ms) {
    HANDLE events[2];
    DWORD count = 0;
    const HANDLE interrupt = interruptEvent.load();
    // The order matters: with both events set, the lower index is reported, so the interrupt wins
    // and the wake stays set for the next wait.
    if (interrupt != nullptr) events[count++] = interrupt;
    if (wakeEvent != nullptr) events[count++] = wakeEvent;
    if (count == 0) {
        Sleep(static_cast<DWORD>(ms));
        return 0;
    }
    const DWORD woke = WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(ms));
    // Without an interrupt event, index 0 is the wake event, hence the null test.
    if (interrupt == nullptr || woke != WAIT_OBJECT_0) return 0;
    return interruptSignal.load();
}

void ignoreBrokenPipes() {}  // a write to a closed pipe fails here already

bool outputsShareTerminal() {
    // _isatty also accepts character devices such as NUL; the console test rules those out. A
    // process has one console at most, so two console streams share it.
    return _isatty(_fileno(stdout)) != 0 && _isatty(_fileno(stderr)) != 0 &&
           isConsole(STD_OUTPUT_HANDLE) && isConsole(STD_ERROR_HANDLE);
}

int stderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(errorConsole(), &info)) return 0;
    // Both edges are inclusive: 0 to 119 is 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int stderrRows() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(errorConsole(), &info)) return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

bool isOwnTerminal(const std::string& device) {
    std::string name;
    for (char c : device) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The device prefix is dropped, so \\.\con and CON compare equal.
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

bool folderWritable(const std::string& folder) { return _waccess(wideFileName(folder.c_str()).c_str(), 2) == 0; }

bool copyStandardInput(std::string& path, std::string& why) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW also creates the file, which is why a failed copy has
    // to delete it.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tfl", 0, name) == 0)
        return why = "no temporary file", false;
    std::FILE* copy = _wfopen(name, L"wb");
    if (copy == nullptr) return why = std::strerror(errno), false;
    // Text mode would turn CR LF into LF and take a Ctrl-Z byte for the end of the input.
    _setmode(_fileno(stdin), _O_BINARY);
    char buffer[16384];
    std::size_t n = 0;
    // After a failed write the loop still reads the input to its end, but writes nothing more.
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) ok = ok && std::fwrite(buffer, 1, n, copy) == n;
    ok = !std::ferror(stdin) && std::fclose(copy) == 0 && ok;
    if (!ok) {
        why = std::strerror(errno);
        DeleteFileW(name);
        return false;
    }
    path = utf8Text(name);
    return true;
}

// No escape sequences: a console without their mode prints them, and Wine's ignores them.
// One line is redrawn over itself after a carriage return; several are placed with the
// console's cursor.
void BarArea::draw(const std::vector<std::string>& lines) {
    if (lines.size() == 1 && lengths_.size() <= 1) {
        const std::size_t before = lengths_.empty() ? 0 : lengths_.front();
        const std::string& line = lines.front();
        // Going from 40 characters to 35 prints 5 blanks over the old tail; the line is then
        // printed again to put the cursor back behind its text.
        const int pad = before > line.size() ? static_cast<int>(before - line.size()) : 0;
        std::fprintf(stderr, "\r%s%*s", line.c_str(), pad, "");
        if (pad > 0) std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        lengths_.assign(1, line.size());
        return;
    }
    clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::fprintf(stderr, "%s%s", i > 0 ? "\n" : "", lines[i].c_str());
        lengths_.push_back(lines[i].size());
    }
    std::fflush(stderr);
    // Asked after printing, since the output may have scrolled: with the cursor on row 24 after 3
    // lines, the first is on row 22.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(errorConsole(), &info))
        top_ = info.dwCursorPosition.Y - static_cast<int>(lines.size() - 1);
}

void BarArea::clear() {
    if (lengths_.empty()) return;
    std::fflush(stderr);
    if (lengths_.size() == 1) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(lengths_.front()), "");
    } else {
        const HANDLE console = errorConsole();
        const int columns = stderrColumns() > 0 ? stderrColumns() : 80;
        const COORD first{0, static_cast<SHORT>(top_ < 0 ? 0 : top_)};
        DWORD written = 0;
        FillConsoleOutputCharacterA(console, ' ', static_cast<DWORD>(columns) * static_cast<DWORD>(lengths_.size()),
                                    first, &written);
        // Filling cells does not move the cursor, so it is set to where the next output has to
        // start.
        SetConsoleCursorPosition(console, first);
    }
    std::fflush(stderr);
    lengths_.clear();
}

}  // namespace teldo::flash
