// The counter file's lock on Windows: the file opened with no sharing, which another opener
// waits out (a few tries a second), then read and rewritten.
#include <windows.h>

#include <string>

#include "image/host_names.h"
#include "tools/flash/id_counter.h"

namespace teldo::flash {

bool IdCounter::update(const std::function<std::optional<std::string>(const std::string&)>& change,
                       std::string& error) {
    const std::wstring name = wideFileName(path_.c_str());
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 300; ++tries) {  // 30 s for the other holder
        file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(100);
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = path_ + ": cannot open it (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) got = 0;
    bool ok = true;
    if (const std::optional<std::string> next = change(std::string(buffer, got))) {
        DWORD written = 0;
        ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file) &&
             WriteFile(file, next->data(), static_cast<DWORD>(next->size()), &written, nullptr) &&
             written == next->size() && FlushFileBuffers(file);
        if (!ok) error = path_ + ": cannot write it (error " + std::to_string(GetLastError()) + ")";
    }
    CloseHandle(file);
    return ok;
}

}  // namespace teldo::flash
