#include "download/file_locations.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "download/paths.h"

namespace teldo {

std::string programFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return {};
    return SplitPath(std::string_view(path, static_cast<std::size_t>(length)));
}

namespace {

// Whether a file can be made in the folder: tried, since the mode bits do not tell (root
// writes anywhere they allow, and nobody into a read-only file system).
bool canMakeFiles(const std::string& folder) {
    const std::string probe = (folder.empty() ? std::string("./") : folder) + ".teldo-probe-" +
                              std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// An installed program: its folder is a bin/ beside a share/teldo/ (the package's and
// cmake --install's layout). Such a folder belongs to the system, root's runs included.
bool isInstalled(const std::string& folder) {
    constexpr std::string_view bin = "/bin/";
    if (folder.size() < bin.size() || folder.compare(folder.size() - bin.size(), bin.size(), bin) != 0)
        return false;
    const std::string share = folder.substr(0, folder.size() - bin.size()) + "/share/teldo";
    struct stat info {};
    return stat(share.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p; true when the folder is there in the end.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string filesFolder(const std::string& programFolder) {
    if (!isInstalled(programFolder) && canMakeFiles(programFolder)) return programFolder;
    std::string state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    if (xdg != nullptr && xdg[0] == '/')
        state = xdg;
    else if (home != nullptr && home[0] == '/')
        state = std::string(home) + "/.local/state";
    else
        return programFolder;
    const std::string folder = state + "/teldo/";
    return makeFolders(folder) ? folder : programFolder;
}

}  // namespace teldo
