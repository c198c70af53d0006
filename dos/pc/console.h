// The console of teldo on Linux: a terminal stdin in non-canonical, no-echo mode while the
// machine runs (Ctrl-C still raises SIGINT), restored on every way out. console_win32.cpp
// is the same on a Windows console.
#pragma once

namespace teldo::pc {

// Once: raw mode when stdin is a terminal, restore at exit, and the exit signals (SIGINT,
// SIGTERM, SIGHUP) that put the terminal and the host ttys back and end with status 0.
void prepareConsole();

// Async-signal-safe.
void restoreConsole();

// The keyboard: true when a key is waiting now (it stays waiting until takeKey). An
// escape sequence (an arrow, function or Alt key) is one key, read as 0.
bool pollKey();
int takeKey();
// Stdin is at its end or failed: no key will ever come.
bool keyboardEnded();
// What the machine waits on for a key (-1: nothing; it looks again at its next event),
// and whether keys come from a person at a terminal.
int consoleWaitFd();
bool consoleIsTerminal();

}  // namespace teldo::pc
