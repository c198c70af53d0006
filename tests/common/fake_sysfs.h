// A small /sys and /dev in a temp folder, laid out as the kernel lays out USB serial
// adapters: /sys/class/tty/NAME/device leads into /sys/devices, where the USB device's
// folder (idVendor, idProduct, manufacturer, product, serial) sits above its interface.
#pragma once
#include <filesystem>
#include <string>

#include "tests/common/temp_dir.h"

namespace teldo::test {

class FakeSysfs {
public:
    FakeSysfs() {
        namespace fs = std::filesystem;
        fs::create_directories(dev() + "/serial/by-id");
        fs::create_directories(sys() + "/class/tty");
        const std::string hub = "/devices/pci0000:00/0000:00:14.0/usb1";
        // An FTDI cable: the tty is a usb-serial port below the interface.
        usbDevice(hub + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
        tty("ttyUSB0", hub + "/1-2/1-2:1.0/ttyUSB0");
        fs::create_symlink("../../ttyUSB0", dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        // A CDC ACM board: the tty's device is the interface itself; no maker, no serial.
        usbDevice(hub + "/1-3", "2341", "0043", "", "Uno R3", "");
        tty("ttyACM0", hub + "/1-3/1-3:1.0");
        // A clone chip that names nothing but its IDs.
        usbDevice(hub + "/1-4", "1a86", "7523", "", "", "");
        tty("ttyUSB1", hub + "/1-4/1-4:1.0/ttyUSB1");
        // A UART on the board: no USB device above it.
        tty("ttyS0", "/devices/platform/serial8250/tty/ttyS0");
    }
    std::string sys() const { return dir_.path("sys"); }
    std::string dev() const { return dir_.path("dev"); }
    std::string device(const std::string& name) const { return dev() + "/" + name; }

private:
    void usbDevice(const std::string& at, const char* vid, const char* pid, const char* maker, const char* product,
                   const char* serial) {
        std::filesystem::create_directories(sys() + at);
        const std::pair<const char*, const char*> attributes[] = {
            {"idVendor", vid}, {"idProduct", pid}, {"manufacturer", maker}, {"product", product}, {"serial", serial}};
        for (const auto& [name, value] : attributes) {
            if (*value != '\0') dir_.write("sys" + at + "/" + name, std::string(value) + "\n");
        }
    }
    // The device node in /dev (a plain file will do) and its class link in /sys.
    void tty(const std::string& name, const std::string& at) {
        std::filesystem::create_directories(sys() + at);
        std::filesystem::create_directories(sys() + "/class/tty/" + name);
        std::filesystem::create_symlink("../../.." + at, sys() + "/class/tty/" + name + "/device");
        dir_.write("dev/" + name, "");
    }

    TempDir dir_;
};

}  // namespace teldo::test
