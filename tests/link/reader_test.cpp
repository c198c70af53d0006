// The receive thread against a scripted peer on a pseudo-terminal: handshake, replies,
// start and stop, and a device that vanishes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/serial.h"
#include "tests/common/pty_peer.h"

namespace teldo {
namespace {

using test::bytesOf;
using test::eventually;
using test::PtyPeer;
using test::RecordingReporter;
using test::RecordingSelector;

constexpr int kCom = 9;
constexpr int kBaud = 38400;

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> blockReply(std::uint16_t address, std::uint8_t seed) {
    std::uint8_t data[kFramePageSize];
    for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<std::uint8_t>(seed + i);
    std::vector<std::uint8_t> reply(kBlockReplyLength);
    buildBlockReply(reply.data(), address, data);
    return reply;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        peer.mapTo(kCom);
        link.setErrorReporter(&reporter);
        link.setReaderWatcher(&selector);
    }
    void TearDown() override { link.StopReader(); }

    void startAwaiting() {
        ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, kBaud));
        startAwaitingTarget(link);
    }
    void connect(const std::vector<std::uint8_t>& answer = bytesOf({0xB4, 0xB4, 0xB4, 0xB4})) {
        startAwaiting();
        link.handshakeTick();
        ASSERT_EQ(peer.receive(4), bytesOf({0x4B, 0x4B, 0x4B, 0x4B}));
        ASSERT_TRUE(peer.send(answer));
        ASSERT_TRUE(eventually([&] { return link.linkState() == LinkState::Connected; }));
    }
    // Posts a request, checks it reached the peer, answers with `reply`, waits for the slot.
    void exchange(const std::uint8_t* frame, int length, const std::vector<std::uint8_t>& reply) {
        std::memcpy(link.txFrame(), frame, static_cast<std::size_t>(length));
        ASSERT_TRUE(link.postFrame(length));
        const auto request = peer.receive(static_cast<std::size_t>(length));
        ASSERT_EQ(request, std::vector<std::uint8_t>(frame, frame + length));
        ASSERT_TRUE(eventually([&] { return !link.framePending(); }));
        // A target answers once the frame has crossed the line, and its answer takes its own
        // time on the line: written at once here, it lands when the last byte could have.
        const auto bytes = static_cast<long long>(length) + static_cast<long long>(reply.size());
        std::this_thread::sleep_for(std::chrono::microseconds(bytes * 10 * 1000000 / kBaud));
        ASSERT_TRUE(peer.send(reply));
        ASSERT_TRUE(eventually([&] { return link.replyResult() != kReplyEmpty; }));
    }

    ReplyModeSetting mode;
    PtyPeer peer;
    RecordingReporter reporter;
    RecordingSelector selector;
    SerialLink link{mode};
};

// Start after a run whose last frame never left (no reader was there to send it): the slot
// is emptied before the reader exists, so the stale frame never reaches the target.
TEST_F(ReaderTest, StartEmptiesTheSlotBeforeTheReaderRuns) {
    struct Steps {
        void clearFramePending() { done.push_back("clear"); }
        void StartReader() { done.push_back("start"); }
        void setLinkState(LinkState state) {
            done.push_back(state == LinkState::AwaitingTarget ? "awaiting" : "other");
        }
        std::vector<std::string> done;
    } steps;
    startAwaitingTarget(steps);
    EXPECT_EQ(steps.done, (std::vector<std::string>{"clear", "start", "awaiting"}));

    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, kBaud));
    buildBlockRead(link.txFrame(), 0x1F00);
    ASSERT_TRUE(link.postFrame(kBlockReadLength));
    startAwaitingTarget(link);
    EXPECT_FALSE(link.framePending());
    EXPECT_EQ(link.linkState(), LinkState::AwaitingTarget);
    EXPECT_TRUE(peer.drain(300).empty());
}

TEST_F(ReaderTest, AwaitTargetEndsConnectedTimedOutOrStopped) {
    startAwaiting();
    std::atomic<bool> stop{true};
    EXPECT_EQ(awaitTarget(link, 0, &stop), TargetWait::Stopped);

    EXPECT_EQ(awaitTarget(link, 300), TargetWait::TimedOut);
    EXPECT_EQ(peer.receive(4), bytesOf({0x4B, 0x4B, 0x4B, 0x4B}));  // one request at once

    // Answered while it waits: it ends at the answer, no limit needed.
    std::thread target([&] {
        peer.receive(4);
        peer.send(bytesOf({0xB4, 0xB4, 0xB4, 0xB4}));
    });
    stop = false;
    EXPECT_EQ(awaitTarget(link, 0, &stop), TargetWait::Connected);
    target.join();
    EXPECT_EQ(link.linkState(), LinkState::Connected);
}

