#include "image/host_names.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>

namespace teldo {

std::FILE* openFile(const char* name, const char* mode) { return std::fopen(name, mode); }

namespace {

// The folder of `name` can be written by someone else: its group or others may write in
// it, or another user owns it. Unknown counts as shared.
bool folderShared(const char* name) {
    const std::string text = name;
    const std::size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return true;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || status.st_uid != geteuid();
}

}  // namespace

std::FILE* openOwnFile(const char* name, const char* mode, const char*& refusal) {
    refusal = "";
    if (name == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool append = mode[0] == 'a';
    const bool write = mode[0] == 'w';
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    flags |= append ? O_WRONLY | O_CREAT | O_APPEND : write ? O_WRONLY | O_CREAT : O_RDONLY;
    const bool shared = folderShared(name);
    if (shared) flags |= O_NOFOLLOW;
    const int fd = ::open(name, flags, 0644);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        if (error == ELOOP && shared)
            refusal = "is a symbolic link in a folder others can write to";
        else if (stat(name, &status) == 0 && !S_ISREG(status.st_mode))
            refusal = "is not a regular file";  // a FIFO nobody reads, a device
        errno = error;
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        refusal = "is not a regular file";
        return nullptr;
    }
    // Truncated only now that it is known to be a regular file of its own.
    if ((write && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, append ? "ab" : write ? "wb" : "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string absoluteName(const char* name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? std::string(name) : path.string();
}

}  // namespace teldo
