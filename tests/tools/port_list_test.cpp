// --list-ports over a fake /dev and /sys: each device with its by-id names and its USB
// adapter, in the text line and in the JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/common/fake_sysfs.h"
#include "tools/flash/port_list.h"
#include "tools/flash/report.h"

namespace teldo::flash {
namespace {

using test::FakeSysfs;

const SerialDevice* find(const std::vector<SerialDevice>& devices, const std::string& path) {
    const auto at = std::find_if(devices.begin(), devices.end(), [&](const SerialDevice& d) { return d.device == path; });
    return at == devices.end() ? nullptr : &*at;
}

TEST(PortList, UsbAdaptersAreNamedInTextAndJson) {
    FakeSysfs tree;
    const std::vector<SerialDevice> devices = listSerialDevices(tree.dev(), tree.sys());
    const std::string byId = tree.device("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

    const SerialDevice* ftdi = find(devices, tree.device("ttyUSB0"));
    ASSERT_NE(ftdi, nullptr);
    EXPECT_EQ(describeDevice(*ftdi),
              tree.device("ttyUSB0") + "  " + byId + "  USB 0403:6001 FTDI FT232R USB UART, serial A50285BI");
    const SerialDevice* acm = find(devices, tree.device("ttyACM0"));
    ASSERT_NE(acm, nullptr);
    EXPECT_EQ(describeDevice(*acm), tree.device("ttyACM0") + "  USB 2341:0043 Uno R3");
    EXPECT_EQ(find(devices, tree.device("ttyS0")), nullptr);  // no UART behind it

    const nlohmann::ordered_json doc = portListJson(devices);
    const auto entry = std::find_if(doc.begin(), doc.end(), [&](const auto& e) { return e["device"] == ftdi->device; });
    ASSERT_NE(entry, doc.end());
    EXPECT_EQ((*entry)["by_id"], nlohmann::ordered_json::array({byId}));
    EXPECT_EQ((*entry)["usb"], nlohmann::ordered_json({{"vid", "0403"},
                                                       {"pid", "6001"},
                                                       {"manufacturer", "FTDI"},
                                                       {"product", "FT232R USB UART"},
                                                       {"serial", "A50285BI"}}));
    // A device that is not a USB adapter has "usb": null.
    SerialDevice plain{"/dev/ttyS0", {1}, {}, std::nullopt};
    EXPECT_TRUE(portListJson({plain})[0]["usb"].is_null());
}

}  // namespace
}  // namespace teldo::flash
