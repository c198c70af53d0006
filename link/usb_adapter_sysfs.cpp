// The Linux side of link/usb_adapter.h: /sys/class/tty/NAME/device leads into the USB
// device tree (the interface, or the usb-serial port below it); the USB device itself is
// the first folder above it that has an idVendor.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "link/usb_adapter.h"

namespace teldo {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxLevels = 6;  // port, interface, device: a few levels at most

std::string resolvedPath(const fs::path& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// The first line of a sysfs attribute; empty when there is none.
std::string attribute(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

bool findUsbAdapter(const std::string& device, UsbAdapter& adapter, const std::string& sysRoot) {
    const std::string resolved = resolvedPath(device);
    if (resolved.empty()) return false;
    const std::string name = fs::path(resolved).filename().string();
    const std::string root = resolvedPath(sysRoot);
    const std::string start = resolvedPath(fs::path(sysRoot) / "class" / "tty" / name / "device");
    if (root.empty() || start.empty()) return false;
    fs::path folder = start;
    for (int level = 0; level < kMaxLevels; ++level) {
        std::error_code error;
        if (fs::exists(folder / "idVendor", error)) {
            adapter.vendorId = attribute(folder, "idVendor");
            adapter.productId = attribute(folder, "idProduct");
            adapter.manufacturer = attribute(folder, "manufacturer");
            adapter.product = attribute(folder, "product");
            adapter.serial = attribute(folder, "serial");
            return !adapter.vendorId.empty();
        }
        // Never above the tree we were given.
        if (folder.string() == root || !folder.has_parent_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return false;
}

std::vector<std::string> serialByIdNames(const std::string& device, const std::string& devRoot) {
    std::vector<std::string> names;
    const std::string target = resolvedPath(device);
    if (target.empty()) return names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(devRoot) / "serial" / "by-id", error)) {
        if (resolvedPath(entry.path()) == target) names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace teldo
