/*
 * Cuts a path once into four views, then copies out the parts a caller wants, alone or merged. The
 * views point into the caller's text, so each routine builds its own string before returning. The
 * file system is never consulted; the text alone decides.
 */
#include "download/paths.h"

namespace teldo {
namespace {

struct PathParts {
    std::string_view drive;
    std::string_view directory;
    std::string_view name;
    std::string_view ext;
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

PathParts splitParts(std::string_view path) {
    PathParts parts;
    // Any character before a colon counts as a drive, on every platform.
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    // Ends one past the last separator, so the directory keeps it; with no separator it stays 0
    // and the directory is empty.
    std::size_t file = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isSeparator(path[i])) file = i + 1;
    }
    parts.directory = path.substr(0, file);
    path.remove_prefix(file);
    // The directory is already gone, so a dot in a folder name cannot start the extension. The
    // last dot wins: "a.tar.gz" gives "a.tar" and ".gz", while ".profile" is all extension with an
    // empty name.
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path == "." || path == "..") dot = path.size();
    parts.name = path.substr(0, dot);
    parts.ext = path.substr(dot);
    return parts;
}

// Which parts a merge writes.
enum MergePart : unsigned { kDrive = 1, kDirectory = 2, kName = 4, kExt = 8 };

std::string merge(const PathParts& parts, unsigned which) {
    std::string out;
    if ((which & kDrive) && !parts.drive.empty()) {
        out += parts.drive[0];
        out += ':';
    }
    // An empty directory adds no separator, so "C:app" yields "C:" and stays relative to that
    // drive.
    if ((which & kDirectory) && !parts.directory.empty()) {
        out += parts.directory;
        if (!isSeparator(parts.directory.back())) out += '\\';
    }
    if (which & kName) out += parts.name;
    if ((which & kExt) && !parts.ext.empty()) {
        if (parts.ext.front() != '.') out += '.';
        out += parts.ext;
    }
    return out;
}

}  // namespace

std::string SplitDrive(std::string_view path) { return std::string(splitParts(path).drive); }
std::string SplitDirectory(std::string_view path) {
    return std::string(splitParts(path).directory);
}
std::string SplitPath(std::string_view path) { return merge(splitParts(path), kDrive | kDirectory); }
std::string SplitName(std::string_view path) { return std::string(splitParts(path).name); }
std::string SplitExt(std::string_view path) { return std::string(splitParts(path).ext); }
std::string SplitFile(std::string_view path) { return merge(splitParts(path), kName | kExt); }
std::string SplitButExt(std::string_view path) {
    return merge(splitParts(path), kDrive | kDirectory | kName);
}

}  // namespace teldo
