// termios2: every rate is exact, the ones without a Bnnn code (76800) as a number (BOTHER).
// Nothing else from the C library's terminal header may be included here.
#include "link/serial_termios2.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace teldo {

namespace {

// The driver may round the rate to what its divisor gives; more than 2 % off and the
// line no longer works, so that counts as refused.
bool rateAccepted(int wanted, int actual) {
    const long long difference = static_cast<long long>(wanted) - actual;
    const long long magnitude = difference < 0 ? -difference : difference;
    return magnitude * 50 <= wanted;
}

// The rate's Bnnn code where it has one, else BOTHER with the number (76800). A code is
// what other readers of the line's speed understand: Wine's comm driver refuses to open a
// line that reads back as BOTHER.
tcflag_t speedCode(int rate) {
    static constexpr struct {
        int rate;
        tcflag_t code;
    } kCodes[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
        {921600, B921600},
    };
    for (const auto& c : kCodes) {
        if (c.rate == rate) return c.code;
    }
    return BOTHER;
}

}  // namespace

LineFormat formatFromFlags(std::uint8_t formatFlags) {
    static constexpr Parity kParity[4] = {Parity::None, Parity::Odd, Parity::Even, Parity::Mark};
    LineFormat format;
    format.dataBits = (formatFlags & 0x01) != 0 ? 8 : 7;
    format.twoStopBits = (formatFlags & 0x04) != 0;
    format.parity = kParity[(formatFlags >> 3) & 0x03];
    return format;
}

std::uint32_t formatControlFlags(const LineFormat& format) {
    static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    const int size = format.dataBits < 5 ? 5 : format.dataBits > 8 ? 8 : format.dataBits;
    tcflag_t flags = kSizes[size - 5];
    if (format.twoStopBits) flags |= CSTOPB;
    switch (format.parity) {
    case Parity::None: break;
    case Parity::Odd: flags |= PARENB | PARODD; break;
    case Parity::Even: flags |= PARENB; break;
    case Parity::Mark: flags |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: flags |= PARENB | CMSPAR; break;
    }
    return flags;
}

int setRawLine(int fd, int rate, const LineFormat& format, LineStep& failedStep) {
    struct termios2 line {};
    failedStep = LineStep::ReadSettings;
    if (ioctl(fd, TCGETS2, &line) != 0) return errno;

    failedStep = LineStep::WriteSettings;
    if (rate <= 0) return EINVAL;

    // Binary, no breaks, no XON/XOFF either way (IXOFF too: the usual raw setting leaves
    // it on), no translation of CR, NL or NUL.
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR |
                                           IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC |
                                           IMAXBEL);
    if (format.reportLineErrors) line.c_iflag |= INPCK | PARMRK;
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // No carrier wait (CLOCAL), no RTS/CTS flow control.
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS |
                                           CBAUD | (CBAUD << IBSHIFT));
    const tcflag_t speed = speedCode(rate);
    line.c_cflag |= CREAD | CLOCAL | speed | (speed << IBSHIFT) | formatControlFlags(format);
    line.c_ispeed = static_cast<speed_t>(rate);
    line.c_ospeed = static_cast<speed_t>(rate);
    line.c_cc[VMIN] = format.blockingReads ? 1 : 0;
    line.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &line) != 0) return errno;
    return 0;
}

int configureLine(int fd, std::uint8_t formatFlags, int rate, LineStep& failedStep,
                  int& actualRate) {
    actualRate = 0;
    const int error = setRawLine(fd, rate, formatFromFlags(formatFlags), failedStep);
    if (error != 0) return error;
    int reported = 0;
    const int readBack = readLineRate(fd, reported);
    if (readBack != 0) return readBack;
    actualRate = reported;
    if (!rateAccepted(rate, reported)) return EINVAL;
    return 0;
}

int readLineRate(int fd, int& rate) {
    struct termios2 line {};
    if (ioctl(fd, TCGETS2, &line) != 0) return errno;
    rate = static_cast<int>(line.c_ospeed);
    return 0;
}

static_assert(sizeof(termios2) <= sizeof(SavedLine::settings));

int saveLineSettings(int fd, SavedLine& line) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return line.saved = false, errno;
    __builtin_memcpy(line.settings, &settings, sizeof settings);
    line.saved = true;
    return 0;
}

int restoreLineSettings(int fd, const SavedLine& line) {
    if (!line.saved) return 0;
    termios2 settings{};
    __builtin_memcpy(&settings, line.settings, sizeof settings);
    return ioctl(fd, TCSETS2, &settings) == 0 ? 0 : errno;
}

}  // namespace teldo
