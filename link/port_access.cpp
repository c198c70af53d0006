#include "link/port_access.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace teldo {

namespace {

constexpr char kPtsPrefix[] = "/dev/pts/";
constexpr int kLockFileAttempts = 3;

// A decimal number that is the whole text; -1 otherwise.
int wholeNumber(const char* text) {
    // Testing the first character turns away null, empty text, signs and leading spaces, so a
    // valid result is 0 or more and cannot be mistaken for -1.
    if (text == nullptr || *text < '0' || *text > '9') return -1;
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT_MAX) return -1;
    }
    return *text == '\0' ? static_cast<int>(value) : -1;
}

void copyText(char* out, int size, const char* text) {
    std::snprintf(out, static_cast<std::size_t>(size), "%s", text);
}

// The pid is set first and the name starts as "unknown", so an early return still counts as a
// holder found; a process that has just ended loses only its name.
PortHolder holderOf(int pid) {
    PortHolder holder;
    holder.pid = pid;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    copyText(holder.name, kHolderNameSize, "unknown");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return holder;
    char name[kHolderNameSize] = {};
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    if (n <= 0) return holder;
    name[n] = '\0';
    name[std::strcspn(name, "\n")] = '\0';
    if (name[0] != '\0') copyText(holder.name, kHolderNameSize, name);
    return holder;
}

// The pty index a /dev/ptmx descriptor stands for (its fdinfo "tty-index:" line), or -1.
int ptmxIndex(int pid, const char* fd) {
    char path[32 + NAME_MAX];  // room for any directory entry name, so GCC sees no truncation
    std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", pid, fd);
    FILE* info = std::fopen(path, "re");
    if (info == nullptr) return -1;
    char line[128];
    int index = -1;
    while (std::fgets(line, sizeof line, info) != nullptr) {
        if (std::strncmp(line, "tty-index:", 10) != 0) continue;
        // For "tty-index:", a tab and "3", value ends up at the "3"; the newline has to go because
        // wholeNumber accepts nothing after the digits.
        char* value = line + 10;
        while (*value == ' ' || *value == '\t') ++value;
        value[std::strcspn(value, "\n")] = '\0';
        index = wholeNumber(value);
        break;
    }
    std::fclose(info);
    return index;
}

// A master's link names the multiplexer, not its pty, so a match here still needs ptmxIndex to
// tell which pty it is.
bool isPtmx(const char* target) {
    return std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0;
}

// A lock file whose content is still being written by a program that does not link() it
// into place looks empty or cut for a moment: younger than this, it is taken as live.
constexpr time_t kFreshLockSeconds = 2;

// The pid written in an HDB lock file (ten right-aligned digits and a newline), read from
// an open descriptor; -1 when there is none to read. Async-signal-safe.
int lockFilePid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    char* start = text;
    while (*start == ' ') ++start;
    for (char* end = start; *end != '\0'; ++end) {
        if (*end == '\n') {
            *end = '\0';
            break;
        }
    }
    return wholeNumber(start);
}

// Opens a lock file to judge it, never blocking (a FIFO planted there would) and never
// following a symlink; -1 with errno, or ENXIO for anything but a regular file.
int openLockFile(const char* path, struct stat& status) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    return fd;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process is there but
// belongs to someone else. Zero and negative pids are kept from kill, which would take them for
// groups of processes.
bool alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Field `field` after the command's closing parenthesis of a /proc/<pid>/stat line; -1
// when it cannot be read.
long long procNumber(const char* file, int field) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* at = std::strrchr(text, ')');
    for (int skipped = 0; at != nullptr && skipped < field; ++skipped) at = std::strchr(at + 1, ' ');
    if (at == nullptr) return -1;
    char* end = nullptr;
    const long long value = std::strtoll(at, &end, 10);
    return end == at ? -1 : value;
}

// Whether the process now under `pid` started after the lock file was written: pid numbers
// wrap (at 32768 on many systems), and a lock left by a killed program then names whoever
// got its number since, which cannot have written it. Unknown counts as not.
bool startedAfter(int pid, time_t written) {
    char stat[32];
    std::snprintf(stat, sizeof stat, "/proc/%d/stat", pid);
    const long long ticks = procNumber(stat, 20);  // field 22, starttime
    const long perSecond = sysconf(_SC_CLK_TCK);
    timespec wall {};
    timespec sinceBoot {};
    if (ticks < 0 || perSecond <= 0 || clock_gettime(CLOCK_REALTIME, &wall) != 0 ||
        clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return false;
    const long long started = wall.tv_sec - (sinceBoot.tv_sec - ticks / perSecond);
    // Both times are known to about a second: a margin.
    return started > static_cast<long long>(written) + kFreshLockSeconds;
}

PortHolder unknownHolder() {
    PortHolder holder;
    holder.pid = -1;
    copyText(holder.name, kHolderNameSize, "an unknown process");
    return holder;
}

}  // namespace

