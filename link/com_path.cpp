/*
 * Works out where the settings file lies and which device path stands for a COM number, writing
 * each into a buffer the caller owns. comDevicePath tries the environment, then the settings file
 * located by settingsFilePath, then a default name, and describeComPort builds its text on that
 * result.
 */
#include "link/com_path.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "link/settings_file.h"

namespace teldo {

namespace {

// snprintf returns the length the whole text needs without its terminator, so a result equal to
// size was already cut: 256 bytes hold at most 255 characters.
bool fits(int written, int size) { return written >= 0 && written < size; }

const char* nonEmpty(const char* text) { return text != nullptr && text[0] != '\0' ? text : nullptr; }

}  // namespace

bool settingsFilePath(char* out, int size) {
    if (out == nullptr || size <= 0) return false;
    const auto n = static_cast<std::size_t>(size);
    if (const char* file = nonEmpty(std::getenv("TELDO_SETTINGS")))
        return fits(std::snprintf(out, n, "%s", file), size);
    if (const char* config = nonEmpty(std::getenv("XDG_CONFIG_HOME")))
        return fits(std::snprintf(out, n, "%s/teldo/teldowin.ini", config), size);
    const char* home = nonEmpty(std::getenv("HOME"));
    return fits(std::snprintf(out, n, "%s/.config/teldo/teldowin.ini", home != nullptr ? home : ""),
                size);
}

bool comDevicePath(int n, char* out, int size) {
    if (n < 1 || n > kMaxComPort || out == nullptr || size <= 0) return false;
    char name[16];
    std::snprintf(name, sizeof name, "TELDO_COM%d", n);
    if (const char* mapped = nonEmpty(std::getenv(name)))
        return fits(std::snprintf(out, static_cast<std::size_t>(size), "%s", mapped), size);
    char settings[kDevicePathSize];
    std::snprintf(name, sizeof name, "COM%d", n);
    // A failed lookup or an empty value falls through to the default name.
    if (settingsFilePath(settings, sizeof settings) &&
        readIniValue(settings, "Ports", name, out, size) && out[0] != '\0')
        return true;
#ifdef _WIN32
    return fits(std::snprintf(out, static_cast<std::size_t>(size), "\\\\.\\COM%d", n), size);
#else
    return fits(std::snprintf(out, static_cast<std::size_t>(size), "/dev/ttyS%d", n - 1), size);
#endif
}

bool describeComPort(int n, char* out, int size) {
    char path[kDevicePathSize];
    if (!comDevicePath(n, path, sizeof path) || out == nullptr || size <= 0) return false;
    struct stat device {};
    // stat follows links, so a link whose device is gone counts as not found.
    const bool present = stat(path, &device) == 0;
    std::snprintf(out, static_cast<std::size_t>(size), "COM%d = %s%s", n, path,
                  present ? "" : " (not found)");
    return true;
}

}  // namespace teldo
