// Windows: no pipe or device waits in a name that stat() calls a regular file.
#include <sys/stat.h>

#include <cerrno>

#include "image/text_file.h"

namespace teldo {

namespace {

int notRegular(unsigned short mode) {
    if ((mode & S_IFMT) == S_IFREG) return 0;
    return (mode & S_IFMT) == S_IFDIR ? EISDIR : ENODEV;
}

}  // namespace

std::FILE* openTextFile(const char* name) {
    struct _stat64 info {};
    if (_stat64(name, &info) != 0) return nullptr;
    if (const int error = notRegular(info.st_mode)) {
        errno = error;
        return nullptr;
    }
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) return nullptr;
    if (_fstat64(_fileno(file), &info) != 0 || notRegular(info.st_mode) != 0) {
        std::fclose(file);
        errno = ENODEV;
        return nullptr;
    }
    return file;
}

}  // namespace teldo
