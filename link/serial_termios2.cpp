// termios2 with BOTHER: the rate goes to the driver as a number, not a Bnnn code.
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

}  // namespace

std::uint32_t formatControlFlags(std::uint8_t formatFlags) {
    tcflag_t flags = (formatFlags & 0x01) != 0 ? CS8 : CS7;
    if ((formatFlags & 0x04) != 0) flags |= CSTOPB;
    switch ((formatFlags >> 3) & 0x03) {
    case 1: flags |= PARENB | PARODD; break;
    case 2: flags |= PARENB; break;
    case 3: flags |= PARENB | PARODD | CMSPAR; break;
    default: break;
    }
    return flags;
}

int configureLine(int fd, std::uint8_t formatFlags, int rate, LineStep& failedStep,
                  int& actualRate) {
    actualRate = 0;
    struct termios2 line {};
    failedStep = LineStep::ReadSettings;
    if (ioctl(fd, TCGETS2, &line) != 0) return errno;

    failedStep = LineStep::WriteSettings;
    if (rate <= 0) return EINVAL;

    // Binary, no breaks or parity marks, no XON/XOFF either way (IXOFF too: the usual
    // raw setting leaves it on), no translation of CR, NL or NUL.
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // No carrier wait (CLOCAL), no RTS/CTS flow control.
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS |
                                           CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT) | formatControlFlags(formatFlags);
    line.c_ispeed = static_cast<speed_t>(rate);
    line.c_ospeed = static_cast<speed_t>(rate);
    // Reads never block in the driver: the time-outs are kept by poll().
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &line) != 0) return errno;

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

}  // namespace teldo
