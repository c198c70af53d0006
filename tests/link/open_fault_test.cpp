// OpenPort failures that a pseudo-terminal cannot produce by itself, injected into the
// system call that stands for each step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>

#include "link/serial.h"
#include "tests/common/pty_peer.h"
#include "syscall_faults.h"

namespace teldo {
namespace {

using test::Call;
using test::PtyPeer;
using test::RecordingReporter;

// Arms a failure in one system call, runs OpenPort or pulseModemLine, and compares the result with
// the caption and body the reporter recorded. The fixture maps COM12 to a pseudo-terminal, so
// whatever is not faulted runs for real. Other tests replace the serial driver's flags or reported
// rate, or read back the logged modem line calls. Injected state lives outside the fixture and is
// cleared after each test.
constexpr int kCom = 12;

class OpenFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        peer.mapTo(kCom);
        link.setErrorReporter(&reporter);
    }
    void TearDown() override { test::clearFaults(); }
    // Builds the expected body, for example "COM12 = /dev/pts/5: Input/output error" when the
    // peer's path is /dev/pts/5.
    std::string named(const std::string& reason) const {
        return "COM" + std::to_string(kCom) + " = " + peer.path() + ": " + reason;
    }

    PtyPeer peer;
    RecordingReporter reporter;
    SerialLink link;
};

TEST_F(OpenFaultTest, EachStepFailsWithItsOwnCaption) {
    struct Case {
        Call call;
        unsigned long request;
        int error;
        const char* caption;
        int passing = 0;  // such calls that go through first
    };
    const Case cases[] = {
        {Call::Ioctl, TIOCMGET, EIO, "DO908 Vurivazevi error. Open serial port (GetCommProperties)"},
        {Call::Tcflush, 0, EIO, "DO908 Vurivazevi error. Open serial port (SetupComm)"},
        // The first read is the line as found, kept to be put back at the close.
        {Call::Ioctl, test::readSettingsRequest(), EIO,
         "DO908 Vurivazevi error. Open serial port (GetCommState)", 1},
        {Call::Ioctl, test::writeSettingsRequest(), EINVAL,
         "DO908 Vurivazevi error. Open serial port (SetCommState)"},
        {Call::Ioctl, TIOCMBIC, EIO, "DO908 Vurivazevi error. Open serial port (SetCommState)"},
        {Call::Fcntl, F_SETFL, EIO, "DO908 Vurivazevi error. Open serial port (SetCommTimeouts)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        RecordingReporter own;
        SerialLink failing;
        failing.setErrorReporter(&own);
        test::failNext(c.call, c.request, c.error, c.passing);
        EXPECT_FALSE(failing.OpenPort(kCom, kFormat8N1, 38400));
        test::clearFaults();
        const auto entries = own.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].caption, c.caption);
        EXPECT_EQ(entries[0].body, named(std::strerror(c.error)));
        EXPECT_TRUE(failing.portHeld());  // the device stays open until closed
    }
}

TEST_F(OpenFaultTest, PermissionDeniedTellsAboutTheDialoutGroup) {
    test::failNext(Call::Open, 0, EACCES);
    EXPECT_FALSE(link.OpenPort(kCom, kFormat8N1, 38400));
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Open serial port (CreateFile)");
    // rfind with position 0 is a "starts with" test. The newline in the prefix shows that the
    // reporter gets the multi-line form, with the hint on its own line.
    EXPECT_EQ(entries[0].body.rfind(named("Permission denied\n"), 0), 0u) << entries[0].body;
    EXPECT_NE(entries[0].body.find("dialout"), std::string::npos);
}