TEST_F(ReaderTest, HandshakeCountsAnswerBytesAmongNoiseAndDropsWhatFollows) {
    // The rest of the stream (the start of a reply) was in the ring when the fourth
    // answer byte came: dropped, so the next reply is read from its own start.
    connect(bytesOf({0x4B, 0xB4, 0x55, 0xB4, 0xB4, 0xB4, 0xAA, 0x55, 0x12}));
    EXPECT_EQ(selector.calls(), std::vector<bool>{false});
    link.handshakeTick();  // no more requests once connected
    EXPECT_TRUE(peer.drain(20).empty());

    std::uint8_t request[kBlockReadLength];
    buildBlockRead(request, 0x2000);
    exchange(request, kBlockReadLength, bytesOf({0xAA, 0x55, 0x20, 0x00, 0x00}));
    EXPECT_EQ(link.replyAddress(), 0x2000);
    EXPECT_EQ(link.replyResult(), 0);
}

TEST_F(ReaderTest, StatusRepliesFillTheSlotOneAfterAnother) {
    connect();
    std::uint8_t page[kFramePageSize];
    for (int i = 0; i < kFramePageSize; ++i) page[i] = static_cast<std::uint8_t>(0x55 + i);
    std::uint8_t request[kPageWriteLength];
    const struct {
        int page;
        std::vector<std::uint8_t> reply;
        int address;
        int result;
    } cases[] = {
        {64, bytesOf({0x12, 0xAA, 0x55, 0x20, 0x00, 0x00}), 0x2000, 0},  // noise first
        {65, bytesOf({0xAA, 0xAA, 0x55, 0x20, 0x80, 0x01, 0xAA, 0x55, 0x20, 0x80, 0x07}), 0x2080, 7},
        {66, bytesOf({0xAA, 0x55, 0x21, 0x80, 0x02, 0xEE}), 0x2180, 2},  // another page's answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        buildPageWrite(request, c.page, page);
        exchange(request, kPageWriteLength, c.reply);
        EXPECT_EQ(link.replyAddress(), c.address);
        EXPECT_EQ(link.replyResult(), c.result);
    }
}

TEST_F(ReaderTest, InfoReadTakesBlockRepliesAndNotStatusReplies) {
    mode.set(ReplyMode::Block);
    connect();
    mode.set(ReplyMode::Status);  // read once per connection: no effect now

    std::uint8_t request[kBlockReadLength];
    buildBlockRead(request, kInfoBlockHigh);
    const auto reply = blockReply(kInfoBlockHigh, 0x30);
    exchange(request, kBlockReadLength, reply);
    EXPECT_EQ(link.replyAddress(), kInfoBlockHigh);
    EXPECT_EQ(link.replyResult(), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(link.replyData(), link.replyData() + kFramePageSize),
              std::vector<std::uint8_t>(reply.begin() + 4, reply.begin() + 4 + kFramePageSize));

    // A status reply is only the start of a block: its status byte and what follows
    // become the data.
    buildBlockRead(request, kInfoBlockLow);
    const auto status = bytesOf({0xAA, 0x55, 0x1F, 0x00, 0x00});
    const auto block = blockReply(kInfoBlockLow, 0x80);
    exchange(request, kBlockReadLength, status + block);
    EXPECT_EQ(link.replyAddress(), kInfoBlockLow);
    const auto stream = bytesOf({0x00}) + block;
    EXPECT_EQ(std::vector<std::uint8_t>(link.replyData(), link.replyData() + kFramePageSize),
              std::vector<std::uint8_t>(stream.begin(), stream.begin() + kFramePageSize));
}

TEST_F(ReaderTest, AnswerBytesThatCameWhileIdleCountOnceAwaiting) {
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
    link.StartReader();
    // The idle phase drops one byte per read cycle; twenty are far more than it drops
    // before the state changes.
    ASSERT_TRUE(peer.send(std::vector<std::uint8_t>(20, kHandshakeAnswerByte)));
    link.setLinkState(LinkState::AwaitingTarget);
    EXPECT_TRUE(eventually([&] { return link.linkState() == LinkState::Connected; }));
    EXPECT_TRUE(peer.drain(20).empty());  // no handshake request was needed
}

TEST_F(ReaderTest, StartReaderTwiceEndsTheThreadAndAThirdStartsAFreshOne) {
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, 38400));
    link.StartReader();
    EXPECT_TRUE(link.readerRunning());
    link.StartReader();
    EXPECT_FALSE(link.readerRunning());
    EXPECT_EQ(selector.calls(), std::vector<bool>{false});  // the second call starts none

    // Answer bytes now are not taken by anyone.
    link.setLinkState(LinkState::AwaitingTarget);
    ASSERT_TRUE(peer.send(std::vector<std::uint8_t>(2, kHandshakeAnswerByte)));

    link.StartReader();  // a fresh thread, with an empty ring
    EXPECT_TRUE(link.readerRunning());
    EXPECT_EQ(selector.calls(), (std::vector<bool>{false, false}));
    ASSERT_TRUE(peer.send(std::vector<std::uint8_t>(4, kHandshakeAnswerByte)));
    EXPECT_TRUE(eventually([&] { return link.linkState() == LinkState::Connected; }));
}