bool uucpLockName(const char* resolvedPath, char* out, int size) {
    if (resolvedPath == nullptr || out == nullptr || size <= 0) return false;
    const char* name = resolvedPath;
    if (std::strncmp(name, "/dev/", 5) == 0)
        name += 5;
    else
        while (*name == '/') ++name;
    if (*name == '\0') return false;
    const int written = std::snprintf(out, static_cast<std::size_t>(size), "LCK..%s", name);
    // snprintf returns the length it needed, so a name that was cut is refused rather than locking
    // under a different name.
    if (written < 0 || written >= size) return false;
    for (char* p = out + 5; *p != '\0'; ++p)
        if (*p == '/') *p = '_';
    return true;
}

PortHolder findPortHolder(const char* resolvedPath) {
    PortHolder none;
    if (resolvedPath == nullptr) return none;
    // Stays -1 unless a plain number follows the prefix, which switches off the far-end test
    // below. The sizeof counts the terminating zero, hence the - 1.
    const int ptsIndex = std::strncmp(resolvedPath, kPtsPrefix, sizeof kPtsPrefix - 1) == 0
                             ? wholeNumber(resolvedPath + sizeof kPtsPrefix - 1)
                             : -1;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return none;
    const int self = getpid();
    PortHolder found;
    while (found.pid == 0) {
        const dirent* process = readdir(processes);
        if (process == nullptr) break;
        const int pid = wholeNumber(process->d_name);
        // This process is skipped because claim() calls here with the device already open.
        if (pid <= 0 || pid == self) continue;
        char fdFolder[64];
        std::snprintf(fdFolder, sizeof fdFolder, "/proc/%d/fd", pid);
        DIR* fds = opendir(fdFolder);
        if (fds == nullptr) continue;  // gone, or not ours to look at
        // Both facts are gathered over all descriptors before judging, since the master may be
        // listed after the slave.
        bool holds = false;
        bool farEnd = false;
        while (const dirent* fd = readdir(fds)) {
            if (wholeNumber(fd->d_name) < 0) continue;
            char link[sizeof fdFolder + 1 + NAME_MAX];
            std::snprintf(link, sizeof link, "%s/%s", fdFolder, fd->d_name);
            char target[kDevicePathSize];
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            // The links under /proc show resolved names, so a symbolic link passed as resolvedPath
            // would match nothing.
            if (std::strcmp(target, resolvedPath) == 0)
                holds = true;
            else if (ptsIndex >= 0 && isPtmx(target) && ptmxIndex(pid, fd->d_name) == ptsIndex)
                farEnd = true;
        }
        closedir(fds);
        if (holds && !farEnd) found = holderOf(pid);
    }
    closedir(processes);
    return found;
}

void portFailureText(int com, const char* path, int error, const PortHolder& holder,
                     bool multiLine, char* out, int size) {
    PortFailure failure;
    failure.code = error;
    failure.com = com < 0 ? -1 : com;
    copyText(failure.device, sizeof failure.device, path != nullptr ? path : "");
    if (error == EBUSY) failure.holder = holder;
    portFailureText(failure, multiLine, out, size);
}

int ExclusivePort::open(const char* path, const char* lockDir) {
    (void)release();
    holder_ = PortHolder{};
    if (path == nullptr) return EINVAL;
    char resolved[PATH_MAX];
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because realpath and the /proc scan may overwrite errno.
        const int error = errno;
        // Someone else set TIOCEXCL: say who, when we may see it.
        if (error == EBUSY && realpath(path, resolved) != nullptr) holder_ = findPortHolder(resolved);
        return error;
    }
    fd_ = fd;
    if (realpath(path, resolved) == nullptr) copyText(resolved, sizeof resolved, path);
    const int error = claim(resolved, lockDir);
    if (error != 0) (void)release();
    return error;
}

