// The counter file's lock on Linux: flock on a descriptor of its own (one per update, so the
// threads of a gang exclude each other too), held while it is read and rewritten.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/flash/id_counter.h"

namespace teldo::flash {

bool IdCounter::update(const std::function<std::optional<std::string>(const std::string&)>& change,
                       std::string& error) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    const auto fail = [&](int code) {
        error = path_ + ": " + std::strerror(code);
        ::close(fd);
        return false;
    };
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return fail(errno);
    }
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 4096) break;  // no counter is that long
    }
    if (const std::optional<std::string> next = change(text)) {
        if (ftruncate(fd, 0) != 0) return fail(errno);
        if (pwrite(fd, next->data(), next->size(), 0) != static_cast<ssize_t>(next->size())) return fail(errno);
        if (fsync(fd) != 0) return fail(errno);
    }
    ::close(fd);  // the lock goes with it
    return true;
}

}  // namespace teldo::flash