TEST_F(ReaderTest, StopReaderWithoutAPortStillResetsTheWindowState) {
    link.setLinkState(LinkState::AwaitingTarget);
    link.StopReader();
    EXPECT_EQ(selector.calls(), std::vector<bool>{true});
    EXPECT_EQ(link.linkState(), LinkState::Idle);
    EXPECT_FALSE(link.readerRunning());
    EXPECT_FALSE(link.portHeld());
}

TEST_F(ReaderTest, ReaderWithoutAPortWaitsAndStops) {
    link.StartReader();
    EXPECT_TRUE(link.readerRunning());
    link.StopReader();
    EXPECT_FALSE(link.readerRunning());
    EXPECT_EQ(selector.calls(), (std::vector<bool>{false, true}));
}

TEST_F(ReaderTest, StopReaderInsideAReplyGivesItUpAndClosesThePort) {
    connect();
    std::uint8_t request[kBlockReadLength];
    buildBlockRead(request, 0x2000);
    std::memcpy(link.txFrame(), request, sizeof request);
    ASSERT_TRUE(link.postFrame(kBlockReadLength));
    ASSERT_EQ(peer.receive(kBlockReadLength).size(), static_cast<std::size_t>(kBlockReadLength));
    ASSERT_TRUE(peer.send(bytesOf({0xAA, 0x55, 0x20})));
    link.StopReader();
    EXPECT_FALSE(link.portHeld());
    EXPECT_EQ(link.linkState(), LinkState::Idle);
    EXPECT_EQ(link.replyResult(), kReplyEmpty);
}

// teldo-flash's close: the port goes once the receive thread has left, not after the
// whole pause, and a stop in any phase of the thread reports nothing.
TEST_F(ReaderTest, CloseWhenTheReaderIsGoneLetsThePortGoAtOnceAndReportsNothing) {
    constexpr int kCycles = 40;
    link.setCloseWhenReaderGone(true);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i) {
        if (i % 2 == 0) {
            connect();  // stopped in the connected phase, between replies
        } else {
            startAwaiting();  // stopped in a read while awaiting the target
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 7)));
        }
        link.StopReader();
        ASSERT_FALSE(link.portHeld());
        peer.drain(0);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(reporter.entries().empty()) << reporter.entries()[0].caption;
    // The whole pause each time would be kCycles * 200 ms; a loaded machine stays far below.
    EXPECT_LT(took, std::chrono::milliseconds(kCycles * kClosePauseMs / 2));
}

TEST_F(ReaderTest, VanishedDeviceIsReportedOnceWhileTheReaderGoesOn) {
    startAwaiting();
    peer.closeMaster();
    ASSERT_TRUE(eventually([&] { return reporter.size() >= 1; }));
    EXPECT_TRUE(link.readerRunning());
    link.StopReader();  // the reader kept failing through the close pause
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Read serial port (ReadText)");
    EXPECT_EQ(entries[0].body, "COM" + std::to_string(kCom) + " = " + peer.path() + ": Input/output error");
}

// A reporter that holds its caller until released, as an error box does.
class BlockingReporter : public PortErrorReporter {
public:
    void showPortError(const PortFailure&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++shown_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool waitShown() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return shown_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int shown_ = 0;
    bool released_ = false;
};

TEST(ReaderErrorBox, ANewConnectionStartsWhileTheOldReaderWaitsForItsBox) {
    PtyPeer first;
    PtyPeer second;
    ASSERT_TRUE(first.ok() && second.ok());
    first.mapTo(kCom + 1);
    second.mapTo(kCom + 2);
    BlockingReporter box;
    {
        SerialLink link;
        link.setErrorReporter(&box);
        ASSERT_TRUE(link.OpenPort(kCom + 1, kFormat8N1, 38400));
        link.StartReader();
        link.setLinkState(LinkState::AwaitingTarget);
        first.closeMaster();
        ASSERT_TRUE(box.waitShown());

        // Cancel and Start again while the box is still open: nothing waits for it.
        link.StopReader();
        ASSERT_TRUE(link.OpenPort(kCom + 2, kFormat8N1, 38400));
        link.StartReader();
        link.setLinkState(LinkState::AwaitingTarget);
        ASSERT_TRUE(second.send(std::vector<std::uint8_t>(4, kHandshakeAnswerByte)));
        EXPECT_TRUE(eventually([&] { return link.linkState() == LinkState::Connected; }));
        box.release();
        link.StopReader();
    }  // the destructor waited for both threads
    EXPECT_EQ(box.shown(), 1);
}

}  // namespace
}  // namespace teldo
