// Splitting a file path into drive, directory, name and extension, and merging parts again.
// Slash and backslash both end a directory. Paths are taken whole, however long (a Linux
// path may be PATH_MAX long; a cut would name a folder further up).
// Every routine returns its own text, so a result stays valid after the next call.
#pragma once
#include <string>
#include <string_view>

namespace teldo {

// C:\fw\app.s19 gives "C:", "\fw\", "C:\fw\", "app", ".s19", "app.s19", "C:\fw\app".
std::string SplitDrive(std::string_view path);
std::string SplitDirectory(std::string_view path);
std::string SplitPath(std::string_view path);
std::string SplitName(std::string_view path);
std::string SplitExt(std::string_view path);
std::string SplitFile(std::string_view path);
std::string SplitButExt(std::string_view path);

}  // namespace teldo