int ExclusivePort::claim(const char* resolved, const char* lockDir) {
    // Only a terminal is a port others may want; /dev/null and files are judged later.
    const bool tty = isatty(fd_) != 0;
    if (tty) {
        const int error = takeLockFile(resolved, lockDir);
        if (error != 0) return error;
        (void)saveLineSettings(fd_, line_);  // a line that does not say is left as it ends
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return errno;
        holder_ = findPortHolder(resolved);
        return EBUSY;
    }
    int exclusive = 0;
    if (ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        holder_ = findPortHolder(resolved);
        return EBUSY;
    }
    if (tty) {
        holder_ = findPortHolder(resolved);
        if (holder_.pid != 0) return EBUSY;
    }
    // A regular file named as the port gets this far; the caller finds it is no tty.
    if (ioctl(fd_, TIOCEXCL) == 0)
        exclusiveSet_ = true;
    else if (errno != ENOTTY)
        return errno;

    // FTDI and similar adapters otherwise hold received bytes for up to 16 ms. Drivers
    // without the flag (a pty among them) refuse; the port works as it is then.
    serial_struct serial {};
    if (ioctl(fd_, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        lowLatencySet_ = ioctl(fd_, TIOCSSERIAL, &serial) == 0;
    }
    return 0;
}

// The pid goes into a file of our own first and is linked into place whole, so nobody
// ever finds our lock empty. A lock in the way is judged under flock on the lock file
// itself, so two programs that both find it stale cannot both take it over.
int ExclusivePort::takeLockFile(const char* resolved, const char* lockDir) {
    char name[kDevicePathSize];
    if (lockDir == nullptr || !uucpLockName(resolved, name, sizeof name)) return 0;
    char path[kDevicePathSize];
    char temp[kDevicePathSize];
    const int written = std::snprintf(path, sizeof path, "%s/%s", lockDir, name);
    // Named after the thread: the targets of a gang claim their ports at once.
    const int tempWritten = std::snprintf(temp, sizeof temp, "%s/LTMP.%d", lockDir, static_cast<int>(gettid()));
    if (written < 0 || written >= static_cast<int>(sizeof path) || tempWritten < 0 ||
        tempWritten >= static_cast<int>(sizeof temp))
        return 0;
    (void)::unlink(temp);  // left by an earlier thread that had our id
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // No lock folder, or not ours to write in: the other checks still hold.
    if (fd < 0) return 0;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    struct stat mine {};
    const bool complete = ::write(fd, text, static_cast<std::size_t>(length)) == length && fstat(fd, &mine) == 0;
    ::close(fd);
    int result = 0;
    for (int attempt = 0; complete && attempt < kLockFileAttempts; ++attempt) {
        if (::link(temp, path) == 0) {
            copyText(lockPath_, sizeof lockPath_, path);
            lockDevice_ = mine.st_dev;
            lockInode_ = mine.st_ino;
            result = 0;
            break;
        }
        if (errno != EEXIST) break;
        result = EBUSY;
        if (!lockInTheWayIsStale(path, temp)) break;
        if (lockPath_[0] != '\0') {
            lockDevice_ = mine.st_dev;
            lockInode_ = mine.st_ino;
            result = 0;
            break;
        }
    }
    (void)::unlink(temp);
    if (result == EBUSY && holder_.pid == 0) holder_ = unknownHolder();
    return result;
}

// false: the lock is live (holder_ says whose) or another program is taking it over. true:
// it was stale; then lockPath_ is set when ours took its place, else the caller tries again.
bool ExclusivePort::lockInTheWayIsStale(const char* path, const char* temp) {
    struct stat status {};
    const int fd = openLockFile(path, status);
    if (fd < 0) {
        if (errno == ENOENT) return true;  // gone meanwhile: link again
        holder_ = unknownHolder();  // a FIFO, a folder, a symlink: nothing a program locks with
        return false;
    }
    struct stat now {};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || lstat(path, &now) != 0 || now.st_ino != status.st_ino ||
        now.st_dev != status.st_dev) {
        ::close(fd);
        holder_ = unknownHolder();  // being taken over (or replaced) by another program
        return false;
    }
    const int pid = lockFilePid(fd);
    bool stale = false;
    if (pid == getpid() || (pid != 1 && alive(pid) && !startedAfter(pid, now.st_mtime))) {
        holder_ = holderOf(pid);
    } else if (pid < 0 && now.st_mtime + kFreshLockSeconds > time(nullptr)) {
        holder_ = unknownHolder();
    } else if (deviceFlocked()) {
        // A dead pid, or pid 1, may have been written from another PID namespace: the
        // holder there still has the device, and we can see its flock.
        holder_ = unknownHolder();
    } else {
        stale = ::unlink(path) == 0 || errno == ENOENT;
        if (stale && ::link(temp, path) == 0) copyText(lockPath_, sizeof lockPath_, path);
        if (!stale) holder_ = unknownHolder();  // stale, but not ours to take
    }
    ::close(fd);
    return stale;
}

// Asked without keeping it: claim() takes the flock once the lock file is ours.
bool ExclusivePort::deviceFlocked() const {
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    (void)flock(fd_, LOCK_UN);
    return false;
}

int ExclusivePort::release() {
    int error = 0;
    if (lockPath_[0] != '\0') {
        // Gone before the device is closed: once it is, the name may be handed out again
        // (a pseudo-terminal's number, a re-plugged adapter), and the next program to open
        // it would take our lock for a live one. Only the lock we linked into place, still
        // holding our pid.
        struct stat status {};
        const int lock = openLockFile(lockPath_, status);
        if (lock >= 0) {
            if (status.st_dev == lockDevice_ && status.st_ino == lockInode_ && lockFilePid(lock) == getpid())
                (void)::unlink(lockPath_);
            ::close(lock);
        }
        lockPath_[0] = '\0';
    }
    if (fd_ >= 0) {
        if (lowLatencySet_) {
            serial_struct serial {};
            if (ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
                serial.flags &= ~ASYNC_LOW_LATENCY;
                (void)ioctl(fd_, TIOCSSERIAL, &serial);
            }
        }
        // A pseudo-terminal keeps the flag after its holder is gone; a vanished device
        // refuses these, and the close is what counts then.
        (void)restoreLineSettings(fd_, line_);
        if (exclusiveSet_) (void)ioctl(fd_, TIOCNXCL);
        (void)flock(fd_, LOCK_UN);
        if (::close(fd_) != 0) error = errno;
        fd_ = -1;
    }
    lowLatencySet_ = false;
    exclusiveSet_ = false;
    line_.saved = false;
    return error;
}

}  // namespace teldo
