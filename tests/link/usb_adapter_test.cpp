// The USB adapter behind a device, read from a fake sysfs tree, and the COM selector's
// wording of it.
#include "link/usb_adapter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "link/com_path.h"
#include "tests/common/fake_sysfs.h"

namespace teldo {
namespace {

using test::FakeSysfs;

// The rows go from maker, product and serial number, through a product name alone, to the bare
// ids. The by-id row must give the same adapter as ttyUSB0, and both a port without USB and a
// missing device count as not found.
TEST(UsbAdapter, FoundAboveTheTtyAndWordedAsTheSystemNamesIt) {
    FakeSysfs tree;
    struct Case {
        std::string device;
        bool found;
        const char* vidPid;
        const char* text;
    };
    const Case cases[] = {
        {tree.device("ttyUSB0"), true, "0403:6001", "FTDI FT232R USB UART, serial A50285BI"},
        {tree.device("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), true, "0403:6001",
         "FTDI FT232R USB UART, serial A50285BI"},
        {tree.device("ttyACM0"), true, "2341:0043", "Uno R3"},
        {tree.device("ttyUSB1"), true, "1a86:7523", "USB 1a86:7523"},
        {tree.device("ttyS0"), false, "", ""},
        {tree.device("ttyUSB9"), false, "", ""},  // no such device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        UsbAdapter adapter;
        ASSERT_EQ(findUsbAdapter(c.device, adapter, tree.sys()), c.found);
        // With no adapter found there is nothing to compare, so the empty strings in those rows
        // are never read.
        if (!c.found) continue;
        EXPECT_EQ(adapter.vendorId + ":" + adapter.productId, c.vidPid);
        EXPECT_EQ(usbAdapterText(adapter), c.text);
    }
    // The table sees only the joined text; here each field is checked by itself, so a value
    // landing in the wrong one shows up.
    UsbAdapter ftdi;
    ASSERT_TRUE(findUsbAdapter(tree.device("ttyUSB0"), ftdi, tree.sys()));
    EXPECT_EQ(ftdi.manufacturer, "FTDI");
    EXPECT_EQ(ftdi.product, "FT232R USB UART");
    EXPECT_EQ(ftdi.serial, "A50285BI");
}

TEST(UsbAdapter, ByIdNamesLeadToTheDevice) {
    FakeSysfs tree;
    const std::string link = tree.device("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(serialByIdNames(tree.device("ttyUSB0"), tree.dev()), std::vector<std::string>{link});
    // Starting from the link gives the same list as starting from the tty name, so callers may
    // pass either.
    EXPECT_EQ(serialByIdNames(link, tree.dev()), std::vector<std::string>{link});
    // A device without a by-id link gives an empty list.
    EXPECT_TRUE(serialByIdNames(tree.device("ttyACM0"), tree.dev()).empty());
}

TEST(UsbAdapter, TheComSelectorTipNamesTheAdapter) {
    FakeSysfs tree;
    const std::string device = tree.device("ttyUSB0");
    // The last argument replaces a value already set in the environment, so the result does not
    // depend on the machine's own port settings.
    setenv("TELDO_COM3", device.c_str(), 1);
    setenv("TELDO_COM4", tree.device("ttyS0").c_str(), 1);
    setenv("TELDO_COM5", tree.device("ttyUSB9").c_str(), 1);
    char text[512];
    ASSERT_TRUE(describeComPort(3, text, sizeof text, tree.sys().c_str()));
    EXPECT_EQ(std::string(text), "COM3 = " + device + ": FTDI FT232R USB UART, serial A50285BI");
    ASSERT_TRUE(describeComPort(4, text, sizeof text, tree.sys().c_str()));
    // A port that exists but has no USB adapter gets its path alone, while a missing one is marked
    // as not found; describeComPort returns true for both.
    EXPECT_EQ(std::string(text), "COM4 = " + tree.device("ttyS0"));
    ASSERT_TRUE(describeComPort(5, text, sizeof text, tree.sys().c_str()));
    EXPECT_EQ(std::string(text), "COM5 = " + tree.device("ttyUSB9") + " (not found)");
    // The environment is shared by the whole process, so these would otherwise still be set for
    // tests that run later in it.
    unsetenv("TELDO_COM3");
    unsetenv("TELDO_COM4");
    unsetenv("TELDO_COM5");
}

}  // namespace
}  // namespace teldo
