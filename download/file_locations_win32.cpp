#include "download/file_locations.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <string>

#include "download/paths.h"

namespace teldo {

std::string programFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    return SplitPath(std::string_view(path, length));
}

namespace {

// Whether a file can be made in the folder: tried, since the attributes do not tell.
bool canMakeFiles(const std::string& folder) {
    const std::string probe = (folder.empty() ? std::string(".\\") : folder) + ".teldo-probe-" +
                              std::to_string(GetCurrentProcessId());
    const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The folder and those above it; true when it is there in the end.
bool makeFolders(const std::string& path) {
    for (std::size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The program's folder when files can be made there (a portable copy), else the per-user
// %LOCALAPPDATA%\teldo\, as Windows programs keep their own files.
std::string filesFolder(const std::string& programFolder) {
    if (canMakeFiles(programFolder)) return programFolder;
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0') return programFolder;
    std::string folder = local;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    folder += "teldo\\";
    return makeFolders(folder) ? folder : programFolder;
}

}  // namespace teldo
