#include "tests/wine/wine_prefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace teldo::test {

namespace {

long elapsedMs(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// The number N of /dev/pts/N; -1 for any other path.
int ptsIndex(const std::string& path) {
    const std::string prefix = "/dev/pts/";
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) return -1;
    int n = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        n = n * 10 + (path[i] - '0');
    }
    return n;
}

constexpr int kBootTimeoutMs = 180000;  // a fresh prefix on a loaded machine
constexpr int kToolTimeoutMs = 60000;

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, int timeoutMs) {
    ProcessResult result;
    if (argv.empty()) return result;
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) envText.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (!value.empty()) envText.push_back(name + "=" + value);  // empty: unset
    }
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    std::vector<char*> args;
    for (std::string& s : argText) args.push_back(s.data());
    args.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        setpgid(0, 0);  // a time-out kills the whole group
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int status = 0;
    bool exited = false;
    // Ends when the child has exited and its output is read: a wineserver it started
    // keeps the pipes open long after it.
    for (;;) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        const long left = timeoutMs - elapsedMs(start);
        if (!exited && left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        const int ready = poll(fds, 2, exited ? 0 : static_cast<int>(left < 100 ? left : 100));
        if (ready <= 0) {
            if (exited) break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (fds[0].fd < 0 && fds[1].fd < 0 && !exited) {
            waitpid(pid, &status, 0);
            break;
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool holdsPtyMaster(const std::string& slavePath) {
    const int index = ptsIndex(slavePath);
    if (index < 0) return false;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool held = false;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string device(target, static_cast<std::size_t>(n));
        if (device != "/dev/ptmx" && device != "/dev/pts/ptmx") continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        std::string line;
        while (std::getline(info, line)) {
            if (line.rfind("tty-index:", 0) == 0 && std::atoi(line.c_str() + 10) == index) held = true;
        }
    }
    closedir(fds);
    return held;
}

WinePrefix::WinePrefix() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/teldo-wine-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    path_ = pattern;
    const ProcessResult boot = runProcess({"wineboot", "-i"}, env(), kBootTimeoutMs);
    if (boot.status != 0 || boot.timedOut) {
        error_ = "wineboot failed (" + std::to_string(boot.status) + "): " + boot.err;
        return;
    }
    ok_ = stopServer();
    if (!ok_) error_ = "wineserver -k failed";
}

WinePrefix::~WinePrefix() {
    if (path_.empty()) return;
    stopServer();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> WinePrefix::env() const {
    return {
        {"WINEPREFIX", path_},
        {"WINEDEBUG", "-all"},
        // No Mono or Gecko installer dialogs while the prefix is made; no display needed.
        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
}

bool WinePrefix::stopServer() const {
    const ProcessResult kill = runProcess({"wineserver", "-k"}, env(), kToolTimeoutMs);
    // -w returns once the server has gone, so the next start reads the registry afresh.
    const ProcessResult wait = runProcess({"wineserver", "-w"}, env(), kToolTimeoutMs);
    return !kill.timedOut && !wait.timedOut;
}

bool WinePrefix::mapCom(int n, const std::string& slavePath) {
    if (!ok_) return false;
    if (!holdsPtyMaster(slavePath)) {
        error_ = slavePath + " is not a pty this process holds";
        return false;
    }
    const ProcessResult added = runProcess(
        {"wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM" + std::to_string(n), "/t",
         "REG_SZ", "/d", slavePath, "/f"},
        env(), kToolTimeoutMs);
    if (added.status != 0) {
        error_ = "reg add failed: " + added.err;
        return false;
    }
    return stopServer();
}

ProcessResult WinePrefix::run(const std::string& program, const std::vector<std::string>& args,
                              int timeoutMs) const {
    std::vector<std::string> argv{"wine", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env(), timeoutMs);
}

std::string WinePrefix::windowsPath(const std::string& linuxPath) {
    std::string out = "Z:";
    for (char c : linuxPath) out += c == '/' ? '\\' : c;
    return out;
}

PtyBridge::PtyBridge() {
    for (End& end : ends_) {
        end.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128] = {};
        if (end.master < 0 || grantpt(end.master) != 0 || unlockpt(end.master) != 0 ||
            ptsname_r(end.master, name, sizeof name) != 0)
            return;
        end.path = name;
        end.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (end.slave < 0 || tcgetattr(end.slave, &raw) != 0) return;
        cfmakeraw(&raw);
        if (tcsetattr(end.slave, TCSANOW, &raw) != 0) return;
    }
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { copy(); });
    ok_ = true;
}

PtyBridge::~PtyBridge() {
    if (thread_.joinable()) {
        const char quit = 'q';
        (void)!write(stop_[1], &quit, 1);
        thread_.join();
    }
    for (int fd : {stop_[0], stop_[1]}) {
        if (fd >= 0) close(fd);
    }
    for (End& end : ends_) {
        if (end.slave >= 0) close(end.slave);
        if (end.master >= 0) close(end.master);
    }
}

void PtyBridge::copy() {
    for (;;) {
        pollfd fds[3] = {{ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[2].revents != 0) return;
        for (int from = 0; from < 2; ++from) {
            if ((fds[from].revents & POLLIN) == 0) continue;
            char buf[4096];
            const ssize_t n = read(ends_[from].master, buf, sizeof buf);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = write(ends_[1 - from].master, buf + done, static_cast<std::size_t>(n - done));
                if (w > 0) {
                    done += w;
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    break;
                } else {
                    pollfd out{ends_[1 - from].master, POLLOUT, 0};
                    poll(&out, 1, 100);
                }
            }
        }
    }
}

std::string unixLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

bool onlyWindowsLineEnds(const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return false;
    }
    return true;
}

}  // namespace teldo::test
