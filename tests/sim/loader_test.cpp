// The simulator's loader on virtual time: bytes go in with the times they arrive, replies
// come out with the times they are due; no line, no thread, no clock.
#include "sim/loader.h"

#include <gtest/gtest.h>

#include <vector>

#include "frames.h"
#include "link/protocol.h"

namespace teldo::sim {
namespace {

using namespace test;

constexpr int kBaud = 38400;
// Ten bits go out per character, which makes about 260.4 microseconds at 38400 baud. The cast on
// the first factor matters: 10 * 1000000000 does not fit a 32-bit int.
constexpr Nanos kChar = static_cast<Nanos>(10) * 1000000000 / kBaud;  // one character

// Keeps what the loader reports, so a test can check which requests were recognised as well as
// which bytes came back.
class Recorder final : public LoaderEvents {
public:
    void requestSeen(const RequestRecord& record) override { records.push_back(record); }
    void handshakeAnswered() override { ++handshakes; }
    void vanished() override { ++vanishes; }
    std::vector<RequestRecord> records;
    int handshakes = 0;
    int vanishes = 0;
};

class LoaderTest : public ::testing::Test {
protected:
    explicit LoaderTest(LoaderSettings settings = {}, std::vector<Fault> faultList = {})
        : faults(std::move(faultList), 1, 0.0), loader(withBaud(settings), flash, faults, events) {}

    // Overrides the rate of whatever settings come in, because the expected times are all counted
    // in kChar.
    static LoaderSettings withBaud(LoaderSettings s) {
        s.baud = kBaud;
        return s;
    }
    // Bytes back to back from `now` on, one character each; now is then the last arrival.
    void send(const Bytes& bytes) {
        // The clock moves before each byte is fed, so the first one arrives a full character after
        // the old value of now.
        for (std::uint8_t b : bytes) {
            now += kChar;
            loader.feed(b, now);
        }
    }
    // The loader takes no frames before a handshake. Its answer is removed from the queue here, so
    // that the next take() returns the test's own reply alone.
    void connect() {
        send(handshakeRequest());
        ASSERT_EQ(take().size(), static_cast<std::size_t>(kHandshakeLength));
    }
    // Everything the loader has queued for the line, in order.
    std::vector<TimedByte> take() {
        // Also takes bytes whose time still lies ahead: each carries the moment it is due, and
        // nothing here waits for it.
        std::vector<TimedByte> out;
        ReplyBytes& queue = loader.output();
        while (!queue.empty()) {
            out.push_back(queue.front());
            queue.pop();
        }
        return out;
    }
    static Bytes values(const std::vector<TimedByte>& bytes) {
        Bytes v;
        for (const TimedByte& b : bytes) v.push_back(b.value);
        return v;
    }
    // Reads the flash directly instead of sending a block read, so the check leaves the loader's
    // state and records alone.
    Bytes flashPage(std::uint16_t address) const {
        Bytes page(kFramePageSize);
        flash.readBlock(address, page.data());
        return page;
    }

