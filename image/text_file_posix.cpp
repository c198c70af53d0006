#include "image/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace teldo {

namespace {

std::FILE* refuse(int fd, int error) {
    if (fd >= 0) close(fd);
    errno = error;
    return nullptr;
}

// 0 for a regular file; EISDIR for a folder (as Windows reports it), ENODEV for the rest.
int notRegular(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
}

}  // namespace

std::FILE* openTextFile(const char* name) {
    // A look by name first: opening a device node can have effects of its own (a tty raises
    // DTR), so a name that is no regular file is never opened at all.
    struct stat info {};
    if (stat(name, &info) != 0) return nullptr;
    if (const int error = notRegular(info)) return refuse(-1, error);
    // Without O_NONBLOCK a pipe put in place since the look would wait for a writer.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &info) != 0) return refuse(fd, errno);
    if (const int error = notRegular(info)) return refuse(fd, error);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(fd, errno);
    std::FILE* file = fdopen(fd, "r");
    return file != nullptr ? file : refuse(fd, errno);
}

}  // namespace teldo
