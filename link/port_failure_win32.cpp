#include <windows.h>

#include <cstdio>

#include "link/port_failure.h"

namespace teldo {

// The system's text for an error code.
void systemErrorText(int error, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        std::snprintf(out, static_cast<std::size_t>(size), "Error %d", error);
        return;
    }
    // The system's texts end in CR LF; a box or a log line wants none.
    DWORD end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
    std::snprintf(out, static_cast<std::size_t>(size), "%.*s", static_cast<int>(end), text);
    LocalFree(text);
}

const char* portErrorAdvice(int) { return ""; }

}  // namespace teldo
