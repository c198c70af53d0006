// The port layer's rules that hold on every platform (writes, the ring, what a read
// takes and when it ends, the transmit slot), with no reader thread: the test thread calls
// ReadText and GetByte itself. Built for Linux (a pty) and for Windows (under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "link/serial.h"
#include "link/serial_port.h"
#include "tests/common/link_test_support.h"
#include "port_peer.h"

namespace teldo {
namespace {

using test::bytesOf;
using test::Peer;
using test::RecordingReporter;

constexpr int kCom = 7;

class PortRules : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        peer.mapTo(kCom);
        link.setErrorReporter(&reporter);
    }
    void open(int rate = 38400) { ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, rate)); }

    Peer peer;
    RecordingReporter reporter;
    SerialLink link;
};

TEST_F(PortRules, OpenOfPortZeroFailsAtTheDeviceAndCloseIsAtOnceWithoutAPort) {
    EXPECT_FALSE(link.ClosePort());
    EXPECT_FALSE(link.OpenPort(0, kFormat8N1, 38400));
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Open serial port (CreateFile)");
    EXPECT_FALSE(entries[0].body.empty());
    EXPECT_TRUE(link.portHeld());  // the invalid handle, until the next close
    EXPECT_FALSE(link.ClosePort());
    EXPECT_FALSE(link.portHeld());
}

TEST_F(PortRules, WritePortRefusesWhatItCannotSend) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(link.WritePort(bytes, 4));  // no port
    open();
    EXPECT_FALSE(link.WritePort(nullptr, 4));
    EXPECT_FALSE(link.WritePort(bytes, 0));
    EXPECT_FALSE(link.WritePort(bytes, -1));
    EXPECT_TRUE(peer.drain(20).empty());
    EXPECT_TRUE(link.WritePort(bytes, 4));
    EXPECT_EQ(peer.receive(4), bytesOf({1, 2, 3, 4}));
}

TEST_F(PortRules, ReadTextTakesAtMostOneChunkAndTheRingWraps) {
#ifndef _WIN32
    // A pty hands bytes on in the background; on a loaded machine a read could meet a gap
    // of more than 10 ms inside them. A second descriptor shares the slave's input queue.
    const int watch = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
#endif
    open();
    EXPECT_EQ(link.GetByte(), -1);
    std::vector<std::uint8_t> bytes(300);
    for (int i = 0; i < 300; ++i) bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
    ASSERT_TRUE(peer.send(bytes));
#ifndef _WIN32
    ASSERT_TRUE(test::eventually([&] {
        int waiting = 0;
        return ioctl(watch, FIONREAD, &waiting) == 0 && waiting >= 300;
    }));
    ::close(watch);
#endif
    int total = 0;
    for (int read = 0; read < 3; ++read) {
        const int n = link.ReadText();
        EXPECT_EQ(n, kReadChunk);
        total += n;
    }
    ASSERT_EQ(total, 300);
    // 300 appended, none taken: the ring shows the 44 beyond 256, oldest first; the
    // 257th byte went to position 0 and was overwritten by nothing since.
    for (int i = 256; i < 300; ++i) EXPECT_EQ(link.GetByte(), bytes[i]) << i;
    EXPECT_EQ(link.GetByte(), -1);
}

TEST_F(PortRules, ReadTextEndsWhenBytesStopOrNoneCome) {
    open();
    EXPECT_EQ(link.ReadText(), 0);  // nothing arrives: an empty read
    ASSERT_TRUE(peer.send(bytesOf({0xAA, 0x55, 0x20, 0x00, 0x00})));
    EXPECT_EQ(link.ReadText(), 5);  // ended by the gap after the bytes, not at 100
    for (int expected : {0xAA, 0x55, 0x20, 0x00, 0x00}) EXPECT_EQ(link.GetByte(), expected);
    EXPECT_EQ(link.GetByte(), -1);
    EXPECT_TRUE(reporter.entries().empty());
}

