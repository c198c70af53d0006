/*
 * Sets up a private Wine prefix, runs programs in it, and joins two pseudo-terminals so that a
 * test can stand at the far end of a COM port. Each Wine command goes through WinePrefix::tool,
 * which adds the prefix's environment. Registry changes end with the wineserver stopped, because a
 * running server would go on with what it had read. PtyBridge works on its own: a thread copies
 * bytes between the two masters until the destructor wakes it through a pipe. The free functions
 * at the end compare console texts and load S1 files for the tests.
 */
#include "tests/wine/wine_prefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <utility>

namespace teldo::test {

namespace {

// The number N of /dev/pts/N; -1 for any other path.
int ptsIndex(const std::string& path) {
    // Whatever follows the prefix must be digits: "/dev/pts/12" gives 12, while "/dev/pts/ptmx"
    // and the bare prefix give -1.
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
constexpr int kComPorts = 16;

}  // namespace

// Looks through this process's own descriptors: one that links to ptmx is a master, and the
// tty-index line of its fdinfo gives the N of its slave's /dev/pts/N. Whatever cannot be read
// counts as not held, so mapCom refuses in doubt.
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
        // readlink writes no terminating null, so the length it returns sets the end.
        const std::string device(target, static_cast<std::size_t>(n));
        if (device != "/dev/ptmx" && device != "/dev/pts/ptmx") continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        std::string line;
        while (std::getline(info, line)) {
            // "tty-index:" is 10 characters long; atoi skips the blank space after it.
            if (line.rfind("tty-index:", 0) == 0 && std::atoi(line.c_str() + 10) == index) held = true;
        }
    }
    closedir(fds);
    return held;
}

// Each failing step returns with ok_ still false and the reason in error_; mapCom, unmapCom and
// setDpi then do nothing.
WinePrefix::WinePrefix() {
    if (folder_.path().empty()) {
        error_ = "no private folder in $TMPDIR or /tmp";
        return;
    }
    const ProcessResult boot = tool({"wineboot", "-i"}, kBootTimeoutMs);
    if (!reliability::endedWith(boot, 0)) {
        error_ = "wineboot failed (" + reliability::describe(boot) + "): " + boot.err;
        return;
    }
    // wineboot leaves work to its server; the import waits until that is done.
    if (!stopServer()) {
        error_ = "wineserver -k failed";
        return;
    }
    // One import sets all the ports with a single start of Wine; setPort would start it, and stop
    // the server, once for each of them.
    const std::string reg = path() + "/ports.reg";
    {
        std::ofstream out(reg);
        out << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
        for (int n = 1; n <= kComPorts; ++n) out << "\"COM" << n << "\"=\"" << nowhere(n) << "\"\n";
    }
    const ProcessResult imported = tool({"wine", "reg", "import", reg}, kToolTimeoutMs);
    if (!reliability::endedWith(imported, 0)) {
        error_ = "reg import failed (" + reliability::describe(imported) + "): " + imported.out + imported.err;
        return;
    }
    // Stopped once more, so that the first program run starts a server that reads the new ports.
    ok_ = stopServer();
    if (!ok_) error_ = "wineserver -k failed";
}

WinePrefix::~WinePrefix() {
    if (!folder_.path().empty()) stopServer();  // before the folder goes
}

std::string findOnPath(const std::string& program) {
    const char* path = getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // An empty entry is skipped. With "/usr/bin:/bin" the entries start at 0 and 9; after the last
    // one from becomes 14, past the size of 13, and the loop ends.
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        const std::string candidate = dirs.substr(from, to - from) + "/" + program;
        if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return "";
}

// Wine's own programs from PATH (the runner takes a full path), in this prefix.
ProcessResult WinePrefix::tool(const std::vector<std::string>& argv, int timeoutMs,
                               const std::vector<std::string>& env) const {
    reliability::ProcessOptions options;
    options.timeoutMs = timeoutMs;
    options.env = env;
    return tool(argv, std::move(options));
}

// argv must not be empty, as its first element is looked up. A program not found in PATH keeps its
// bare name, and the runner's result then tells of the failure.
ProcessResult WinePrefix::tool(const std::vector<std::string>& argv, reliability::ProcessOptions options) const {
    std::vector<std::string> args = argv;
    const std::string found = findOnPath(argv[0]);
    if (!found.empty()) args[0] = found;
    // The prefix's entries go in front of the caller's, which keep their own order behind them.
    options.env.insert(options.env.begin(), {
        "WINEPREFIX=" + folder_.path(), "WINEDEBUG=-all",
        // No Mono or Gecko installer dialogs while the prefix is made; no display needed.
        "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=", "WAYLAND_DISPLAY=",
        // Wine reads Unix arguments and names in the locale's character set: UTF-8 here,
        // whatever the caller's locale, so that a name outside ASCII arrives whole.
        "LC_ALL=C.UTF-8",
    });
    options.endAtExit = true;  // the wineserver a program starts keeps its output open
    return reliability::runProcess(args, options);
}

// Only a command that hangs counts as a failure. The exit status is not looked at, so it does not
// matter whether a server was running.
bool WinePrefix::stopServer() const {
    const ProcessResult kill = tool({"wineserver", "-k"}, kToolTimeoutMs);
    // -w returns once the server has gone, so the next start reads the registry afresh.
    const ProcessResult wait = tool({"wineserver", "-w"}, kToolTimeoutMs);
    return !kill.hung && !wait.hung;
}

// The same wait as in stopServer but without the kill, so programs end by themselves; after
// kToolTimeoutMs it gives up.
bool WinePrefix::waitIdle() const { return !tool({"wineserver", "-w"}, kToolTimeoutMs).hung; }

