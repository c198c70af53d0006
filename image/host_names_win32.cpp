#include "image/host_names.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace teldo {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

bool hasLongPrefix(const std::wstring& name) { return name.rfind(kLongPrefix, 0) == 0; }

// The full name GetFullPathNameW makes of `name` (no length limit there); empty on failure.
std::wstring fullName(const std::wstring& name) {
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

}  // namespace

std::wstring wideText(const char* utf8) {
    if (utf8 == nullptr || utf8[0] == '\0') return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

std::string utf8Text(const wchar_t* wide) {
    if (wide == nullptr || wide[0] == L'\0') return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

std::wstring wideFileName(const char* utf8) {
    std::wstring name = wideText(utf8);
    // Room for a file name appended to a folder name: CreateFile's own limit is 260 less
    // the 8.3 name.
    if (name.size() < MAX_PATH - 12 || hasLongPrefix(name)) return name;
    std::wstring full = fullName(name);
    if (full.empty()) return name;
    if (full.rfind(L"\\\\", 0) == 0) return kLongUncPrefix + full.substr(2);  // \\server\share
    return kLongPrefix + full;
}

std::FILE* openFile(const char* name, const char* mode) {
    return _wfopen(wideFileName(name).c_str(), wideText(mode).c_str());
}

std::FILE* openOwnFile(const char* name, const char* mode, const char*& refusal) {
    refusal = "";
    return openFile(name, mode);
}

// The process's own block, which _putenv_s also changes.
std::string environmentValue(const char* name) {
    const std::wstring wide = wideText(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            return utf8Text(value.c_str());
        }
        value.resize(length);
    }
}

std::string absoluteName(const char* name) {
    if (name == nullptr || name[0] == '\0') return name != nullptr ? name : "";
    const std::wstring wide = wideText(name);
    if (hasLongPrefix(wide)) return name;
    const std::wstring full = fullName(wide);
    return full.empty() ? std::string(name) : utf8Text(full.c_str());
}

int runWithUtf8Arguments(int argc, wchar_t** argv, int (*main8)(int, char**)) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) texts.push_back(utf8Text(argv[i]));
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return main8(argc, pointers.data());
}

namespace {

// The code page to put back; 0 while none was changed. One console per process.
std::atomic<UINT> savedOutputCodePage{0};

void restoreOutputCodePage() {
    const UINT saved = savedOutputCodePage.exchange(0);
    if (saved != 0) SetConsoleOutputCP(saved);
}

BOOL WINAPI restoreOnControl(DWORD) {
    restoreOutputCodePage();
    return FALSE;  // the next handler (or the system's) ends the program
}

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

Utf8Console::Utf8Console() {
    if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return;
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    savedOutputCodePage.store(current);
    SetConsoleCtrlHandler(restoreOnControl, TRUE);
}

Utf8Console::~Utf8Console() {
    if (savedOutputCodePage.load() == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    restoreOutputCodePage();
    SetConsoleCtrlHandler(restoreOnControl, FALSE);
}

}  // namespace teldo
