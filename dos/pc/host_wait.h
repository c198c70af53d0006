// What the machine waits on between its events. On Linux, descriptors for ppoll(). On
// Windows the same record holds a waitable handle in its int: Win64 handles are 32-bit
// values by design (so they pass between 32- and 64-bit processes), and -1 is no handle.
#pragma once

#ifdef _WIN32
struct pollfd {
    int fd;
    short events;
    short revents;
};
constexpr short POLLIN = 0x001;
constexpr short POLLOUT = 0x004;
constexpr short POLLERR = 0x008;
constexpr short POLLHUP = 0x010;
constexpr short POLLNVAL = 0x020;
#else
#include <poll.h>
#endif
