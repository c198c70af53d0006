#include "link/com_path.h"

#include <cstdio>
#include <cstdlib>

namespace teldo {

bool comDevicePath(int n, char* out, int size) {
    if (n < 1 || n > kMaxComPort || out == nullptr || size <= 0) return false;
    char variable[16];
    std::snprintf(variable, sizeof variable, "TELDO_COM%d", n);
    const char* mapped = std::getenv(variable);
    const int written = (mapped != nullptr && mapped[0] != '\0')
                            ? std::snprintf(out, static_cast<std::size_t>(size), "%s", mapped)
#ifdef _WIN32
                            : std::snprintf(out, static_cast<std::size_t>(size), "\\\\.\\COM%d", n);
#else
                            : std::snprintf(out, static_cast<std::size_t>(size), "/dev/ttyS%d", n - 1);
#endif
    return written >= 0 && written < size;
}

}  // namespace teldo
