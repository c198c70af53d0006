// The Windows side of --list-ports: the COM names the system's device table holds.
#include <windows.h>

#include "tools/flash/port_list.h"

namespace teldo::flash {

std::vector<SerialDevice> listSerialDevices(const std::string&, const std::string&) {
    std::vector<SerialDevice> devices;
    for (int n = 1; n <= 255; ++n) {
        const std::string name = "COM" + std::to_string(n);
        char target[1024];
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
        devices.push_back(SerialDevice{"\\\\.\\" + name, {n}, {}, std::nullopt});
    }
    return devices;
}

}  // namespace teldo::flash
