// What teldo-flash needs of its host beside the port layer: signals, the terminal it runs
// on, and the progress bars drawn at the bottom of that terminal.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace teldo::flash {

constexpr int kResized = -1;  // InterruptWatch::wait: the terminal has a new size

// From construction on, Ctrl-C, termination requests and hang-ups are caught here instead
// of ending the process (and a broken pipe no longer ends it: the write fails instead).
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    // Waits up to ms: the signal that came (SIGINT, SIGTERM, SIGHUP), kResized, or 0.
    int wait(int ms);
    // Ends the wait in progress, or the next one, with 0: from a run thread that has ended,
    // so the program ends with its last run instead of at its next redraw.
    void wake();

private:
    int fd_ = -1;
    int wakeFd_ = -1;  // POSIX: an eventfd beside the signals
};

// Writes to a closed pipe fail (EPIPE) instead of killing the process.
void ignoreBrokenPipes();

// Standard output and standard error are one and the same terminal (or console).
bool outputsShareTerminal();
// The size of the terminal on stderr, 0 when unknown.
int stderrColumns();
int stderrRows();

// The device is the program's own controlling terminal (or the console).
bool isOwnTerminal(const std::string& device);

// Files may be made in the folder.
bool folderWritable(const std::string& folder);
// All of standard input into a new temporary file (its path in path); false with why.
bool copyStandardInput(std::string& path, std::string& why);

// The progress lines below the messages on stderr's terminal: drawn, cleared before a
// message goes out, left on screen at the end. Lines are fitted to the width by the caller.
class BarArea {
public:
    void draw(const std::vector<std::string>& lines);
    void clear();
    // Leaves the lines on screen, the cursor below them.
    void leave() {
        if (lengths_.empty()) return;
        std::fputc('\n', stderr);
        std::fflush(stderr);
        lengths_.clear();
    }

private:
    std::vector<std::size_t> lengths_;  // of the lines on screen
    int top_ = 0;                       // the console row of the first (Windows)
};

}  // namespace teldo::flash