    Flash flash;
    FaultTable faults;
    Recorder events;
    Loader loader;
    Nanos now = 1000 * kNanosPerMs;
};

TEST_F(LoaderTest, HandshakeAnswerIsPacedFromTheLastRequestByte) {
    // Three request bytes among these five bring no answer yet; the fourth, sent next, does,
    // although a 55 came in between.
    send({0x00, kHandshakeRequestByte, 0x55, kHandshakeRequestByte, kHandshakeRequestByte});
    EXPECT_TRUE(loader.output().empty());
    EXPECT_EQ(loader.deadline(), kNever);
    send({kHandshakeRequestByte});
    const auto answer = take();
    ASSERT_EQ(values(answer), handshakeAnswer());
    // The first byte is due one character after the request ends and each further one a character
    // later, as a serial line would deliver them.
    for (int i = 0; i < kHandshakeLength; ++i) EXPECT_EQ(answer[static_cast<std::size_t>(i)].time, now + (i + 1) * kChar);
    EXPECT_EQ(events.handshakes, 1);
}

TEST_F(LoaderTest, PageWriteProgramsThePageAndRepliesOneCharacterLater) {
    connect();
    send(pageWrite(0x2000, pattern(1)));
    const auto reply = take();
    EXPECT_EQ(values(reply), statusReply(0x2000, TargetStatus::Accepted));
    EXPECT_EQ(reply.front().time, now + kChar);
    EXPECT_EQ(reply.back().time, now + kStatusReplyLength * kChar);
    EXPECT_EQ(flashPage(0x2000), pattern(1));
    ASSERT_EQ(events.records.size(), 1u);
    EXPECT_EQ(events.records[0].address, 0x2000);
    EXPECT_EQ(events.records[0].attempt, 1);
    EXPECT_TRUE(events.records[0].complete);

    // A bad checksum: status 1 and the flash keeps the page.
    Bytes bad = pageWrite(0x2000, pattern(2));
    // The checksum is the frame's last byte, and flipping all its bits makes sure that it no
    // longer matches.
    bad.back() ^= 0xFF;
    send(bad);
    EXPECT_EQ(values(take()), statusReply(0x2000, TargetStatus::ChecksumError));
    EXPECT_EQ(flashPage(0x2000), pattern(1));
    // Attempts are counted per address, and an accepted write does not start the count again.
    EXPECT_EQ(events.records.back().attempt, 2);
    EXPECT_EQ(loader.deadline(), kNever);
}

TEST_F(LoaderTest, AnUnpacedLineGetsTheWholeReplyAtOnce) {
    loader.setPacedReplies(false);  // a real UART paces the bytes itself
    connect();
    send(pageWrite(0x2000, pattern(3)));
    const auto reply = take();
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(kStatusReplyLength));
    for (const TimedByte& b : reply) EXPECT_EQ(b.time, now);
}

struct QuietCase {
    const char* name;
    Nanos gap;           // from the block read's last byte to the next byte
    bool blockRead;      // answered as a block read
};

class QuietLine : public LoaderTest, public ::testing::WithParamInterface<QuietCase> {};

// 55 AA 1F 00 1F is a whole block read, or the start of page 62 whose data begin with 1F.
TEST_P(QuietLine, ABlockReadIsTakenOnlyAfterTheLineStaysQuiet) {
    const QuietCase& c = GetParam();
    const Nanos quiet = 3 * kChar + 10 * kNanosPerMs;
    connect();
    Bytes page = pattern(7);
    page[0] = 0x1F;
    const Bytes frame = pageWrite(0x1F00, page);
    send(Bytes(frame.begin(), frame.begin() + kBlockReadLength));
    ASSERT_EQ(Bytes(frame.begin(), frame.begin() + kBlockReadLength), blockRead(kInfoBlockLow));
    const Nanos last = now;
    EXPECT_EQ(loader.deadline(), last + quiet);
    loader.advance(last + quiet - 1);
    EXPECT_TRUE(loader.output().empty());

    // No advance() to the next byte: its arrival alone shows how long the line was quiet.
    now = last + c.gap - kChar;
    send(Bytes(frame.begin() + kBlockReadLength, frame.end()));
    const auto out = take();
    Bytes expected;
    if (c.blockRead) {
        Bytes block(kBlockReplyLength);
        Bytes info(kFramePageSize);
        flash.readBlock(kInfoBlockLow, info.data());
        buildBlockReply(block.data(), kInfoBlockLow, info.data());
        expected = block;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front().time, last + quiet + kChar);  // sent once the rule decided
        EXPECT_EQ(events.records.at(0).kind, RequestKind::BlockRead);
        // The rest of the page is no frame: the loader hunts for 55 AA and finds none.
        EXPECT_EQ(events.records.size(), 1u);
    } else {
        expected = statusReply(kInfoBlockLow, TargetStatus::Accepted);
        EXPECT_EQ(flashPage(kInfoBlockLow), page);
        ASSERT_EQ(events.records.size(), 1u);
        EXPECT_EQ(events.records[0].kind, RequestKind::PageWrite);
    }
    EXPECT_EQ(values(out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, QuietLine,
    ::testing::Values(QuietCase{"nextCharacter", kChar, false},
                      QuietCase{"atTheLimit", 3 * kChar + 10 * kNanosPerMs, false},
                      QuietCase{"justPastTheLimit", 3 * kChar + 10 * kNanosPerMs + 1, true},
                      QuietCase{"muchLater", 500 * kNanosPerMs, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, BlockReadIsAnsweredWhenAdvanceReachesTheQuietLimit) {
    connect();
    flash.writeInfoBlock(0x37, "board 7");
    send(blockRead(kInfoBlockHigh));
    const Nanos limit = now + 3 * kChar + 10 * kNanosPerMs;
    loader.advance(limit - 1);
    EXPECT_TRUE(loader.output().empty());
    loader.advance(limit);
    const auto reply = take();
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(kBlockReplyLength));
    const Bytes bytes = values(reply);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 12), std::string("board 7\0", 8));
    EXPECT_EQ(reply.front().time, limit + kChar);
    EXPECT_EQ(loader.deadline(), kNever);
}

struct StopCase {
    const char* name;
    int bytes;      // of a page write to 0x2000 before the line goes quiet
    bool timeout;   // answered with status 3
};

class FrameStops : public LoaderTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FrameStops, After100MsTheTargetTimesOutOrForgets) {
    const StopCase& c = GetParam();
    connect();
    const Bytes frame = pageWrite(0x2000, pattern(4));
    send(Bytes(frame.begin(), frame.begin() + c.bytes));
    const Nanos limit = now + 100 * kNanosPerMs;
    EXPECT_EQ(loader.deadline(), limit);
    loader.advance(limit - 1);
    EXPECT_TRUE(loader.output().empty());
    loader.advance(limit);
    const auto out = take();
    EXPECT_EQ(loader.deadline(), kNever);
    if (c.timeout) {
        EXPECT_EQ(values(out), statusReply(0x2000, TargetStatus::Timeout));
        EXPECT_EQ(out.front().time, limit + kChar);
        ASSERT_EQ(events.records.size(), 1u);
        EXPECT_FALSE(events.records[0].complete);
    } else {
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(events.records.empty());
    }
    EXPECT_NE(flashPage(0x2000), pattern(4));
    // Hunting again: the whole frame now goes through.
    now = limit;
    send(frame);
    EXPECT_EQ(values(take()), statusReply(0x2000, TargetStatus::Accepted));
}

