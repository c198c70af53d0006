// File names, environment values and command-line arguments as UTF-8 text, whatever the
// host's own form is: on Windows they are UTF-16 and every call here is the wide one, so a
// name outside the ANSI code page ("Прошивка.s19") is neither refused nor mangled.
#pragma once
#include <cstdio>
#include <string>

namespace teldo {

// fopen for a UTF-8 name. On Windows a name too long for MAX_PATH is opened in its \\?\ form.
std::FILE* openFile(const char* name, const char* mode);

// fopen for a file the program places by itself (its history, its desktop text file, its
// settings), mode "r", "ab" or "wb": only a regular file is opened (never a FIFO or a
// device, and nothing blocks), and where its folder can be written by others than the user
// a symlink in the file's place is not followed, so nobody can plant one to make the
// program write (or truncate) a file of theirs choosing. nullptr with `refusal` set to why
// ("is a symbolic link in a folder others can write to", "is not a regular file"), or
// with `refusal` empty and errno for any other failure. Files the user names are opened
// with openFile, as named.
std::FILE* openOwnFile(const char* name, const char* mode, const char*& refusal);

// The variable's value as UTF-8; empty when it is unset.
std::string environmentValue(const char* name);

// The absolute form of a UTF-8 name (relative to the current folder); the name itself when
// it has none (an empty name).
std::string absoluteName(const char* name);

#ifdef _WIN32
std::wstring wideText(const char* utf8);
std::string utf8Text(const wchar_t* wide);
// The name for the wide file calls: \\?\ in front of an absolute name beyond MAX_PATH
// (a \\?\ name is taken as it is), so a long path works without the system's long-path switch.
std::wstring wideFileName(const char* utf8);

// wmain's arguments handed to a main that takes UTF-8: int wmain(int c, wchar_t** v)
// { return runWithUtf8Arguments(c, v, main8); }
int runWithUtf8Arguments(int argc, wchar_t** argv, int (*main8)(int, char**));

// While it lives, a console on stdout or stderr shows UTF-8 (its output code page is put
// back when it ends, also when Ctrl-C or Ctrl-Break ends the program).
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
};
#endif

}  // namespace teldo
