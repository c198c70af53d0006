// Runs a program as a child process with a time limit and collects what it did: its
// output, how it ended, and how much CPU it used. A child still running at the limit is
// killed and reported as hung, so a test never waits forever.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace teldo::reliability {

struct ProcessResult {
    bool started = false;
    bool exited = false;     // ended by exit(); status holds its exit status
    int status = -1;
    bool signaled = false;   // ended by a signal (a crash, or our kill at the limit)
    int signal = 0;
    bool hung = false;       // still running at the limit
    double cpuSeconds = 0;   // user + system time of the child
    double wallSeconds = 0;  // from the start to the end (or the kill)
    // From the moment options.mark was first seen set to the child's end (-1: never set).
    double cpuAfterMark = -1;
    double wallAfterMark = -1;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // "NAME=value" added to (or replacing in) the environment; a bare "NAME" removes it.
    std::vector<std::string> env;
    std::string input;             // written to stdin, then stdin is closed
    int stdinFd = -1;              // the child's stdin instead (say a terminal); input unused
    bool outputOnPty = false;      // stdout and stderr on one pseudo-terminal, all in `out`
    int ptyColumns = 0;            // its size (0: the system's default)
    int ptyRows = 0;
    unsigned uid = 0;              // run as this user (0: as we are) ...
    unsigned gid = 0;              // ... with this group alone
    // RLIMIT_NPROC of the child (0: as it is): processes and threads of its user, so with
    // uid (root has no such limit) a low one makes thread creation fail.
    int maxProcesses = 0;
    std::string cwd;               // the child's working folder; empty: this one
    int timeoutMs = 20000;
    // Set by another thread at a moment of interest (say, the line vanished): the child's
    // CPU time from then on is measured. Looked at every few milliseconds.
    const std::atomic<bool>* mark = nullptr;
    // Done once the child has exited and no more output has come for a moment (300 ms),
    // even if something it started (a daemon, such as Wine's wineserver) still holds the
    // output open.
    bool endAtExit = false;
    // Sees the standard output each time more of it has come, with the child's pid.
    std::function<void(const std::string& out, int pid)> watch;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// A child that runs beside the caller, its standard streams pipes that are read and
// written while it runs (a simulator that prints its line first, takes signals, and ends
// with a summary). A child still running when the object goes is killed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // One line of standard output without its newline; "" at its end or after timeoutMs.
    std::string readLine(int timeoutMs);
    bool writeInput(const std::string& text);
    void signal(int number);
    // Waits for the end (killing the child after timeoutMs) and collects the rest of both
    // streams; returns the exit status, or 128 + the signal that ended it.
    int finish(std::string& out, std::string& err, int timeoutMs);

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;  // standard output read beyond the last line handed out
};

// The lines a console program leaves on the screen: each '\n'-ended line without the
// progress text that a carriage return overwrote.
std::vector<std::string> screenLines(const std::string& out);

// A clean end: exited by itself (no signal, no kill) with this status.
bool endedWith(const ProcessResult& result, int status);
std::string describe(const ProcessResult& result);

}  // namespace teldo::reliability
