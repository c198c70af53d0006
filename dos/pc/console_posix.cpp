// Console on a POSIX terminal.
#include "dos/pc/console.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "dos/pc/host_line.h"
#include "dos/platform.h"

namespace teldo {

namespace pc {

namespace {

// Read by the signal handler, so plain process state.
termios savedTerminal{};
volatile sig_atomic_t terminalSaved = 0;

constexpr int kExitSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void restoreTerminal() {
    if (terminalSaved) (void)tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void onExitSignal(int) {
    restoreTerminal();
    closeHostLinesForExit();
    // The progress line ends in a carriage return: the shell's prompt would land on it.
    // Redirected output stays as the program wrote it.
    if (isatty(STDOUT_FILENO)) (void)!write(STDOUT_FILENO, "\n", 1);
    _exit(0);
}

constexpr int kEsc = 27;
constexpr int kSequenceWaitMs = 50;
constexpr int kSequenceLimit = 16;
// What an arrow, function or Alt key reads as: DOS's getch gives 0 first for such a key.
constexpr int kExtendedKey = 0;

}  // namespace

struct Console::Backend {
    int readByte(int waitMs);
    int keyAfterEsc();

    int lookahead = -1;
    bool endOfInput = false;
    struct sigaction previous[sizeof kExitSignals / sizeof kExitSignals[0]] = {};
};

Console::Console() : backend_(std::make_unique<Backend>()) {
    struct sigaction action{};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kExitSignals / sizeof kExitSignals[0]; ++i)
        (void)sigaction(kExitSignals[i], &action, &backend_->previous[i]);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    terminalSaved = 1;
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

Console::~Console() {
    restoreTerminal();
    terminalSaved = 0;
    for (size_t i = 0; i < sizeof kExitSignals / sizeof kExitSignals[0]; ++i)
        (void)sigaction(kExitSignals[i], &backend_->previous[i], nullptr);
}

// One byte of stdin within waitMs; -1 when none came (or stdin ended).
int Console::Backend::readByte(int waitMs) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return -1;
    unsigned char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) endOfInput = true;
    return -1;
}

// A terminal sends arrow, function and Alt keys as escape sequences: Esc and '[' or 'O'
// followed by bytes up to a final byte 0x40-0x7E, or Esc and any one other byte. Such a
// sequence is one key that is not Esc; an Esc that nothing follows within 50 ms is Esc.
int Console::Backend::keyAfterEsc() {
    const int next = readByte(kSequenceWaitMs);
    if (next < 0) return kEsc;
    if (next == '[' || next == 'O') {
        for (int i = 0; i < kSequenceLimit; ++i) {
            const int b = readByte(kSequenceWaitMs);
            if (b < 0 || (b >= 0x40 && b <= 0x7E)) break;
        }
    }
    return kExtendedKey;
}

bool Console::pollKey() {
    Backend& b = *backend_;
    if (b.lookahead >= 0) return true;
    if (b.endOfInput) return false;
    const int c = b.readByte(0);
    if (c < 0) return false;
    b.lookahead = c == kEsc ? b.keyAfterEsc() : c;
    return true;
}

int Console::takeKey() {
    const int key = backend_->lookahead;
    backend_->lookahead = -1;
    return key;
}

bool Console::ended() const { return backend_->endOfInput; }

int Console::waitFd() const { return STDIN_FILENO; }

bool Console::isTerminal() const { return isatty(STDIN_FILENO) != 0; }

namespace {

// The user's character set (the program itself stays in the C locale).
bool userLocaleIsUtf8() {
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return false;
    const bool utf8 = strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
    freelocale(user);
    return utf8;
}

}  // namespace

}  // namespace pc

// Box-drawing characters in UTF-8 where the locale says so; else ASCII, which every
// terminal (a serial console, LC_ALL=C) shows.
const BoxChars& boxChars() {
    static const BoxChars utf8{"┌", "─", "┐", "│", "├", "┤", "└", "┘"};
    static const BoxChars ascii{"+", "-", "+", "|", "+", "+", "+", "+"};
    return pc::userLocaleIsUtf8() ? utf8 : ascii;
}

}  // namespace teldo
