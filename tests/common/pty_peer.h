// The far end of a pseudo-terminal, scripted by a test: the link opens the slave through
// TELDO_COM<n>, the test writes and reads the master.
#pragma once
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/serial.h"
#include "tests/common/link_test_support.h"

namespace teldo::test {

class PtyPeer {
public:
    PtyPeer() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128] = {};
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 &&
            ptsname_r(master_, name, sizeof name) == 0)
            path_ = name;
    }
    ~PtyPeer() { closeMaster(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string& path() const { return path_; }
    int masterFd() const { return master_; }
    // COM n now names this pseudo-terminal.
    void mapTo(int com) const {
        const std::string name = "TELDO_COM" + std::to_string(com);
        setenv(name.c_str(), path_.c_str(), 1);
    }

    bool send(const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd out{master_, POLLOUT, 0};
                poll(&out, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }

    // Bytes from the link: returns as soon as `count` have come, or what came within
    // timeoutMs (a bound on waiting, never a measurement).
    std::vector<std::uint8_t> receive(std::size_t count, int timeoutMs = 5000) const {
        std::vector<std::uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd in{master_, POLLIN, 0};
            const int ready = poll(&in, 1, static_cast<int>(left.count()));
            if (ready <= 0) continue;
            std::uint8_t chunk[512];
            const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n > 0) {
                got.insert(got.end(), chunk, chunk + n);
            } else {
                // The slave is not open (EIO): nothing to read yet.
                pollfd none{-1, 0, 0};
                poll(&none, 1, 10);
            }
        }
        return got;
    }

    // Everything that is there now, waiting at most quietMs for more.
    std::vector<std::uint8_t> drain(int quietMs = 50) const {
        std::vector<std::uint8_t> got;
        for (;;) {
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, quietMs) <= 0 || (in.revents & POLLIN) == 0) break;
            std::uint8_t chunk[4096];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // The device vanishes, as an unplugged adapter does.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

}  // namespace teldo::test
