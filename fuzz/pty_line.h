// A pseudo-terminal that stands in for the target's end of the line: the link opens its
// slave as COM1, the fuzz target writes and reads the master.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"

namespace teldo::fuzz {

class PtyLine {
public:
    PtyLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        require(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "pty");
        termios raw{};
        require(tcgetattr(master_, &raw) == 0, "pty attributes");
        cfmakeraw(&raw);
        require(tcsetattr(master_, TCSANOW, &raw) == 0, "pty raw");
        setenv("TELDO_COM1", ptsname(master_), 1);
    }
    ~PtyLine() { close(master_); }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    void send(const uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t n = write(master_, bytes, count);
            require(n > 0, "write to the line");
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
    }
    // What the link sent, waiting up to timeoutMs for the first byte and briefly for more.
    std::size_t drain(uint8_t* out, std::size_t max, int timeoutMs) {
        std::size_t got = 0;
        int wait = timeoutMs;
        while (got < max) {
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, wait) <= 0) break;
            const ssize_t n = read(master_, out + got, max - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            wait = 20;
        }
        return got;
    }

private:
    int master_ = -1;
};

}  // namespace teldo::fuzz
