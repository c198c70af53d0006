/*
 * Stands between the code under test and four system calls: each open, ioctl, fcntl and tcflush
 * arrives at a __wrap_ function, which asks takeFault whether to fail before going on to its
 * __real_ counterpart. The ioctl wrapper also logs modem-line changes, can answer the serial
 * driver requests from flags held here, and can replace the speed read back. Tests set this up
 * through the functions of teldo::test before the calls are made. The state belongs to the whole
 * process, so it carries over between tests unless cleared.
 */
#include "syscall_faults.h"

#include <asm/termbits.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace teldo::test {
namespace {

struct Armed {
    std::atomic<bool> armed{false};
    std::atomic<unsigned long> request{0};
    std::atomic<int> error{0};
    std::atomic<int> passing{0};
};
// One slot per Call value, indexed by its number, so a new Call needs a larger array. Arming a
// call again replaces its earlier fault.
Armed faults[4];
std::atomic<int> reportedRate{0};
std::mutex modemMutex;
ModemLineCall modemCalls[kMaxModemLineCalls];
int modemCallCount = 0;

void recordModemLineCall(unsigned long request, int bits) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::lock_guard<std::mutex> lock(modemMutex);
    // Once the log is full, further calls are dropped and the earliest ones stay.
    if (modemCallCount < kMaxModemLineCalls)
        modemCalls[modemCallCount++] = {request, bits,
                                        static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec};
}
std::atomic<bool> settingsWritten{false};
std::atomic<bool> serialEmulated{false};
std::atomic<int> serialFlags{0};
std::atomic<int> serialWrites{0};

// true (with errno set) when an armed failure matches this call; it is then used up.
bool takeFault(Call call, unsigned long request) {
    Armed& fault = faults[static_cast<int>(call)];
    if (!fault.armed.load() || (fault.request.load() != 0 && fault.request.load() != request))
        return false;
    // Only matching calls count down: with passing 2 the first two go through (2 to 1, 1 to 0) and
    // the third fails. A request of 0 matches every request.
    if (fault.passing.load() > 0) {
        --fault.passing;
        return false;
    }
    // The exchange lets a single thread use up the fault when several get this far together.
    if (!fault.armed.exchange(false)) return false;
    errno = fault.error.load();
    return true;
}

}  // namespace

void failNext(Call call, unsigned long request, int error, int passing) {
    Armed& fault = faults[static_cast<int>(call)];
    fault.request = request;
    fault.error = error;
    fault.passing = passing;
    // Set last, so that a thread which sees the fault armed also sees its request, error and
    // passing count.
    fault.armed = true;
}

void reportRate(int rate) {
    reportedRate = rate;
    // Forgets earlier writes, so reads show the real speed until the next TCSETS2 succeeds.
    settingsWritten = false;
}

void emulateSerialDriver(int flags) {
    serialFlags = flags;
    serialWrites = 0;
    serialEmulated = true;
}
int serialDriverFlags() { return serialFlags; }
int serialFlagWrites() { return serialWrites; }

void clearFaults() {
    for (Armed& fault : faults) fault.armed = false;
    serialEmulated = false;
    // A rate of 0 turns the replacement off. The modem-line log is kept; clearModemLineCalls
    // empties it.
    reportRate(0);
}

int modemLineCalls(ModemLineCall* out, int max) {
    std::lock_guard<std::mutex> lock(modemMutex);
    const int n = modemCallCount < max ? modemCallCount : max;
    for (int i = 0; i < n; ++i) out[i] = modemCalls[i];
    return n;
}

void clearModemLineCalls() {
    std::lock_guard<std::mutex> lock(modemMutex);
    modemCallCount = 0;
}

unsigned long readSettingsRequest() { return TCGETS2; }
unsigned long writeSettingsRequest() { return TCSETS2; }

}  // namespace teldo::test

using teldo::test::Call;

extern "C" {

int __real_open(const char* path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_fcntl(int fd, int command, ...);
int __real_tcflush(int fd, int queue);

int __wrap_open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
    va_end(args);
    if (teldo::test::takeFault(Call::Open, 0)) return -1;
    return __real_open(path, flags, mode);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    // Logged ahead of the fault check and the real call, so calls that fail are recorded too.
    if (request == TIOCMBIS || request == TIOCMBIC)
        teldo::test::recordModemLineCall(request, *static_cast<const int*>(argument));
    if (teldo::test::takeFault(Call::Ioctl, request)) return -1;
    // Comes after takeFault, so an armed fault can also hit the emulated requests. The answer does
    // not depend on fd.
    if (teldo::test::serialEmulated && (request == TIOCGSERIAL || request == TIOCSSERIAL)) {
        auto* serial = static_cast<serial_struct*>(argument);
        if (request == TIOCGSERIAL) {
            *serial = serial_struct{};
            serial->flags = teldo::test::serialFlags;
        } else {
            teldo::test::serialFlags = serial->flags;
            ++teldo::test::serialWrites;
        }
        return 0;
    }
    const int result = __real_ioctl(fd, request, argument);
    using teldo::test::reportedRate;
    using teldo::test::settingsWritten;
    if (result == 0 && request == TCSETS2) settingsWritten = true;
    // Only c_ospeed is replaced; the other fields stay as the kernel gave them. After
    // reportRate(9600), a read before any write is untouched, and one after a successful write
    // shows 9600.
    if (result == 0 && request == TCGETS2 && settingsWritten && reportedRate != 0)
        static_cast<struct termios2*>(argument)->c_ospeed = static_cast<speed_t>(reportedRate.load());
    return result;
}

int __wrap_fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);  // every command used here takes an int or none
    va_end(args);
    // The command plays the part of the request, so failNext can pick out one fcntl command.
    if (teldo::test::takeFault(Call::Fcntl, static_cast<unsigned long>(command))) return -1;
    return __real_fcntl(fd, command, argument);
}

int __wrap_tcflush(int fd, int queue) {
    if (teldo::test::takeFault(Call::Tcflush, 0)) return -1;
    return __real_tcflush(fd, queue);
}

}  // extern "C"
