/*
 * Resolves a COM number to a device path by trying its sources in turn and stopping at the first
 * that holds a value. comDevicePath() does the lookup and gets the settings file's place from
 * settingsFilePath(); describeComPort() builds on its result to tell a user what is behind the
 * number. No state is kept here between calls, so each call goes through the sources again.
 */
#include "link/com_path.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "image/host_names.h"
#include "link/settings_file.h"
#include "link/usb_adapter.h"

namespace teldo {

namespace {

// snprintf returns the length it wanted to write, without the final zero, so a result equal to
// size has already lost a character: 10 characters into 10 bytes is a failure.
bool fits(int written, int size) { return written >= 0 && written < size; }

// A settings file's name may be a long path.
constexpr int kSettingsPathSize = 4096;

// A device name as the system opens it: on Windows "COM12" is "\\.\COM12".
bool deviceName(const char* name, char* out, int size) {
#ifdef _WIN32
    // A name that already has the prefix falls through to the plain copy, so it is never prefixed
    // twice.
    if (comNumberOf(name) > 0 && std::strncmp(name, "\\\\.\\", 4) != 0)
        return fits(std::snprintf(out, static_cast<std::size_t>(size), "\\\\.\\%s", name), size);
#endif
    return fits(std::snprintf(out, static_cast<std::size_t>(size), "%s", name), size);
}

}  // namespace

bool settingsFilePath(char* out, int size) {
    if (out == nullptr || size <= 0) return false;
    const auto n = static_cast<std::size_t>(size);
    const std::string file = environmentValue("TELDO_SETTINGS");
    if (!file.empty()) return fits(std::snprintf(out, n, "%s", file.c_str()), size);
#ifdef _WIN32
    // Where a Windows program keeps what follows its user from machine to machine.
    const std::string appData = environmentValue("APPDATA");
    if (appData.empty()) return false;
    return fits(std::snprintf(out, n, "%s\\teldo\\teldowin.ini", appData.c_str()), size);
#else
    const std::string config = environmentValue("XDG_CONFIG_HOME");
    if (!config.empty()) return fits(std::snprintf(out, n, "%s/teldo/teldowin.ini", config.c_str()), size);
    const std::string home = environmentValue("HOME");
    return fits(std::snprintf(out, n, "%s/.config/teldo/teldowin.ini", home.c_str()), size);
#endif
}

int comNumberOf(const char* name) {
    if (name == nullptr) return 0;
    // The prefix is skipped first, so both spellings of a name give the same number.
    if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return 0;
    int n = 0;
    const char* digits = name + 3;
    for (const char* p = digits; *p != '\0'; ++p) {
        // At most three digits are taken, which also keeps n far from overflowing on a long name.
        if (*p < '0' || *p > '9' || p - digits >= 3) return 0;
        n = n * 10 + (*p - '0');
    }
    // "COM12" gives 12; "COM012", "COM256" and a bare "COM" give 0.
    return digits[0] != '0' && n >= 1 && n <= 255 ? n : 0;
}

bool comDevicePath(int n, char* out, int size) {
    if (n < 1 || n > kMaxComNumber || out == nullptr || size <= 0) return false;
    char name[16];
    std::snprintf(name, sizeof name, "TELDO_COM%d", n);
    const std::string mapped = environmentValue(name);
    if (!mapped.empty()) return deviceName(mapped.c_str(), out, size);
    char settings[kSettingsPathSize];
    std::snprintf(name, sizeof name, "COM%d", n);
    if (settingsFilePath(settings, sizeof settings) &&
        readIniValue(settings, "Ports", name, out, size) && out[0] != '\0') {
        char value[kDevicePathSize];
        // The value is copied out first because snprintf must not read from the buffer it writes
        // to.
        std::snprintf(value, sizeof value, "%s", out);
        return deviceName(value, out, size);
    }
#ifdef _WIN32
    return fits(std::snprintf(out, static_cast<std::size_t>(size), "\\\\.\\COM%d", n), size);
#else
    // The tty numbers start at 0, so COM3 is /dev/ttyS2.
    return fits(std::snprintf(out, static_cast<std::size_t>(size), "/dev/ttyS%d", n - 1), size);
#endif
}

bool describeComPort(int n, char* out, int size, const char* sysRoot) {
    char path[kDevicePathSize];
    if (!comDevicePath(n, path, sizeof path) || out == nullptr || size <= 0) return false;
    struct stat device {};
    // stat() follows links, so a link whose adapter is unplugged counts as not found.
    const bool present = stat(path, &device) == 0;
    UsbAdapter adapter;
    if (present && findUsbAdapter(path, adapter, sysRoot)) {
        std::snprintf(out, static_cast<std::size_t>(size), "COM%d = %s: %s", n, path,
                      usbAdapterText(adapter).c_str());
        return true;
    }
    std::snprintf(out, static_cast<std::size_t>(size), "COM%d = %s%s", n, path,
                  present ? "" : " (not found)");
    return true;
}

}  // namespace teldo
