// The console of teldo on Linux: a terminal stdin in non-canonical, no-echo mode while the
// machine runs (Ctrl-C still raises SIGINT), restored on every way out.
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

}  // namespace teldo::pc
