// What the system knows of the USB adapter behind a serial device (Linux: sysfs and the
// /dev/serial/by-id links; Windows: nothing yet). Every front words a port with it the same
// way: teldowin's COM selector, teldo-flash --list-ports.
#pragma once
#include <string>
#include <vector>

namespace teldo {

struct UsbAdapter {
    std::string vendorId;      // "0403"
    std::string productId;     // "6001"
    std::string manufacturer;  // "FTDI"; empty when the device gives none
    std::string product;       // "FT232R USB UART"
    std::string serial;        // "A50285BI"
};

// The adapter behind `device` (a path; a link such as a by-id name is followed). false
// when the device is not a USB adapter or the system does not say. sysRoot is "/sys" but
// for tests.
bool findUsbAdapter(const std::string& device, UsbAdapter& adapter, const std::string& sysRoot = "/sys");

// The names under devRoot/serial/by-id that lead to `device`, sorted.
std::vector<std::string> serialByIdNames(const std::string& device, const std::string& devRoot = "/dev");

// "FTDI FT232R USB UART, serial A50285BI"; "USB 0403:6001" when it names itself no further.
std::string usbAdapterText(const UsbAdapter& adapter);

}  // namespace teldo
