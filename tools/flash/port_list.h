// The serial devices of this machine for --list-ports.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "link/usb_adapter.h"

namespace teldo::flash {

struct SerialDevice {
    std::string device;             // /dev/ttyUSB0
    std::vector<int> comNumbers;    // COM n mapped to it
    std::vector<std::string> byId;  // its /dev/serial/by-id names
    std::optional<UsbAdapter> usb;  // the USB adapter behind it, as the system names it
};

// ttyS with a UART behind it, ttyUSB, ttyACM, and whatever a COM n is mapped to that
// exists; sorted by device path. devRoot and sysRoot are "/dev" and "/sys" but for tests.
std::vector<SerialDevice> listSerialDevices(const std::string& devRoot = "/dev",
                                            const std::string& sysRoot = "/sys");

// One line: the device, its COM numbers, its by-id names, its USB adapter.
std::string describeDevice(const SerialDevice& device);

}  // namespace teldo::flash
