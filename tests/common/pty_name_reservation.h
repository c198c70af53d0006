#pragma once
// A second open of a pseudo-terminal's far side. While it is open the terminal's number is
// not handed out again, so once the simulator closed its side the name stays gone: without
// it any process opening a new pseudo-terminal may get the same name, and a later look at
// the vanished device (an open, its lock file) would meet that one.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace teldo::test {

class NameReservation {
public:
    explicit NameReservation(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~NameReservation() {
        if (fd_ >= 0) ::close(fd_);
    }
    NameReservation(const NameReservation&) = delete;
    NameReservation& operator=(const NameReservation&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace teldo::test