// 40 bytes are the 4 of header and address plus 36 of data; the last case lacks nothing but the
// checksum, and still no page may be programmed.
INSTANTIATE_TEST_SUITE_P(Loader, FrameStops,
                         ::testing::Values(StopCase{"afterTheHeader", 2, false}, StopCase{"afterAddressHigh", 3, false},
                                           StopCase{"afterTheAddress", 4, true}, StopCase{"inTheData", 40, true},
                                           StopCase{"beforeTheChecksum", kPageWriteLength - 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, AByteAfterTheLimitMeetsATimedOutFrame) {
    connect();
    const Bytes frame = pageWrite(0x2000, pattern(4));
    send(Bytes(frame.begin(), frame.begin() + 40));
    // No advance(): the late byte itself shows that the frame stopped before it.
    now += 100 * kNanosPerMs;
    send(frame);
    Bytes expected = statusReply(0x2000, TargetStatus::Timeout);
    const Bytes accepted = statusReply(0x2000, TargetStatus::Accepted);
    expected.insert(expected.end(), accepted.begin(), accepted.end());
    EXPECT_EQ(values(take()), expected);
}

TEST_F(LoaderTest, ResetCutsTheReplyOffAndWaitsForAHandshake) {
    // The late fault puts the reply far ahead of now, so the reset comes before its first byte is
    // due.
    faults.add({RequestKind::PageWrite, 0x2000, 1, FaultKind::LateReply, 0});
    connect();
    send(pageWrite(0x2000, pattern(1)));
    EXPECT_FALSE(loader.output().empty());
    loader.reset(now);
    EXPECT_TRUE(loader.output().empty());
    // Without a handshake this valid write is ignored entirely: no reply, and the record count
    // stays at 1.
    send(pageWrite(0x2080, pattern(2)));
    EXPECT_TRUE(loader.output().empty());
    EXPECT_EQ(events.records.size(), 1u);
    connect();
    EXPECT_EQ(events.handshakes, 2);
}

class ListeningLoader : public LoaderTest {
protected:
    static LoaderSettings listening() {
        LoaderSettings s;
        s.listenMs = 150;
        return s;
    }
    ListeningLoader() : LoaderTest(listening()) {}
    // One handshake request whose last byte arrives `ms` after a reset; true when answered.
    bool answeredAfter(Nanos ms) {
        loader.reset(now);
        now += ms * kNanosPerMs - kHandshakeLength * kChar;
        send(handshakeRequest());
        return !take().empty();
    }
};

// A request ending inside the window is answered; once the window has passed, the
// application ignores every later request until the next reset.
TEST_F(ListeningLoader, AnswersOnlyWithinTheListeningTimeOfAReset) {
    EXPECT_TRUE(answeredAfter(1));
    EXPECT_TRUE(answeredAfter(149));
    EXPECT_FALSE(answeredAfter(151));
    now += 10 * kNanosPerMs;
    send(handshakeRequest());
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(answeredAfter(100));
    EXPECT_EQ(events.handshakes, 3);

    // Started in the window but ended after it: the loader was gone by its last byte.
    loader.reset(now);
    now += 150 * kNanosPerMs - 2 * kChar;
    send(handshakeRequest());
    EXPECT_TRUE(take().empty());
}

// begin() is a power-on reset: the window runs from there, not from the clock's zero.
TEST_F(ListeningLoader, TheFirstWindowOpensAtBegin) {
    now = 5000 * kNanosPerMs;
    loader.begin(now);
    now += 100 * kNanosPerMs;
    send(handshakeRequest());
    EXPECT_EQ(take().size(), static_cast<std::size_t>(kHandshakeLength));
}

struct FaultCase {
    const char* name;
    Fault fault;
    Bytes reply;        // what goes out for the faulted request to 0x2000
    Nanos firstDue;     // of the reply's first byte, after the request's last byte
    int pauseBefore;    // index of the byte that waits kSplitPauseMs more; -1 for none
    bool programmed;
};

// The fault is tied to the first attempt at 0x2000, so a repeat of the same write goes through
// untouched.
Fault pageFault(FaultKind kind, std::uint8_t status = 0) { return {RequestKind::PageWrite, 0x2000, 1, kind, status}; }

class Faults : public LoaderTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FirstAttemptFaultedThenClean) {
    const FaultCase& c = GetParam();
    faults.add(c.fault);
    connect();
    send(pageWrite(0x2000, pattern(5)));
    const Nanos arrival = now;
    const auto out = take();
    EXPECT_EQ(values(out), c.reply);
    Nanos due = arrival + c.firstDue;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (static_cast<int>(i) == c.pauseBefore) due += kSplitPauseMs * kNanosPerMs;
        EXPECT_EQ(out[i].time, due) << i;
        due += kChar;
    }
    EXPECT_EQ(flashPage(0x2000) == pattern(5), c.programmed);
    ASSERT_EQ(events.records.size(), 1u);
    EXPECT_TRUE(events.records[0].faulted);
    EXPECT_EQ(events.records[0].fault, c.fault.kind);
    EXPECT_EQ(events.vanishes, c.fault.kind == FaultKind::Vanish ? 1 : 0);
    if (c.fault.kind == FaultKind::Vanish) return;

    now = std::max(now, out.empty() ? now : out.back().time);
    send(pageWrite(0x2000, pattern(5)));
    EXPECT_EQ(values(take()), statusReply(0x2000, TargetStatus::Accepted));
    EXPECT_FALSE(events.records.back().faulted);
    EXPECT_EQ(events.records.back().attempt, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, Faults,
    ::testing::Values(
        FaultCase{"checksum", pageFault(FaultKind::Status, 1), statusReply(0x2000, TargetStatus::ChecksumError), kChar, -1, false},
        FaultCase{"other", pageFault(FaultKind::Status, 0xC8), {0xAA, 0x55, 0x20, 0x00, 0xC8}, kChar, -1, false},
        FaultCase{"noreply", pageFault(FaultKind::NoReply), {}, 0, -1, false},
        FaultCase{"header", pageFault(FaultKind::WrongHeader), {0xAA, 0x5A, 0x20, 0x00, 0x00}, kChar, -1, true},
        FaultCase{"address", pageFault(FaultKind::WrongAddress), statusReply(0x2080, TargetStatus::Accepted), kChar, -1, true},
        FaultCase{"noise", pageFault(FaultKind::Noise), {0x12, 0x55, kHandshakeRequestByte, 0x00, 0xAA, 0x55, 0x20, 0x00, 0x00}, kChar, -1, true},
        FaultCase{"split", pageFault(FaultKind::SplitReply), statusReply(0x2000, TargetStatus::Accepted), kChar, 2, true},
        FaultCase{"late", pageFault(FaultKind::LateReply), statusReply(0x2000, TargetStatus::Accepted), kLateReplyMs * kNanosPerMs + kChar, -1, true},
        FaultCase{"vanish", pageFault(FaultKind::Vanish), {}, 0, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, BlockReadFaultsChangeTheReplyNotTheData) {
    flash.writeInfoBlock(0x37, "board 7");
    faults.add({RequestKind::BlockRead, kInfoBlockLow, 1, FaultKind::WrongAddress, 0});
    faults.add({RequestKind::BlockRead, kInfoBlockLow, 2, FaultKind::Status, 3});  // no status byte to change
    faults.add({RequestKind::PageWrite, kInfoBlockLow, 0, FaultKind::NoReply, 0});  // not for reads
    connect();
    Bytes info(kFramePageSize);
    flash.readBlock(kInfoBlockLow, info.data());
    // The first read meets the wrong-address fault and names 0x1F00 + 0x80 = 0x1F80; the second is
    // attempt 2, whose status fault changes nothing, so it names the true address.
    for (std::uint16_t named : {static_cast<std::uint16_t>(0x1F80), kInfoBlockLow}) {
        send(blockRead(kInfoBlockLow));
        // Jumps straight to the end of the quiet time, when the loader takes the five bytes for a
        // block read and queues the reply.
        now = loader.deadline();
        loader.advance(now);
        const Bytes reply = values(take());
        ASSERT_EQ(reply.size(), static_cast<std::size_t>(kBlockReplyLength));
        EXPECT_EQ(reply[2] << 8 | reply[3], named);
        // The data lie between the 4 bytes of header and address and the final checksum, and must
        // be the same in both rounds.
        EXPECT_EQ(Bytes(reply.begin() + 4, reply.end() - 1), info);
    }
}

}  // namespace
}  // namespace teldo::sim
