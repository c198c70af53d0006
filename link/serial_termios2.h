// Raw line settings through termios2/BOTHER, so every rate (76800 too) is set exactly.
// Shared by the desktop program's port, the console program's host line and the
// simulator. Kept apart: <asm/termbits.h> clashes with <termios.h>.
#pragma once
#include <cstdint>

namespace teldo {

enum class LineStep : std::uint8_t { ReadSettings, WriteSettings };

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };

struct LineFormat {
    int dataBits = 8;  // 5 to 8
    bool twoStopBits = false;
    Parity parity = Parity::None;
    // Parity checked on input and line errors passed in-band (PARMRK: FF 00 x, FF FF).
    bool reportLineErrors = false;
    // A read waits for at least one byte (VMIN 1) instead of returning at once.
    bool blockingReads = false;
};

// The desktop program's formatFlags: bit 0 eight data bits (else seven), bit 2 two stop
// bits, bits 3-4 parity 0 none, 1 odd, 2 even, 3 mark. Parity is never checked on input.
LineFormat formatFromFlags(std::uint8_t formatFlags);

// The control-flag bits (c_cflag: CSIZE, CSTOPB, PARENB, PARODD, CMSPAR) of a format.
std::uint32_t formatControlFlags(const LineFormat& format);
inline std::uint32_t formatControlFlags(std::uint8_t formatFlags) {
    return formatControlFlags(formatFromFlags(formatFlags));
}

// Binary and raw: no echo, no line editing, no translation, no flow control, no carrier
// wait. 0 on success; otherwise the error code, with the step that failed.
int setRawLine(int fd, int rate, const LineFormat& format, LineStep& failedStep);

// setRawLine from formatFlags, then the rate the driver reports into actualRate; a rate
// more than 2 % off (the adapter cannot make it) is refused with EINVAL.
int configureLine(int fd, std::uint8_t formatFlags, int rate, LineStep& failedStep,
                  int& actualRate);

// The driver's current output rate (0 on success, else the error code).
int readLineRate(int fd, int& rate);

// A line's settings as found, put back when the program lets the line go (another
// program's 9600 baud stays 9600). Both calls are async-signal-safe.
struct SavedLine {
    alignas(8) unsigned char settings[64] = {};
    bool saved = false;
};
int saveLineSettings(int fd, SavedLine& line);  // 0 or the error code
int restoreLineSettings(int fd, const SavedLine& line);

}  // namespace teldo
