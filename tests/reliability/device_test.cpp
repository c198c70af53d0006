// Absent, unusable and vanishing devices: the programs end by themselves, say what went
// wrong, and leave with their failure status.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "image/srec_write.h"
#include "sim/sim.h"
#include "tools/process.h"
#include "tests/common/temp_dir.h"

namespace teldo::reliability {
namespace {

using test::TempDir;

// Four pages from 0x2000; the start vector is there, so the desktop program accepts it.
std::string fourPages() {
    // 32 records of 16 bytes cover 0x2000 to 0x21FF, 512 bytes or four pages of 128.
    std::string text;
    for (unsigned a = 0x2000; a < 0x2200; a += 16) {
        std::vector<std::uint8_t> data;
        // The cast keeps the low byte of the address: the record at 0x2010 holds 0x10 to 0x1F. The
        // pattern therefore repeats after 256 bytes, that is, after two pages.
        for (unsigned i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(a + i));
        text += s1Record(a, data) + "\n";
    }
    return text + "S9030000FC\n";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct UnusableDevice {
    const char* what;
    std::string path;
    const char* systemText;  // the body the desktop program's error box shows
};

// The first two paths fail when opened, the last two open but refuse the terminal calls that
// follow, so both stages are tried. The plain file is created here, in the caller's folder, which
// must outlive the run.
std::vector<UnusableDevice> unusableDevices(const TempDir& dir) {
    return {
        {"absent", dir.path() + "/ttyNone", "No such file or directory"},
        {"folder", dir.path(), "Is a directory"},
        {"plain file", dir.write("plain", "x"), "Inappropriate ioctl for device"},
        {"not a tty", "/dev/null", "Inappropriate ioctl for device"},
    };
}

TEST(Devices, DesktopRunNamesTheFailingStepOfAnUnusableDevice) {
    TempDir dir;
    const std::string file = dir.write("f.s19", fourPages());
    for (const UnusableDevice& d : unusableDevices(dir)) {
        SCOPED_TRACE(d.what);
        ProcessOptions po;
        po.env = {"TELDO_COM1=" + d.path};
        const ProcessResult r = runProcess({TELDOWIN_HEADLESS, "--baud", "115200", file}, po);
        // Status 2 means the port was never usable; a download that breaks off midway ends with 1,
        // as the vanishing test below expects.
        ASSERT_TRUE(endedWith(r, 2)) << describe(r);
        EXPECT_TRUE(contains(r.out, "Cannot open serial port!")) << r.out;
        // The match stops at the bracket because the step named after it is not the same for every
        // device; the system's text is checked separately.
        EXPECT_TRUE(contains(r.err, "DO908 Vurivazevi error. Open serial port (")) << r.err;
        EXPECT_TRUE(contains(r.err, d.systemText)) << r.err;
    }
}

TEST(Devices, DesktopRunRefusesPortsOutsideTheList) {
    TempDir dir;
    const std::string file = dir.write("f.s19", fourPages());
    // Zero, a negative number, one just too large, and one that does not fit in 32 bits.
    for (const char* port : {"0", "17", "-1", "99999999999"}) {
        SCOPED_TRACE(port);
        const ProcessResult r = runProcess({TELDOWIN_HEADLESS, "--port", port, file}, {});
        ASSERT_TRUE(endedWith(r, 2)) << describe(r);
        EXPECT_TRUE(contains(r.err, "DO908 Vurivazevi error. Open serial port (CreateFile)")) << r.err;
    }
}

class LineWatch final : public sim::Events {
public:
    void lineClosed() override { closed.store(true); }
    std::atomic<bool> closed{false};
};

// The line closes instead of the reply to the second page.
struct VanishingTarget {
    explicit VanishingTarget(int baud) : target(options(baud)) {
        // Registered before the start, so that a close cannot happen unseen.
        target.setEvents(&watch);
        std::string error;
        // start runs only if the pseudo-terminal opened. A fatal assertion cannot be used in a
        // constructor, so the outcome is kept for the test to assert.
        started = target.openPseudoTerminal(error) && target.start(error);
    }
    static sim::Options options(int baud) {
        sim::Options o;
        o.baud = baud;
        sim::Fault vanish;
        // The second page: 0x2000 + 128 = 0x2080. The messages expected below name this address.
        vanish.address = 0x2080;
        vanish.attempt = 1;
        vanish.kind = sim::FaultKind::Vanish;
        o.faults.push_back(vanish);
        return o;
    }
    // Declared before target, so it is destroyed after it: target holds a pointer to it.
    LineWatch watch;
    sim::Simulator target;
    bool started = false;
};

TEST(Devices, DesktopRunEndsWithItsFailureWhenTheDeviceVanishes) {
    TempDir dir;
    const std::string file = dir.write("f.s19", fourPages());
    VanishingTarget t(115200);
    ASSERT_TRUE(t.started);
    ProcessOptions po;
    po.env = {"TELDO_COM1=" + t.target.linePath()};
    po.timeoutMs = 60000;
    const ProcessResult r = runProcess(
        {TELDOWIN_HEADLESS, "--baud", "115200", "--history", dir.path() + "/h.his", file}, po);
    ASSERT_TRUE(endedWith(r, 1)) << describe(r);
    EXPECT_TRUE(t.watch.closed.load());
    // Both lines are in one search text, so they must follow each other directly.
    EXPECT_TRUE(contains(r.out, "Timeout error at page address 2080 on the PC!\n"
                                "The download does not successful!\n")) << r.out;
    // The read failure is shown, and only once although every later read fails too.
    const std::string box = "DO908 Vurivazevi error. Read serial port (ReadText): ";
    // Must be asserted first: with the text absent, find and rfind would both return npos and the
    // comparison below would pass.
    ASSERT_TRUE(contains(r.err, box)) << r.err;
    EXPECT_EQ(r.err.find(box), r.err.rfind(box)) << r.err;
}

#ifdef TELDO_CONSOLE
TEST(Devices, ConsoleProgramCannotOpenAnUnusableDevice) {
    TempDir dir;
    const std::string file = dir.write("f.s19", fourPages());
    for (const UnusableDevice& d : unusableDevices(dir)) {
        SCOPED_TRACE(d.what);
        ProcessOptions po;
        po.env = {"TELDO_COM1=" + d.path};
        const ProcessResult r = runProcess({TELDO_CONSOLE, file}, po);
        // For the console program 0 is the failure status and 1 is success, the reverse of the
        // usual convention.
        ASSERT_TRUE(endedWith(r, 0)) << describe(r);
        EXPECT_TRUE(contains(r.out, "Nem tudom megnyitni a COM1 portot!\n")) << r.out;
    }
}

TEST(Devices, ConsoleProgramEndsWithItsFailureWhenTheDeviceVanishes) {
    TempDir dir;
    const std::string file = dir.write("f.s19", fourPages());
    // The environment below sets no bench rate, so the program runs at its fixed 38400 and the
    // target has to match it.
    VanishingTarget t(38400);
    ASSERT_TRUE(t.started);
    ProcessOptions po;
    po.env = {"TELDO_COM1=" + t.target.linePath()};
    po.timeoutMs = 30000;
    const ProcessResult r = runProcess({TELDO_CONSOLE, file}, po);
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(t.watch.closed.load());
    EXPECT_TRUE(contains(r.out, "Nem jott valasz a 2080 cimen.\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "HIBA!\n")) << r.out;
}
#endif

}  // namespace
}  // namespace teldo::reliability
