/*
 * Starts child programs over pipes or a pseudo-terminal and collects their output and how they
 * ended. Both runProcess and ChildProcess start through spawn, which hands back the parent's ends
 * of the streams. runProcess feeds the input and drains the outputs in one poll loop, then reaps
 * the child with wait4 for its CPU time. ChildProcess keeps the descriptors between calls:
 * readLine leaves what it read too far in pending_, and finish hands that over first. A closed
 * descriptor is -1 throughout, which poll ignores and the loops take as their end.
 */
#include "tools/process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/monotonic_clock.h"

extern char** environ;

namespace teldo::reliability {

namespace {

// Copies our environment without the names found in extra, then appends the extra entries that
// hold a '='. With extra {"LANG=C", "HOME"}, LANG is replaced and HOME is dropped.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& e : extra) replaced = replaced || e.substr(0, e.find('=')) == name;
        if (!replaced) env.push_back(text);
    }
    for (const std::string& e : extra)
        if (e.find('=') != std::string::npos) env.push_back(e);
    return env;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged. execve needs the null at the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Setting -1 makes a second call harmless, so cleanup paths may overlap.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Both ends of a new pseudo-terminal: master and slave; false when none can be made.
bool openPty(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128] = {};
    // The order matters: the slave can be opened only after the grant and the unlock.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
        (slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        closeFd(master);
        return false;
    }
    return true;
}

// Starts argv[0] (a full path) with pipes (or what the options name) on its standard
// streams; -1 when it cannot be started. A stream the parent has no end of is -1.
pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options, int& inFd, int& outFd,
            int& errFd) {
    // -1 marks an end that was not made, so closeAll works after a failure at any stage.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) closeFd(*fd);
    };
    // On a pty, out[0] is the master and out[1] the slave; err stays unset, so the caller gets -1
    // for errFd.
    const bool ready = (options.stdinFd >= 0 || pipe2(in, O_CLOEXEC) == 0) &&
                       (options.outputOnPty ? openPty(out[0], out[1])
                                            : pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0);
    if (ready && options.outputOnPty && options.ptyColumns > 0) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(options.ptyColumns);
        size.ws_row = static_cast<unsigned short>(options.ptyRows);
        ioctl(out[0], TIOCSWINSZ, &size);
    }
    if (!ready) {
        closeAll();
        return -1;
    }
    // Everything that allocates is done before the fork: another thread may hold the heap's lock
    // at that moment, and in the child nobody would ever release it.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(options.env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const gid_t gid = options.gid;

    const pid_t pid = fork();
    if (pid == 0) {
        // The copies dup2 makes lack the close-on-exec flag, so they survive execve while the
        // original pipe ends close.
        dup2(options.stdinFd >= 0 ? options.stdinFd : in[0], 0);
        dup2(out[1], 1);
        dup2(options.outputOnPty ? out[1] : err[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // Soft and hard limit are both set, so an unprivileged child cannot raise its limit again.
        if (options.maxProcesses > 0) {
            const rlimit limit{static_cast<rlim_t>(options.maxProcesses), static_cast<rlim_t>(options.maxProcesses)};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
        }
        // Groups go first: once setuid has given up root, the process may no longer change them.
        // Exit status 126 means that the setup failed, 127 that execve did.
        if (options.uid != 0 && (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(options.uid) != 0))
            _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end itself, reading the output
    // would never reach its end.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (pid < 0) {
        closeAll();
        return -1;
    }
    inFd = in[1];
    outFd = out[0];
    errFd = err[0];
    return pid;
}

// utime + stime of a running process, from /proc (clock ticks to seconds).
double runningCpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -1;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* after = std::strrchr(text, ')');  // the name may hold blanks
    if (after == nullptr) return -1;
    // after + 2 skips the ')' and the blank, so the scan starts at the state letter. Starred
    // fields are not counted, hence the 2 expected.
    unsigned long utime = 0, stime = 0;
    // Fields 3 to 15 after the name: state ... utime stime.
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2)
        return -1;
    // At 100 ticks a second, utime 130 and stime 20 give 1.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr int kQuietAfterExitMs = 300;

