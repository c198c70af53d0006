// Holding a serial device for one program alone, whoever came first. Every program opens
// its tty here: teldowin's port layer, teldo's host line and the simulator's --device.
//
// open() refuses a device (EBUSY) that
//   - a live process has locked with a UUCP lock file (LCK..<name> in the lock folder,
//     the convention of minicom, picocom and screen; a stale one is taken over). Ours is
//     written beside it and linked into place whole; a lock file that is no regular file
//     is held by an unknown process; a dead pid or pid 1 (written from another PID
//     namespace) is stale only when nobody holds flock on the device;
//   - another open file holds with flock(),
//   - has TIOCEXCL set by another holder,
//   - another process has open (found in /proc/<pid>/fd). A process that also holds the
//     master side of that pseudo-terminal is its far end (a simulated target, a bridge),
//     not a competitor.
// Then it sets TIOCEXCL and asks the driver for low latency (ASYNC_LOW_LATENCY, where the
// driver has it). release() undoes all of it and is async-signal-safe, so an exit signal
// handler may call it.
//
// Not seen: holders in another PID namespace that take no flock, and other users' processes
// when /proc does not show their descriptors to us.
#pragma once

#include <sys/types.h>

#include "link/com_path.h"
#include "link/port_failure.h"
#include "link/serial_termios2.h"

namespace teldo {

constexpr const char* kUucpLockDir = "/run/lock";
// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the resolved path below
// /dev with '/' turned into '_'. false when it does not fit.
bool uucpLockName(const char* resolvedPath, char* out, int size);

// The first other process that has `path` open and is not the far end of its pty.
PortHolder findPortHolder(const char* resolvedPath);

// "COM3 = /dev/ttyUSB0: Device or resource busy (held by minicom, pid 1234)", or without
// the "COM3 = " part when com is negative. EACCES adds how to join the dialout group, on a line
// of its own when multiLine, else after ". ".
void portFailureText(int com, const char* path, int error, const PortHolder& holder,
                     bool multiLine, char* out, int size);

class ExclusivePort {
public:
    ExclusivePort() = default;
    ~ExclusivePort() { (void)release(); }
    ExclusivePort(const ExclusivePort&) = delete;
    ExclusivePort& operator=(const ExclusivePort&) = delete;

    // Opens path (O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) and claims it. 0, or the error
    // code; holder() names the process in the way when it is known. A lock folder that is
    // missing or not writable is passed over: the other checks still hold.
    int open(const char* path, const char* lockDir = kUucpLockDir);
    int fd() const { return fd_; }
    const PortHolder& holder() const { return holder_; }

    // The line settings and the driver's flags as found, TIOCEXCL cleared, unlocked, closed, the lock file gone.
    // 0, or the error of the close.
    int release();

private:
    int claim(const char* resolved, const char* lockDir);
    int takeLockFile(const char* resolved, const char* lockDir);
    bool lockInTheWayIsStale(const char* path, const char* temp);
    bool deviceFlocked() const;

    int fd_ = -1;
    bool exclusiveSet_ = false;  // by us: only then cleared again
    bool lowLatencySet_ = false;
    SavedLine line_;
    char lockPath_[kDevicePathSize] = {};
    dev_t lockDevice_ = 0;  // the lock file we linked into place
    ino_t lockInode_ = 0;
    PortHolder holder_;
};

}  // namespace teldo
