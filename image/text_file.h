// Opening a record file, for both programs (POSIX and Win32 backends).
#pragma once
#include <cstdio>

namespace teldo {

// fopen(name, "r"), but only for a regular file: a folder, a named pipe or a device is a file
// that cannot be opened (errno says why), and finding that out never waits for a writer.
std::FILE* openTextFile(const char* name);

}  // namespace teldo
