// Failures injected into the system calls the port layer makes. The test executable
// is linked with --wrap for open, ioctl, fcntl and tcflush; every call passes through
// unchanged unless a failure is armed for it.
#pragma once
#include <cstdint>

namespace teldo::test {

enum class Call { Open, Ioctl, Fcntl, Tcflush };

// The next call of this kind (for ioctl and fcntl: with this request or command) fails
// with `error`; with `passing`, that many such calls go through first.
void failNext(Call call, unsigned long request, int error, int passing = 0);
// From the next line settings written on, reading them back reports this rate (0: off).
void reportRate(int rate);
// From now on TIOCGSERIAL and TIOCSSERIAL reach a driver of this test's own with these
// flags, as a USB adapter's would (a pty has no such driver). clearFaults ends it.
void emulateSerialDriver(int flags);
int serialDriverFlags();   // the emulated driver's flags now
int serialFlagWrites();    // TIOCSSERIAL calls that changed them
void clearFaults();

// The modem-line calls made (TIOCMBIS and TIOCMBIC), each with its bits and the time it
// was made; a pseudo-terminal refuses them, so this is where they can be seen.
struct ModemLineCall {
    unsigned long request;
    int bits;
    std::int64_t ns;  // CLOCK_MONOTONIC
};
constexpr int kMaxModemLineCalls = 16;
int modemLineCalls(ModemLineCall* out, int max);  // the calls since the last clear
void clearModemLineCalls();

// The request codes of the termios2 ioctls, for failNext.
unsigned long readSettingsRequest();
unsigned long writeSettingsRequest();

}  // namespace teldo::test
