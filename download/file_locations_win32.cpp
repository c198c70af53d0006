#include "download/file_locations.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "download/paths.h"
#include "image/host_names.h"

namespace teldo {

// UTF-8, whatever folder the program was put in; a long one too.
std::string programFolder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return SplitPath(utf8Text(path.data()));
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

namespace {

// Whether a file can be made in the folder: tried, since the attributes do not tell.
bool canMakeFiles(const std::string& folder) {
    const std::string probe = (folder.empty() ? std::string(".\\") : folder) + ".teldo-probe-" +
                              std::to_string(GetCurrentProcessId());
    const HANDLE file = CreateFileW(wideFileName(probe.c_str()).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The folder and those above it; true when it is there in the end.
bool makeFolders(const std::string& path) {
    for (std::size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1))
        CreateDirectoryW(wideFileName(path.substr(0, at).c_str()).c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(wideFileName(path.c_str()).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The program's folder when files can be made there (a portable copy), else the per-user
// %LOCALAPPDATA%\teldo\, as Windows programs keep their own files.
std::string filesFolder(const std::string& programFolder) {
    if (canMakeFiles(programFolder)) return programFolder;
    std::string folder = environmentValue("LOCALAPPDATA");
    if (folder.empty()) return programFolder;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    folder += "teldo\\";
    return makeFolders(folder) ? folder : programFolder;
}

}  // namespace teldo