// A refused pty sets error_ but leaves ok_ alone, so the prefix can still be used.
bool WinePrefix::mapCom(int n, const std::string& slavePath) {
    if (!ok_) return false;
    if (!holdsPtyMaster(slavePath)) {
        error_ = slavePath + " is not a pty this process holds";
        return false;
    }
    return setPort(n, slavePath);
}

// Needs no pty check: the path lies inside the prefix and leads to no device.
bool WinePrefix::unmapCom(int n) { return ok_ && setPort(n, nowhere(n)); }

bool WinePrefix::setDpi(int dpi) {
    return ok_ && setValue("HKCU\\Control Panel\\Desktop", "LogPixels", "REG_DWORD", std::to_string(dpi));
}

bool WinePrefix::setPort(int n, const std::string& device) {
    return setValue("HKLM\\Software\\Wine\\Ports", "COM" + std::to_string(n), "REG_SZ", device);
}

// /f overwrites an existing value without asking; otherwise reg would wait for an answer when a
// port is mapped a second time.
bool WinePrefix::setValue(const std::string& key, const std::string& name, const std::string& type,
                          const std::string& data) {
    const ProcessResult added =
        tool({"wine", "reg", "add", key, "/v", name, "/t", type, "/d", data, "/f"}, kToolTimeoutMs);
    if (!reliability::endedWith(added, 0)) {
        error_ = "reg add failed (" + reliability::describe(added) + "): " + added.out + added.err;
        return false;
    }
    return stopServer();
}

ProcessResult WinePrefix::run(const std::string& program, const std::vector<std::string>& args,
                              int timeoutMs, const std::vector<std::string>& env) const {
    reliability::ProcessOptions options;
    options.timeoutMs = timeoutMs;
    options.env = env;
    return run(program, args, std::move(options));
}

ProcessResult WinePrefix::run(const std::string& program, const std::vector<std::string>& args,
                              reliability::ProcessOptions options) const {
    // "wine" comes first because tool looks up only the first element in PATH; the program's name
    // is passed on as given.
    std::vector<std::string> argv{"wine", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return tool(argv, std::move(options));
}

// Wine's Z: drive is the Linux root, so the path must be absolute: "/tmp/a.his" becomes
// "Z:\tmp\a.his".
std::string WinePrefix::windowsPath(const std::string& linuxPath) {
    std::string out = "Z:";
    for (char c : linuxPath) out += c == '/' ? '\\' : c;
    return out;
}

// A failing step returns with ok_ false. What was opened by then is already in the members, and
// the destructor closes it.
PtyBridge::PtyBridge() {
    for (End& end : ends_) {
        // Non-blocking, so that a write to a full terminal returns EAGAIN and copy() can wait for
        // room itself.
        end.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128] = {};
        if (end.master < 0 || grantpt(end.master) != 0 || unlockpt(end.master) != 0 ||
            ptsname_r(end.master, name, sizeof name) != 0)
            return;
        end.path = name;
        // With no slave open, poll would keep reporting a hang-up on the master and copy() would
        // spin; this descriptor prevents that between two programs.
        end.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (end.slave < 0 || tcgetattr(end.slave, &raw) != 0) return;
        // Otherwise the terminal would echo bytes back and translate line ends, which would spoil
        // binary traffic.
        cfmakeraw(&raw);
        if (tcsetattr(end.slave, TCSANOW, &raw) != 0) return;
    }
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    // Started last: copy() uses the descriptors without a lock, so they must all be set and stay
    // unchanged while it runs.
    thread_ = std::thread([this] { copy(); });
    ok_ = true;
}

PtyBridge::~PtyBridge() {
    if (thread_.joinable()) {
        // The byte wakes the poll in copy(), which has no timeout. The join must come before the
        // descriptors are closed, or the thread could use a number that has since been given to
        // another file.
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
        // Looked at before the data, so bytes that arrive together with the stop are not copied.
        if (fds[2].revents != 0) return;
        for (int from = 0; from < 2; ++from) {
            if ((fds[from].revents & POLLIN) == 0) continue;
            char buf[4096];
            const ssize_t n = read(ends_[from].master, buf, sizeof buf);
            // A write may take only part of the chunk, so it goes on from done until all n bytes
            // are out. A failed or empty read skips the loop.
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = write(ends_[1 - from].master, buf + done, static_cast<std::size_t>(n - done));
                if (w > 0) {
                    done += w;
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    // Gives up the rest of this chunk only; the bridge goes on with the next one.
                    break;
                } else {
                    // The other terminal is full: waits up to 100 ms for room, then tries the same
                    // bytes again, so none are lost or reordered.
                    pollfd out{ends_[1 - from].master, POLLOUT, 0};
                    poll(&out, 1, 100);
                }
            }
        }
    }
}

// A '\r' without a '\n' right after it stays: "a\r\r\n" becomes "a\r\n".
std::string unixLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// A text without any '\n' passes, and a lone '\r' is not looked for.
bool onlyWindowsLineEnds(const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return false;
    }
    return true;
}

std::vector<int> s1Image(const std::string& path) {
    std::vector<int> image(65536, -1);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("S1", 0) != 0) continue;
        // The count covers two address bytes, the data and one checksum byte, hence count - 3
        // below: "S113" means 19, so 16 data bytes, the first at column 8. The checksum is not
        // compared. Where records overlap the later one wins, and addresses wrap at 64 KiB.
        const int count = std::stoi(line.substr(2, 2), nullptr, 16);
        const int address = std::stoi(line.substr(4, 4), nullptr, 16);
        for (int i = 0; i < count - 3; ++i)
            image[(address + i) & 0xFFFF] = std::stoi(line.substr(8 + 2 * i, 2), nullptr, 16);
    }
    return image;
}

}  // namespace teldo::test
