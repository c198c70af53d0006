// The port layer over a pseudo-terminal, with no reader thread: the test thread calls
// ReadText and GetByte itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "link/com_path.h"
#include "link/serial.h"
#include "link/serial_termios2.h"
#include "tests/common/pty_peer.h"

namespace teldo {
namespace {

using test::bytesOf;
using test::PtyPeer;
using test::RecordingReporter;

constexpr int kCom = 7;

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        peer.mapTo(kCom);
        link.setErrorReporter(&reporter);
    }
    void open(int rate = 38400) {
        ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, rate))
            << (reporter.size() > 0 ? reporter.entries()[0].body : std::string());
    }
    // A second descriptor on the slave, to look at the line as the driver holds it.
    int inspect() const { return ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }
    // An error box body for this port.
    std::string named(const std::string& reason) const {
        return "COM" + std::to_string(kCom) + " = " + peer.path() + ": " + reason;
    }

    PtyPeer peer;
    RecordingReporter reporter;
    SerialLink link;
};

class RateTest : public PortTest, public ::testing::WithParamInterface<int> {};

TEST_P(RateTest, DriverHoldsTheExactRateAndARaw8N1Line) {
    const int rate = GetParam();
    open(rate);
    EXPECT_EQ(link.actualRate(), rate);

    const int fd = inspect();
    ASSERT_GE(fd, 0);
    int driverRate = 0;
    EXPECT_EQ(readLineRate(fd, driverRate), 0);
    EXPECT_EQ(driverRate, rate);
    termios line{};
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    ::close(fd);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_TRUE(reporter.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, RateTest, ::testing::Values(9600, 19200, 38400, 57600, 76800));

// A pseudo-terminal forces CS8 and drops PARENB, so the mapping is checked by itself.
TEST(FormatFlags, ChooseDataBitsStopBitsAndParity) {
    struct Case {
        std::uint8_t flags;
        tcflag_t expected;
    };
    const Case cases[] = {
        {0x01, CS8},
        {0x00, CS7},
        {0x05, CS8 | CSTOPB},
        {0x09, CS8 | PARENB | PARODD},           // odd
        {0x11, CS8 | PARENB},                    // even
        {0x19, CS8 | PARENB | PARODD | CMSPAR},  // mark
        {0xE1, CS8},                             // bits beyond the format are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        EXPECT_EQ(formatControlFlags(c.flags), c.expected);
    }
}

// COM n is $TELDO_COM<n>, else (no settings file here) /dev/ttyS<n-1>; only COM1 to
// COM16 exist. The settings file's part is in port_access_test.
TEST(ComPath, NumberToDevice) {
    setenv("TELDO_SETTINGS", "/nonexistent/teldowin.ini", 1);
    struct Case {
        int port;
        const char* mapped;  // TELDO_COM<n>; nullptr: unset
        const char* path;    // nullptr: no device
    };
    const Case cases[] = {
        {3, nullptr, "/dev/ttyS2"},  {12, nullptr, "/dev/ttyS11"}, {1, nullptr, "/dev/ttyS0"},
        {16, nullptr, "/dev/ttyS15"}, {12, "/dev/ttyUSB0", "/dev/ttyUSB0"}, {12, "", "/dev/ttyS11"},
        {0, nullptr, nullptr},         {17, nullptr, nullptr},        {-1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string variable = "TELDO_COM" + std::to_string(c.port);
        if (c.mapped != nullptr)
            setenv(variable.c_str(), c.mapped, 1);
        else
            unsetenv(variable.c_str());
        char path[64];
        EXPECT_EQ(comDevicePath(c.port, path, sizeof path), c.path != nullptr);
        if (c.path != nullptr) {
            EXPECT_STREQ(path, c.path);
        }
        unsetenv(variable.c_str());
    }
    char tiny[8];
    EXPECT_FALSE(comDevicePath(12, tiny, sizeof tiny));  // "/dev/ttyS11" does not fit
    unsetenv("TELDO_SETTINGS");
}

TEST_F(PortTest, OpenFailuresNameTheirStep) {
    char file[] = "/tmp/teldo-port-XXXXXX";
    const int fileFd = mkstemp(file);
    ASSERT_GE(fileFd, 0);
    ::close(fileFd);

    struct Case {
        const char* device;  // TELDO_COM8; nullptr: port 0
        int rate;
        const char* caption;
        const char* body;
    };
    const Case cases[] = {
        {nullptr, 38400, "DO908 Vurivazevi error. Open serial port (CreateFile)", "No such device"},
        {"/dev/teldo-no-such-port", 38400, "DO908 Vurivazevi error. Open serial port (CreateFile)",
         "No such file or directory"},
        {file, 38400, "DO908 Vurivazevi error. Open serial port (GetCommConfig)",
         "Inappropriate ioctl for device"},
        {"/dev/null", 38400, "DO908 Vurivazevi error. Open serial port (GetCommProperties)",
         "Inappropriate ioctl for device"},
        {peer.path().c_str(), 0, "DO908 Vurivazevi error. Open serial port (SetCommState)",
         "Invalid argument"},
        {peer.path().c_str(), -9600, "DO908 Vurivazevi error. Open serial port (SetCommState)",
         "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device == nullptr ? "port 0" : c.device);
        RecordingReporter own;
        SerialLink failing;
        failing.setErrorReporter(&own);
        int port = 0;
        if (c.device != nullptr) {
            setenv("TELDO_COM8", c.device, 1);
            port = 8;
        }
        EXPECT_FALSE(failing.OpenPort(port, kFormat8N1, c.rate));
        const auto entries = own.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].caption, c.caption);
        const std::string named = c.device == nullptr ? "COM0" : std::string("COM8 = ") + c.device;
        EXPECT_EQ(entries[0].body, named + ": " + c.body);
        // Whatever the step left is held until the next open or close.
        EXPECT_TRUE(failing.portHeld());
    }
    unlink(file);
}

TEST_F(PortTest, PortHeldElsewhereIsBusyAndFreedByClose) {
    const int holder = inspect();
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(link.OpenPort(kCom, kFormat8N1, 38400));
    ASSERT_EQ(reporter.size(), 1u);
    EXPECT_EQ(reporter.entries()[0].caption, "DO908 Vurivazevi error. Open serial port (CreateFile)");
    // The holder is this very process, which is not named.
    EXPECT_EQ(reporter.entries()[0].body, named("Device or resource busy"));
    // The failed open holds the invalid handle: closing it fails, then nothing is held.
    EXPECT_FALSE(link.ClosePort());
    EXPECT_FALSE(link.portHeld());
    ::close(holder);

    // Held by this link: a second one is refused; once closed, exclusive no longer.
    open();
    SerialLink second;
    RecordingReporter secondReporter;
    second.setErrorReporter(&secondReporter);
    EXPECT_FALSE(second.OpenPort(kCom, kFormat8N1, 38400));
    ASSERT_EQ(secondReporter.size(), 1u);
    EXPECT_EQ(secondReporter.entries()[0].body.rfind(named("Device or resource busy (held by "), 0), 0u)
        << secondReporter.entries()[0].body;

    const int probe = inspect();
    ASSERT_GE(probe, 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_TRUE(link.ClosePort());
    EXPECT_FALSE(link.portHeld());
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    EXPECT_FALSE(link.ClosePort());  // nothing held any more
}

TEST_F(PortTest, OpenWhileHeldClosesTheFirstPort) {
    PtyPeer other;
    ASSERT_TRUE(other.ok());
    other.mapTo(kCom + 1);
    open();
    ASSERT_TRUE(link.OpenPort(kCom + 1, kFormat8N1, 57600));
    const int first = inspect();
    ASSERT_GE(first, 0);
    EXPECT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);  // released
    ::close(first);
    EXPECT_TRUE(link.WritePort(kHandshakeRequest, kHandshakeLength));
    EXPECT_EQ(other.receive(4), bytesOf({0x4B, 0x4B, 0x4B, 0x4B}));
    EXPECT_TRUE(peer.drain(20).empty());
}

TEST_F(PortTest, WriteTheDriverTakesInPartIsFinishedByLaterReads) {
    open();
    // The peer reads nothing until the driver's buffer is full and a write is kept.
    std::vector<std::uint8_t> sent;
    std::uint8_t frame[kMaxFrameLength];
    bool kept = false;
    for (int n = 0; n < 10000 && !kept; ++n) {
        for (int i = 0; i < kMaxFrameLength; ++i) frame[i] = static_cast<std::uint8_t>(n * 7 + i);
        kept = !link.WritePort(frame, kMaxFrameLength);
        sent.insert(sent.end(), frame, frame + kMaxFrameLength);
    }
    ASSERT_TRUE(kept);
    // A write behind the kept bytes is kept too, in order.
    for (int i = 0; i < kMaxFrameLength; ++i) frame[i] = static_cast<std::uint8_t>(0xF0 ^ i);
    EXPECT_FALSE(link.WritePort(frame, kMaxFrameLength));
    sent.insert(sent.end(), frame, frame + kMaxFrameLength);
    // Too much to keep: refused whole, nothing of it sent.
    std::uint8_t large[kTxQueueSize] = {};
    EXPECT_FALSE(link.WritePort(large, kTxQueueSize));

    std::vector<std::uint8_t> got;
    for (int cycle = 0; cycle < 100 && got.size() < sent.size(); ++cycle) {
        const auto chunk = peer.drain(5);
        got.insert(got.end(), chunk.begin(), chunk.end());
        link.ReadText();
    }
    const auto rest = peer.drain(20);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, sent);
}

TEST_F(PortTest, VanishedDeviceIsOneReadFailure) {
    open();
    peer.closeMaster();
    // Every read fails at once from now on; only the first is shown.
    EXPECT_EQ(link.ReadText(), 0);
    EXPECT_EQ(link.ReadText(), 0);
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Read serial port (ReadText)");
    EXPECT_EQ(entries[0].body, named("Input/output error"));
}

}  // namespace
}  // namespace teldo
