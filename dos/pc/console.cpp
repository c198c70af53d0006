#include "dos/pc/console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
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

struct Keyboard {
    int lookahead = -1;
    bool endOfInput = false;
};
Keyboard keyboard;

void onExitSignal(int) {
    restoreConsole();
    closeHostLinesForExit();
    _exit(0);
}

void restoreAtExit() { restoreConsole(); }

}  // namespace

void prepareConsole() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    struct sigaction action{};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) (void)sigaction(sig, &action, nullptr);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    terminalSaved = 1;
    (void)atexit(restoreAtExit);
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void restoreConsole() {
    if (terminalSaved) (void)tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

// One byte into the lookahead if stdin has one now.
bool pollKey() {
    prepareConsole();
    if (keyboard.lookahead >= 0) return true;
    if (keyboard.endOfInput) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    unsigned char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) {
        keyboard.lookahead = c;
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) keyboard.endOfInput = true;
    return false;
}

int takeKey() {
    const int key = keyboard.lookahead;
    keyboard.lookahead = -1;
    return key;
}

bool keyboardEnded() { return keyboard.endOfInput; }

}  // namespace pc

const BoxChars& boxChars() {
    static const BoxChars utf8{"┌", "─", "┐", "│", "├", "┤", "└", "┘"};
    return utf8;
}

}  // namespace teldo
