// Splitting a file path into drive, directory, name and extension, and merging parts again.
// Slash and backslash both end a directory; the path is cut to kPathLimit characters first.
// Every routine returns its own text, so a result stays valid after the next call.
#pragma once
#include <string>
#include <string_view>

namespace teldo {

constexpr std::size_t kPathLimit = 260;

// C:\fw\app.s19 gives "C:", "\fw\", "C:\fw\", "app", ".s19", "app.s19", "C:\fw\app".
std::string SplitDrive(std::string_view path);
std::string SplitDirectory(std::string_view path);
std::string SplitPath(std::string_view path);
std::string SplitName(std::string_view path);
std::string SplitExt(std::string_view path);
std::string SplitFile(std::string_view path);
std::string SplitButExt(std::string_view path);

}  // namespace teldo
