// What teldo-flash needs of its host beside the port layer: Ctrl-C and the terminal test.
#pragma once

namespace teldo::flash {

// From construction on, Ctrl-C (and termination requests) are caught here instead of
// ending the process.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    // Waits up to ms; true when an interrupt came.
    bool wait(int ms);

private:
    int fd_ = -1;
};

bool stderrIsTerminal();
// The width of the terminal on stderr, 0 when unknown.
int stderrColumns();

}  // namespace teldo::flash
