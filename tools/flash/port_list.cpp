// The Linux side of --list-ports.
#include "tools/flash/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "link/com_path.h"

namespace teldo::flash {
namespace fs = std::filesystem;
namespace {

// The absolute path with its links resolved. It is empty when the path does not exist or a link
// dangles, and callers read empty as "no such device".
std::string canonical(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// A ttyS node exists for every possible UART; the kernel names the type 0 when none answered.
bool hasUart(const std::string& sysRoot, const std::string& name) {
    std::ifstream type(sysRoot + "/class/tty/" + name + "/type");
    int value = 0;
    // A type file that is absent or unreadable fails the extraction, so the name counts as having
    // no UART.
    return type >> value && value != 0;
}

// Finds or adds, so a device reached by several names keeps one entry. The reference is good only
// until the next call, since push_back may move the elements.
SerialDevice& entryFor(std::vector<SerialDevice>& devices, const std::string& device) {
    for (SerialDevice& d : devices)
        if (d.device == device) return d;
    devices.push_back(SerialDevice{device, {}, {}, std::nullopt});
    return devices.back();
}

}  // namespace

// The order matters: nodes and by-id names fill the list first, because the COM step below asks
// whether a device is already in it.
std::vector<SerialDevice> listSerialDevices(const std::string& devRoot, const std::string& sysRoot) {
    std::vector<SerialDevice> devices;
    std::error_code error;
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(devRoot, error)) {
        const std::string name = entry.path().filename().string();
        const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
        const bool uart = name.rfind("ttyS", 0) == 0 && hasUart(sysRoot, name);
        if (usb || uart) entryFor(devices, entry.path().string());
    }
    // A by-id name may lead to a device of another name.
    for (const fs::directory_entry& entry : fs::directory_iterator(devRoot + "/serial/by-id", error)) {
        const std::string target = canonical(entry.path().string());
        if (!target.empty()) entryFor(devices, target);
    }
    for (int n = 1; n <= kMaxComPort; ++n) {
        char path[4096];
        if (!comDevicePath(n, path, sizeof path)) continue;
        const std::string target = canonical(path);
        if (target.empty()) continue;
        // COM numbers start at 1 and ttyS at 0, so COM3 falls back to ttyS2 under devRoot.
        const std::string fallback = devRoot + "/ttyS" + std::to_string(n - 1);
        // The default ttyS name counts only with a UART behind it; a mapping always counts.
        if (path == fallback && std::none_of(devices.begin(), devices.end(), [&](const SerialDevice& d) {
                return d.device == target;
            }))
            continue;
        entryFor(devices, target).comNumbers.push_back(n);
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.device < b.device; });
    // Names and adapters are looked up last, once per device; without an adapter usb stays
    // nullopt.
    for (SerialDevice& d : devices) {
        d.byId = serialByIdNames(d.device, devRoot);
        UsbAdapter adapter;
        if (findUsbAdapter(d.device, adapter, sysRoot)) d.usb = adapter;
    }
    return devices;
}

}  // namespace teldo::flash
