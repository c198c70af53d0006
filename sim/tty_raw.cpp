// Kept apart: <asm/termbits.h> (struct termios2) clashes with glibc's <termios.h>.
#include "sim/tty_raw.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace teldo::sim {

// Edits the port's current settings in place, so flags not named here survive; if the first ioctl
// fails, nothing has changed.
int setRawMode(int fd, int baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Both rate fields are cleared first, since leftover bits would combine with BOTHER into
    // another rate code.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD |
                                          (CBAUD << IBSHIFT));
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    // A blocking read waits for one byte, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // Takes effect at once, without draining output or discarding input.
    if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
    return 0;
}

}  // namespace teldo::sim
