/*
 * Serves the console interface with Linux descriptors. Signals blocked on the constructing thread
 * are read from a signalfd, and an eventfd polled beside it lets a run thread cut a wait short.
 * The watch has to exist before those threads start, because a thread inherits the signal mask of
 * its creator. Terminals are told apart by device number. Progress lines are erased with escape
 * sequences, and the lengths kept from one draw tell the next clear how many rows to climb.
 */
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "tools/flash/console_platform.h"

namespace teldo::flash {

// The signals arrive on this thread through a descriptor; the run threads inherit the mask
// when they start after this.
InterruptWatch::InterruptWatch() {
    ignoreBrokenPipes();
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&signals, s);
    // A signalfd delivers blocked signals; left unblocked, SIGINT would still take its default
    // action and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Non-blocking, so that the read loop in wait() ends once the pending signals are used up.
    fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

InterruptWatch::~InterruptWatch() {
    if (fd_ >= 0) close(fd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void InterruptWatch::wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) return;  // already woken: full
}

int InterruptWatch::wait(int ms) {
    pollfd ready[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    // With neither descriptor, sleeping keeps the caller's loop at its pace instead of letting it
    // spin.
    if (fd_ < 0 && wakeFd_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    // A descriptor that could not be had is left out of the poll (a negative fd is).
    if (poll(ready, 2, ms) <= 0) return 0;
    // Reading resets the eventfd's counter to 0, however many wakes it gathered. Left unread, it
    // would make each later poll return at once.
    if ((ready[0].revents & POLLIN) != 0) {
        std::uint64_t wakes = 0;
        if (read(wakeFd_, &wakes, sizeof wakes) < 0) wakes = 0;  // cleared by another reader
    }
    if (fd_ < 0 || (ready[1].revents & POLLIN) == 0) return 0;
    int event = 0;
    signalfd_siginfo info{};
    // Drains all that is pending. SIGWINCH, SIGINT, SIGTERM read in that order give -1, then 2,
    // and stay 2.
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int number = static_cast<int>(info.ssi_signo);
        if (number == SIGWINCH) {
            if (event == 0) event = kResized;
        } else if (event <= 0) {
            event = number;  // the first interrupt is the one that counts
        }
    }
    return event;
}

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

bool outputsShareTerminal() {
    struct stat out {}, err {};
    // st_rdev is the number of the device itself, so two different terminals fail here although
    // both pass isatty.
    return isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

int stderrColumns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int stderrRows() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

namespace {

// The controlling terminal's device number (field 7 of /proc/self/stat), 0 without one.
dev_t controllingTerminal() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Searching from the end finds the name's own closing parenthesis even if the name contains
    // one.
    const std::size_t end = text.rfind(')');  // the command name may hold blanks
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, tty = 0;
    if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) return 0;
    const auto encoded = static_cast<unsigned long>(tty);
    // The minor number is split around the major: 34817 is 0x8801, which gives major 0x88 = 136
    // and minor 1.
    return makedev((encoded >> 8) & 0xFFF, (encoded & 0xFF) | ((encoded >> 12) & 0xFFF00));
}

}  // namespace

bool isOwnTerminal(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    if (info.st_rdev == makedev(5, 0)) return true;  // /dev/tty: whichever it is
    const dev_t own = controllingTerminal();
    if (own != 0 && info.st_rdev == own) return true;
    // Catches a terminal that a stream is attached to without its being the controlling one.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (isatty(fd) != 0 && fstat(fd, &stream) == 0 && stream.st_rdev == info.st_rdev) return true;
    }
    return false;
}

bool folderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

bool copyStandardInput(std::string& path, std::string& why) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/teldo-flash-XXXXXX";
    // mkstemp writes the chosen letters over the X's, so name holds the real path afterwards.
    const int fd = mkstemp(name.data());
    if (fd < 0) return why = std::strerror(errno), false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || write(fd, buffer, static_cast<std::size_t>(n)) != n) {
            why = std::strerror(errno);
            close(fd);
            unlink(name.c_str());
            return false;
        }
    }
    // Some file systems report a failed write at close, so path is handed over after this check;
    // the caller then has to remove the file.
    if (close(fd) != 0) {
        why = std::strerror(errno);
        unlink(name.c_str());
        return false;
    }
    path = name;
    return true;
}

// No newline follows the last line: the cursor stays on its row, which is where clear() starts
// counting.
void BarArea::draw(const std::vector<std::string>& lines) {
    clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::fprintf(stderr, "%s%s", i > 0 ? "\n" : "", lines[i].c_str());
        lengths_.push_back(lines[i].size());
    }
    std::fflush(stderr);
}

// Back up over the rows the lines take now: a terminal that reflows on a resize may have
// wrapped them.
void BarArea::clear() {
    if (lengths_.empty()) return;
    const int columns = stderrColumns() > 0 ? stderrColumns() : 80;
    int rows = 0;
    // Rounds up: a 79-character line takes 1 row at 80 columns, but (79 + 39) / 40 = 2 after a
    // resize to 40.
    for (std::size_t length : lengths_)
        rows += length == 0 ? 1 : static_cast<int>((length + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    std::fputc('\r', stderr);
    if (rows > 1) std::fprintf(stderr, "\x1b[%dA", rows - 1);
    std::fputs("\x1b[J", stderr);
    std::fflush(stderr);
    lengths_.clear();
}

}  // namespace teldo::flash
