// Line settings through termios2/BOTHER, so every rate (76800 too) is set exactly. Kept
// apart: <asm/termbits.h> clashes with <termios.h>.
#pragma once
#include <cstdint>

namespace teldo {

enum class LineStep : std::uint8_t { ReadSettings, WriteSettings };

// Reads the driver's settings, makes them raw with formatFlags and the rate, writes them
// back and reads the rate the driver then reports into actualRate. 0 on success;
// otherwise the error code, with the step that failed.
int configureLine(int fd, std::uint8_t formatFlags, int rate, LineStep& failedStep,
                  int& actualRate);

// The control-flag bits (c_cflag: CSIZE, CSTOPB, PARENB, PARODD, CMSPAR) for formatFlags.
// Parity, bits 3-4: 0 none, 1 odd, 2 even, 3 mark; never checked on input (fParity 0).
std::uint32_t formatControlFlags(std::uint8_t formatFlags);

// The driver's current output rate (0 on success, else the error code).
int readLineRate(int fd, int& rate);

}  // namespace teldo
