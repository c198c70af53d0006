#include "link/settings_file.h"

#include "image/host_names.h"

#include <cstdio>
#include <cstring>

namespace teldo {

namespace {

// A line holds a device path (up to 4096) and its key; a longer one is ignored whole.
constexpr int kLineSize = 8192;

char* trim(char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    char* end = text + std::strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
        --end;
    *end = '\0';
    return text;
}

// Unquotes in place; an unquoted ';' starts a comment, as QSettings reads it.
bool unquote(const char* value, char* out, int size) {
    int length = 0;
    bool quoted = false;
    for (const char* p = value; *p != '\0'; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && c == ';') break;
        // Tested after the quote check, so an escaped quote is stored without toggling quoted; in
        // C:\dir the backslash stays.
        if (c == '\\' && (p[1] == '"' || p[1] == '\\')) c = *++p;
        // Keeps a byte for the terminator: size 4 takes three characters, a fourth fails.
        if (length + 1 >= size) return false;
        out[length++] = c;
    }
    while (!quoted && length > 0 && (out[length - 1] == ' ' || out[length - 1] == '\t')) --length;
    out[length] = '\0';
    return true;
}

}  // namespace

bool readIniValue(const char* file, const char* group, const char* key, char* out, int size) {
    if (file == nullptr || group == nullptr || key == nullptr || out == nullptr || size <= 0)
        return false;
    // The desktop program's own file: not a symlink planted in a shared folder.
    const char* refusal = "";
    FILE* in = openOwnFile(file, "r", refusal);
    if (in == nullptr) return false;
    char line[kLineSize];
    bool inGroup = false;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, in) != nullptr) {
        const std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] != '\n' && !std::feof(in)) {
            // Too long to be read whole: its tail must not pass for a line of its own.
            int c = 0;
            while ((c = std::fgetc(in)) != EOF && c != '\n') {
            }
            continue;
        }
        char* text = trim(line);
        if (text[0] == '[') {
            char* end = std::strchr(text, ']');
            if (end != nullptr) *end = '\0';
            inGroup = std::strcmp(text + 1, group) == 0;
            continue;
        }
        if (!inGroup || text[0] == ';' || text[0] == '#') continue;
        char* equals = std::strchr(text, '=');
        if (equals == nullptr) continue;
        *equals = '\0';
        if (std::strcmp(trim(text), key) != 0) continue;
        found = unquote(trim(equals + 1), out, size);
        if (!found) break;  // too long for out
    }
    std::fclose(in);
    return found;
}

}  // namespace teldo
