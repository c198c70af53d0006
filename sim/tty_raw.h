// Raw 8N1 mode at an exact bit rate (termios2/BOTHER, so 76800 and other odd rates work).
#pragma once

namespace teldo::sim {

// No echo, no flow control, no line editing, 8 data bits, receiver on, modem lines ignored.
// Returns 0 or an errno value.
int setRawMode(int fd, int baud);

}  // namespace teldo::sim
