// Reads one value of an INI file as QSettings writes it, without Qt: the console program
// and the port layer look up the [Ports] mapping of the desktop program's settings file.
#pragma once

namespace teldo {

// The value of `key` in `[group]` of `file`, unquoted ("..." and its \" and \\ escapes),
// blanks around it removed. false when the file, the group or the key is missing, or
// the value does not fit out (size bytes).
bool readIniValue(const char* file, const char* group, const char* key, char* out, int size);

}  // namespace teldo
