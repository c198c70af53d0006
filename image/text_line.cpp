#include "image/text_line.h"

namespace teldo {

char* readTextLine(char* buf, int size, std::FILE* file) {
    if (size <= 0) return nullptr;
    int length = 0;
    while (length < size - 1) {
        int ch = std::getc(file);
        if (ch == EOF) break;
        if (ch == '\r') {
            const int next = std::getc(file);
            if (next == '\n') {
                ch = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        buf[length++] = static_cast<char>(ch);
        if (ch == '\n') break;
    }
    buf[length] = '\0';
    if (std::ferror(file) || length == 0) return nullptr;
    return buf;
}

}  // namespace teldo
