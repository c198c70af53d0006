/*
 * Locates the running executable's folder through Linux's /proc and appends fixed file names to a
 * folder that must already end in its separator.
 */
#include "gui/file_locations.h"

#include <limits.h>
#include <unistd.h>

#include "gui/paths.h"

namespace teldo {

std::string programFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // A completely filled buffer may hold a cut path, so it also gives an empty string.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return {};
    return SplitPath(std::string_view(path, static_cast<std::size_t>(length)));
}

std::string historyFileName(std::string_view folder) {
    return std::string(folder) + "TELDO.his";
}

std::string desktopFileName(std::string_view folder) {
    return std::string(folder) + "TELDO.txt";
}

}  // namespace teldo
