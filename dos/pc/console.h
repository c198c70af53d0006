// The console of teldo on a host, the keyboard of its virtual PC: keys without line input
// or echo while it lives, the console as found again when it goes, and the exit signals
// (Ctrl-C, Ctrl-\, a hang-up, SIGTERM; Ctrl-C and Ctrl-Break on Windows) put the console
// and the host lines back and end the program with status 0. One backend per host, each
// with its state in its own file (Console::Backend): console_posix.cpp (a terminal stdin in
// non-canonical, no-echo mode; Ctrl-C stays a signal), console_win32.cpp (the console API).
//
// A terminal's escape sequence (an arrow, function or Alt key) is one key, read as 0, as
// DOS's getch gives 0 first for such a key; Esc alone is 27.
#pragma once
#include <memory>

#include "dos/pc/machine.h"

namespace teldo::pc {

class Console final : public Keyboard {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool pollKey() override;
    int takeKey() override;
    bool ended() const override;
    int waitFd() const override;
    bool isTerminal() const override;

private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

}  // namespace teldo::pc