// Has the child exited? It stays unreaped, for wait4 to collect.
bool hasExited(pid_t pid) {
    // With WNOHANG, waitid also returns 0 when nothing has exited; si_pid then stays 0, which the
    // comparison catches.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

// One deadline covers both phases, reading the output and waiting for the end. A program that
// cannot be executed still counts as started and shows exit status 127.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    int inFd = -1, outFd = -1, errFd = -1;
    const pid_t pid = spawn(argv, options, inFd, outFd, errFd);
    if (pid < 0) return result;
    result.started = true;
    const double startedAt = monotonicSeconds();

    std::size_t written = 0;
    // Without input the child sees end of file at once. With input the pipe is made non-blocking,
    // so a long text cannot stall this loop while the child waits for its own output to be read.
    if (options.input.empty()) closeFd(inFd);
    else fcntl(inFd, F_SETFL, O_NONBLOCK);
    const Nanos deadline = monotonicNanos() + Nanos{options.timeoutMs} * kNanosPerMs;
    double cpuAtMark = -1;
    double wallAtMark = -1;
    // Samples once, when the flag is first seen set. The child is not yet reaped then, so its
    // /proc entry still exists.
    const auto takeMark = [&] {
        if (options.mark == nullptr || wallAtMark >= 0 || !options.mark->load()) return;
        cpuAtMark = runningCpuSeconds(pid);
        wallAtMark = monotonicSeconds();
    };
    while (outFd >= 0 || errFd >= 0) {
        takeMark();
        std::int64_t leftMs = (deadline - monotonicNanos()) / kNanosPerMs;
        // The division rounds down, so less than a whole millisecond left counts as none.
        if (leftMs <= 0) {
            result.hung = true;
            break;
        }
        // Setting the mark wakes no poll, so the wait is cut into short slices until it is seen.
        if (options.mark != nullptr && wallAtMark < 0 && leftMs > 5) leftMs = 5;
        // An exit may wake no poll either, when a descendant holds the output open; hence the 50
        // ms slices.
        const bool exited = options.endAtExit && hasExited(pid);
        if (options.endAtExit && !exited && leftMs > 50) leftMs = 50;
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        // A process it started may still pass on some of its output (Wine relays a
        // program's console), so the end is a quiet moment after the exit.
        const int ready = poll(fds, 3, exited ? kQuietAfterExitMs : static_cast<int>(leftMs));
        if (ready < 0 && errno != EINTR) break;
        if (exited && ready == 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
                // The callback gets all the output so far, not just the new piece, and its running
                // time counts against the deadline.
                if (i == 0 && options.watch) options.watch(result.out, pid);
            } else {
                closeFd(i == 0 ? outFd : errFd);  // a pty's master reads EIO once the child is gone
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            // A write may take only part: if 65536 of 100000 bytes go, written makes the next one
            // start at 65536.
            const ssize_t n = write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == options.input.size()) closeFd(inFd);
        }
    }
    closeFd(inFd);
    closeFd(outFd);
    closeFd(errFd);
    if (result.hung) {
        kill(pid, SIGKILL);
    } else {
        // Output closed: the child is ending (or closed its output); it has the rest of the time.
        for (;;) {
            takeMark();
            int status = 0;
            rusage usage{};
            // Polling with WNOHANG keeps the deadline and the mark in view; wait4 also gives the
            // CPU time, including that of descendants the child itself waited for.
            const pid_t done = wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) {
                result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                result.exited = WIFEXITED(status);
                result.status = result.exited ? WEXITSTATUS(status) : -1;
                result.signaled = WIFSIGNALED(status);
                result.signal = result.signaled ? WTERMSIG(status) : 0;
                result.wallSeconds = monotonicSeconds() - startedAt;
                // cpuAtMark is -1 when /proc could not be read; both values then stay at -1. A
                // total of 2.5 s with 2.0 s at the mark gives 0.5.
                if (wallAtMark >= 0 && cpuAtMark >= 0) {
                    result.cpuAfterMark = result.cpuSeconds - cpuAtMark;
                    result.wallAfterMark = monotonicSeconds() - wallAtMark;
                }
                break;
            }
            if (monotonicNanos() >= deadline) {
                result.hung = true;
                kill(pid, SIGKILL);
                break;
            }
            usleep(2000);
        }
        if (!result.hung) return result;
    }
    // Both ways of hanging end here. SIGKILL cannot be caught, so a blocking wait will do;
    // cpuSeconds stays 0.
    int status = 0;
    waitpid(pid, &status, 0);
    result.wallSeconds = monotonicSeconds() - startedAt;
    result.signaled = true;
    result.signal = SIGKILL;
    return result;
}

bool endedWith(const ProcessResult& result, int status) {
    return result.started && !result.hung && result.exited && result.status == status;
}

std::string describe(const ProcessResult& result) {
    std::string text;
    if (!result.started) return "not started";
    // Tested before signaled, because a hung child has that set as well.
    if (result.hung) text = "hung (killed at the limit)";
    else if (result.signaled) text = "killed by signal " + std::to_string(result.signal);
    else text = "exit " + std::to_string(result.status);
    return text + "\n--- stdout\n" + result.out + "--- stderr\n" + result.err;
}

// "10%\r20%\rdone\n" yields "done". Text after the last newline is left out.
std::vector<std::string> screenLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
        std::string line = out.substr(start, end - start);
        const std::size_t cr = line.rfind('\r');
        if (cr != std::string::npos) line = line.substr(cr + 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    pid_ = spawn(argv, ProcessOptions{}, in_, out_, err_);
}

// After finish pid_ is -1 and nothing is killed; otherwise the child is reaped here so that no
// zombie remains.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
}

// Looks in pending_ before the clock, so lines already read come back even with no time left. An
// unfinished line stays in pending_ for the next call.
std::string ChildProcess::readLine(int timeoutMs) {
    const double end = monotonicSeconds() + timeoutMs / 1000.0;
    for (;;) {
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const int left = static_cast<int>((end - monotonicSeconds()) * 1000);
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left <= 0 || poll(&p, 1, left) <= 0) return "";
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::writeInput(const std::string& text) {
    // True only if a single write took the whole text.
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::signal(int number) {
    // The guard matters: kill with pid -1 would signal every process we may signal.
    if (pid_ > 0) ::kill(pid_, number);
}

// Closing stdin first lets a child that reads to its end finish by itself. A second call returns
// -1 with both texts empty.
int ChildProcess::finish(std::string& out, std::string& err, int timeoutMs) {
    out = pending_;
    pending_.clear();
    err.clear();
    if (pid_ <= 0) return -1;
    closeFd(in_);
    const double end = monotonicSeconds() + timeoutMs / 1000.0;
    // Both streams are drained together, so the child cannot block on one full pipe while we wait
    // on the other.
    while (out_ >= 0 || err_ >= 0) {
        const int left = static_cast<int>((end - monotonicSeconds()) * 1000);
        if (left <= 0) {
            ::kill(pid_, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, left) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_ : err_;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) closeFd(fd);
        }
    }
    closeFd(out_);
    closeFd(err_);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    // Once reaped, the number may belong to another process, so signal and the destructor must no
    // longer use it.
    pid_ = -1;
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // SIGKILL (9) gives 137, SIGTERM (15) gives 143.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace teldo::reliability