TEST_F(PortRules, PromptReadsEndInTheirOwnTimeNotAtTheSafetyLimit) {
    // An empty 100-byte read lasts about 100 ms and a reply ends one within a byte time;
    // a read the driver never ends is cut off at 2 s.
    constexpr auto kBound = std::chrono::milliseconds(1000);
    open();
    link.setPromptReads(true);
    const std::vector<std::uint8_t> reply = bytesOf({0xAA, 0x55, 0x20, 0x00, 0x00});
    for (const bool withReply : {false, true}) {
        SCOPED_TRACE(withReply ? "a reply" : "nothing");
        if (withReply) {
            ASSERT_TRUE(peer.send(reply));
        }
        const std::size_t expected = withReply ? reply.size() : 0;
        std::size_t got = 0;
        int reads = 0;
        do {
            const auto start = std::chrono::steady_clock::now();
            const int n = link.ReadText();
            EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << "read " << reads;
            ASSERT_GE(n, 0);
            got += static_cast<std::size_t>(n);
        } while (got < expected && ++reads < 20);
        EXPECT_EQ(got, expected);
    }
    for (const int expected : reply) {
        EXPECT_EQ(link.GetByte(), expected);
    }
    EXPECT_EQ(link.GetByte(), -1);
    EXPECT_TRUE(reporter.entries().empty());
}

// A read that awaits a whole reply (one completion on Win32) still hands over a reply cut
// short, by its time-outs, and what follows goes to the next read: nothing is lost, kept
// back in the driver or taken twice.
TEST_F(PortRules, AReadAwaitingMoreThanComesHandsOverWhatCame) {
    class AwaitingFive final : public ReadWatch {
    public:
        void bytesCame(const std::uint8_t* bytes, int count) override { seen.insert(seen.end(), bytes, bytes + count); }
        bool endOnWake() override { return true; }
        std::int64_t endByNs() const override { return INT64_MAX; }
        int bytesAwaited() const override { return 5 - static_cast<int>(seen.size() % 5); }
        std::vector<std::uint8_t> seen;
    };
    SerialPort port;
    OpenStep step{};
    int error = 0;
    ASSERT_TRUE(port.open(kCom, kFormat8N1, 38400, step, error)) << error;
    AwaitingFive watch;
    std::uint8_t out[kReadChunk];
    auto readUntil = [&](std::size_t total) {
        std::vector<std::uint8_t> got;
        for (int reads = 0; watch.seen.size() < total && reads < 20; ++reads) {
            const ReadResult r = port.read(out, kReadChunk, watch);
            EXPECT_EQ(r.error, 0);
            got.insert(got.end(), out, out + r.count);
        }
        return got;
    };
    ASSERT_TRUE(peer.send(bytesOf({0xAA, 0x55, 0x20})));
    EXPECT_EQ(readUntil(3), bytesOf({0xAA, 0x55, 0x20}));
    ASSERT_TRUE(peer.send(bytesOf({0x00, 0x00, 0xAA, 0x55, 0x20, 0x80, 0x00})));
    EXPECT_EQ(readUntil(10), bytesOf({0x00, 0x00, 0xAA, 0x55, 0x20, 0x80, 0x00}));
    EXPECT_EQ(watch.seen, bytesOf({0xAA, 0x55, 0x20, 0x00, 0x00, 0xAA, 0x55, 0x20, 0x80, 0x00}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read(out, kReadChunk, watch).count, 0);  // nothing comes: the read's own time
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(port.close(error));
}

TEST_F(PortRules, PendingFrameGoesOutAtTheNextReadOnlyWithAPort) {
    const int length = buildBlockRead(link.txFrame(), kInfoBlockLow);
    ASSERT_TRUE(link.postFrame(length));
    EXPECT_EQ(link.replyResult(), kReplyEmpty);
    EXPECT_EQ(link.ReadText(), 0);  // no port: nothing sent, still pending
    EXPECT_TRUE(link.framePending());

    open();
    EXPECT_EQ(link.ReadText(), 0);  // sent even though no byte comes back
    EXPECT_FALSE(link.framePending());
    EXPECT_EQ(peer.receive(5), bytesOf({0x55, 0xAA, 0x1F, 0x00, 0x1F}));
}

TEST_F(PortRules, PostFrameRefusesLengthsOutsideTheSlot) {
    EXPECT_FALSE(link.postFrame(0));
    EXPECT_FALSE(link.postFrame(kMaxFrameLength + 1));
    EXPECT_FALSE(link.framePending());
    EXPECT_TRUE(link.postFrame(kMaxFrameLength));
    EXPECT_TRUE(link.framePending());
}

TEST_F(PortRules, HandshakeTickWritesOnlyWhileAwaitingTheTarget) {
    open();
    link.handshakeTick();
    link.setLinkState(LinkState::Connected);
    link.handshakeTick();
    EXPECT_TRUE(peer.drain(20).empty());
    link.setLinkState(LinkState::AwaitingTarget);
    link.handshakeTick();
    EXPECT_EQ(peer.receive(4), bytesOf({0x4B, 0x4B, 0x4B, 0x4B}));
}

}  // namespace
}  // namespace teldo
