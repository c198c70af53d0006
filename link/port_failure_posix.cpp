/*
 * Words errno values for the user, with advice for EACCES alone.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/port_failure.h"

namespace teldo {

void systemErrorText(int code, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    char buffer[128];
    // The returned pointer is what counts: GNU strerror_r may leave buffer unused.
    std::snprintf(out, static_cast<std::size_t>(size), "%s", strerror_r(code, buffer, sizeof buffer));
}

const char* portErrorAdvice(int code) {
    return code == EACCES ? "Add your user to the 'dialout' group (sudo usermod -aG dialout $USER), "
                            "then log in again."
                          : "";
}

}  // namespace teldo
