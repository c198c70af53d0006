// Windows: no pipe or device waits in a name that stat() calls a regular file. The name is
// UTF-8 and goes to the wide calls.
#include <sys/stat.h>

#include <cerrno>

#include "image/host_names.h"
#include "image/text_file.h"

namespace teldo {

namespace {

int notRegular(unsigned short mode) {
    if ((mode & S_IFMT) == S_IFREG) return 0;
    return (mode & S_IFMT) == S_IFDIR ? EISDIR : ENODEV;
}

}  // namespace

std::FILE* openTextFile(const char* name) {
    const std::wstring wide = wideFileName(name);
    struct _stat64 info {};
    if (_wstat64(wide.c_str(), &info) != 0) return nullptr;
    if (const int error = notRegular(info.st_mode)) {
        errno = error;
        return nullptr;
    }
    std::FILE* file = _wfopen(wide.c_str(), L"r");
    if (file == nullptr) return nullptr;
    if (_fstat64(_fileno(file), &info) != 0 || notRegular(info.st_mode) != 0) {
        std::fclose(file);
        errno = ENODEV;
        return nullptr;
    }
    return file;
}

}  // namespace teldo
