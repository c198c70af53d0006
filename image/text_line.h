// One record line as a text-mode fgets on DOS/Windows reads it, on any host.
#pragma once
#include <cstdio>

namespace teldo {

// fgets semantics: at most size-1 characters, the line end included; a CR LF pair counts as
// one line-end character and is stored as '\n' (a lone CR stays). Returns buf, or nullptr at
// end of file with nothing read, or on a read error.
char* readTextLine(char* buf, int size, std::FILE* file);

}  // namespace teldo