TEST_F(OpenFaultTest, LowLatencyIsAskedForAndGivenBackARefusalIsSilent) {
    // Two unrelated flags are set beforehand to show that the link changes only the low-latency
    // bit and keeps the rest.
    constexpr int kOtherFlags = ASYNC_SKIP_TEST | ASYNC_SPD_HI;
    test::emulateSerialDriver(kOtherFlags);
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
    EXPECT_EQ(test::serialDriverFlags(), kOtherFlags | ASYNC_LOW_LATENCY);
    EXPECT_TRUE(link.ClosePort());
    EXPECT_EQ(test::serialDriverFlags(), kOtherFlags);
    // One write at open to set the flag and one at close to restore it.
    EXPECT_EQ(test::serialFlagWrites(), 2);

    // Already low: left as found, at open and at close.
    test::emulateSerialDriver(ASYNC_LOW_LATENCY);
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
    EXPECT_TRUE(link.ClosePort());
    EXPECT_EQ(test::serialDriverFlags(), ASYNC_LOW_LATENCY);
    // emulateSerialDriver also restarts the write count, so 0 here means that neither open nor
    // close touched the flags.
    EXPECT_EQ(test::serialFlagWrites(), 0);

    // A driver that refuses: the port opens all the same, nothing to restore.
    test::emulateSerialDriver(kOtherFlags);
    // Only the write is refused. The refused request is not counted, and a count of 0 after
    // closing shows that no restore was tried either.
    test::failNext(Call::Ioctl, TIOCSSERIAL, EPERM);
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
    EXPECT_TRUE(link.ClosePort());
    EXPECT_EQ(test::serialFlagWrites(), 0);
    EXPECT_TRUE(reporter.entries().empty());
}

TEST_F(OpenFaultTest, RateTheDriverRoundsIsKeptAndOneItRefusesIsReported) {
    test::reportRate(76923);  // a divisor's nearest rate: 0.16 % off
    EXPECT_TRUE(link.OpenPort(kCom, kFormat8N1, 76800));
    EXPECT_EQ(link.actualRate(), 76923);
    EXPECT_TRUE(reporter.entries().empty());

    // The far end outlives the link: a failed open keeps the slave open until the link
    // closes it, and a slave left open on a closed pseudo-terminal made another test
    // process, which got the freed number, find this one "holding" its terminal.
    PtyPeer other;
    ASSERT_TRUE(other.ok());
    SerialLink refused;
    RecordingReporter own;
    refused.setErrorReporter(&own);
    other.mapTo(kCom + 1);
    test::reportRate(9600);  // the driver kept its old rate
    EXPECT_FALSE(refused.OpenPort(kCom + 1, kFormat8N1, 76800));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own.entries()[0].caption, "DO908 Vurivazevi error. Open serial port (SetCommState)");
    EXPECT_EQ(own.entries()[0].body, "COM13 = " + other.path() + ": Invalid argument");
}

}  // namespace
}  // namespace teldo

namespace teldo {
namespace {

TEST_F(OpenFaultTest, ResetPulseDropsTheLineForAHundredMillisecondsThenRaisesIt) {
    struct Case {
        ModemLine line;
        int bits;
    };
    for (const Case& c : {Case{ModemLine::Dtr, TIOCM_DTR}, Case{ModemLine::Rts, TIOCM_RTS}}) {
        SCOPED_TRACE(c.bits);
        ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
        // OpenPort clears modem lines with TIOCMBIC itself, so the log is emptied here to leave
        // only the calls of the pulse.
        test::clearModemLineCalls();
        EXPECT_TRUE(link.pulseModemLine(c.line, 100));
        test::ModemLineCall calls[test::kMaxModemLineCalls];
        const int n = test::modemLineCalls(calls, test::kMaxModemLineCalls);
        // Fatal on purpose: the lines below read calls[0] and calls[1].
        ASSERT_EQ(n, 2);
        // TIOCMBIC drops the line and TIOCMBIS raises it. Both carry only the bit of the chosen
        // line, so the other one keeps its level.
        EXPECT_EQ(calls[0].request, static_cast<unsigned long>(TIOCMBIC));
        EXPECT_EQ(calls[0].bits, c.bits);
        EXPECT_EQ(calls[1].request, static_cast<unsigned long>(TIOCMBIS));
        EXPECT_EQ(calls[1].bits, c.bits);
        // The stamps are in nanoseconds: 100 ms is 100,000,000 ns. Only the lower bound is
        // checked, since a wait may overrun on a busy machine.
        EXPECT_GE(calls[1].ns - calls[0].ns, 100 * 1000000LL);
        EXPECT_TRUE(reporter.entries().empty());
        // The same link opens the port again for the next line, so it has to be closed first.
        link.ClosePort();
    }
}

TEST_F(OpenFaultTest, ResetPulseThatTheDeviceRefusesIsReported) {
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
    // Armed after OpenPort, which uses TIOCMBIC too and would otherwise take the fault itself.
    test::failNext(Call::Ioctl, TIOCMBIC, EIO);
    EXPECT_FALSE(link.pulseModemLine(ModemLine::Dtr, 100));
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Reset line (EscapeCommFunction)");
    EXPECT_EQ(entries[0].body, named(std::strerror(EIO)));
}

}  // namespace
}  // namespace teldo
