// Failures injected into the system calls the port layer makes. The test executable
// is linked with --wrap for open, ioctl, fcntl and tcflush; every call passes through
// unchanged unless a failure is armed for it.
#pragma once

namespace teldo::test {

enum class Call { Open, Ioctl, Fcntl, Tcflush };

// The next call of this kind (for ioctl and fcntl: with this request or command) fails
// with `error`.
void failNext(Call call, unsigned long request, int error);
// From the next line settings written on, reading them back reports this rate (0: off).
void reportRate(int rate);
// From now on TIOCGSERIAL and TIOCSSERIAL reach a driver of this test's own with these
// flags, as a USB adapter's would (a pty has no such driver). clearFaults ends it.
void emulateSerialDriver(int flags);
int serialDriverFlags();   // the emulated driver's flags now
int serialFlagWrites();    // TIOCSSERIAL calls that changed them
void clearFaults();

// The request codes of the termios2 ioctls, for failNext.
unsigned long readSettingsRequest();
unsigned long writeSettingsRequest();

}  // namespace teldo::test
