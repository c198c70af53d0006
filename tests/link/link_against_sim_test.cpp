// The link against hc908-sim on a pseudo-terminal: the loader's own answers, paced at
// the line rate, with faults injected by the simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/serial.h"
#include "tests/common/pty_peer.h"
#include "sim/sim.h"

namespace teldo {
namespace {

using test::eventually;
using test::RecordingReporter;

// Runs a real SerialLink against a simulator in the same process. SetUp starts the simulator and
// points COM14 at its pseudo-terminal through the environment; connect() opens the port, starts
// the reader and waits for Connected. An exchange then posts one frame and polls until the reply
// slot fills. Faults are added before connect(), and the checks compare the reply slot, the
// simulator's flash and the recorded errors.
constexpr int kCom = 14;
constexpr int kBaud = 115200;

class SimLinkTest : public ::testing::Test {
protected:
    // The order matters: linePath() is read once the pseudo-terminal is open, and the variable has
    // to be set before connect() calls OpenPort.
    void SetUp() override {
        sim::Options options;
        options.baud = kBaud;
        simulator = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->openPseudoTerminal(error)) << error;
        ASSERT_TRUE(simulator->start(error)) << error;
        setenv(("TELDO_COM" + std::to_string(kCom)).c_str(), simulator->linePath().c_str(), 1);
        link.setErrorReporter(&reporter);
    }
    // The reader stops before the simulator, so the line does not disappear under a running read,
    // which would be recorded as an error.
    void TearDown() override {
        link.StopReader();
        simulator->stop();
    }

    void connect() {
        ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, kBaud));
        ASSERT_EQ(link.actualRate(), kBaud);
        link.StartReader();
        // The state is set before the tick that starts the handshake. The answer arrives through
        // the reader, so Connected is polled for rather than expected at once.
        link.setLinkState(LinkState::AwaitingTarget);
        link.handshakeTick();
        ASSERT_TRUE(eventually([&] { return link.linkState() == LinkState::Connected; }));
    }
    // One exchange as the download run makes it: post, then wait for sent-and-answered.
    bool exchange(int length) {
        if (!link.postFrame(length)) return false;
        // Both conditions are needed: the frame has left, and the slot no longer holds
        // kReplyEmpty. An error status from the target also counts as an answer.
        return eventually([&] { return !link.framePending() && link.replyResult() != kReplyEmpty; });
    }
    bool writePage(int page, std::uint8_t seed) {
        std::uint8_t data[kFramePageSize];
        // The bytes count up from the seed and wrap at 256, so a shifted or swapped page would
        // show in flash.
        for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<std::uint8_t>(seed + i);
        return exchange(buildPageWrite(link.txFrame(), page, data));
    }

    // Declared before link, which is constructed from it; members are initialised in declaration
    // order.
    ReplyModeSetting mode;
    std::unique_ptr<sim::Simulator> simulator;
    RecordingReporter reporter;
    SerialLink link{mode};
};

TEST_F(SimLinkTest, PagesAreProgrammedAndFaultsShowInTheReplySlot) {
    const auto fault = [](int address, sim::FaultKind kind, std::uint8_t status = 0) {
        sim::Fault f;
        f.address = address;
        f.attempt = 1;
        f.kind = kind;
        f.status = status;
        return f;
    };
    simulator->addFault(fault(0x2080, sim::FaultKind::Status, 1));
    simulator->addFault(fault(0x2100, sim::FaultKind::WrongAddress));
    simulator->addFault(fault(0x2180, sim::FaultKind::Noise));
    simulator->addFault(fault(0x2200, sim::FaultKind::SplitReply));
    simulator->addFault(fault(0x2280, sim::FaultKind::Status, 7));
    connect();

    // The expected address is page * 0x80: page 65 gives 0x2080. Page 66 belongs at 0x2100, but
    // its faulty reply names 0x2180, the same address page 67 then reports correctly.
    const struct {
        int page;
        int address;
        int result;
    } cases[] = {
        {64, 0x2000, 0}, {65, 0x2080, 1}, {66, 0x2180, 0},  // wrong address: + 0x80
        {67, 0x2180, 0}, {68, 0x2200, 0}, {69, 0x2280, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(writePage(c.page, static_cast<std::uint8_t>(c.page)));
        EXPECT_EQ(link.replyAddress(), c.address);
        EXPECT_EQ(link.replyResult(), c.result);
    }
    const auto flash = simulator->flash();
    // The seed is the page number, so page 64 starts with 64 and its last byte, at offset 127, is
    // 191.
    EXPECT_EQ(flash[0x2000], 64);
    EXPECT_EQ(flash[0x2000 + 127], static_cast<std::uint8_t>(64 + 127));
    EXPECT_EQ(flash[0x2180], 67);
    // Bad statuses and wrong addresses are left in the reply slot for the caller to judge; they do
    // not go to the error reporter.
    EXPECT_TRUE(reporter.entries().empty());
}

TEST_F(SimLinkTest, InfoReadGetsBothHalvesOfTheInformationBlock) {
    mode.set(ReplyMode::Block);
    connect();
    const auto flash = simulator->flash();
    for (std::uint16_t address : {kInfoBlockLow, kInfoBlockHigh}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(exchange(buildBlockRead(link.txFrame(), address)));
        EXPECT_EQ(link.replyAddress(), address);
        EXPECT_EQ(link.replyResult(), 0);
        EXPECT_EQ(std::memcmp(link.replyData(), flash.data() + address, kFramePageSize), 0);
    }
}

TEST_F(SimLinkTest, TargetThatVanishesIsOneReadFailure) {
    sim::Fault vanish;
    vanish.address = 0x2000;
    vanish.kind = sim::FaultKind::Vanish;
    simulator->addFault(vanish);
    connect();
    std::uint8_t data[kFramePageSize] = {};
    // Posted directly instead of through writePage(), which would wait for an answer that never
    // comes.
    ASSERT_TRUE(link.postFrame(buildPageWrite(link.txFrame(), 64, data)));
    ASSERT_TRUE(eventually([&] { return reporter.size() >= 1; }));
    // With the reader stopped no late entry can slip in, so the count of exactly one is final.
    link.StopReader();
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Read serial port (ReadText)");
    EXPECT_EQ(link.replyResult(), kReplyEmpty);
}

}  // namespace
}  // namespace teldo
