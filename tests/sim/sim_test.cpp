// The simulated target through its line, as a PC would see it: a client on the
// pseudo-terminal (or TCP) writes request bytes and reads what comes back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "link/monotonic_clock.h"
#include "link/protocol.h"
#include "sim/sim.h"

namespace teldo::sim {
namespace {

using namespace test;

// Reads exactly `count` bytes or until the time limit; returns what came.
Bytes readBytes(int fd, std::size_t count, int timeoutMs = 3000) {
    Bytes out;
    // The limit is fixed once as an end time, so bytes that trickle in do not extend it. A short
    // result is how callers learn of a time-out, an error or a closed line.
    const double end = monotonicSeconds() + timeoutMs / 1000.0;
    while (out.size() < count) {
        // Whole milliseconds only: 0.9 ms left becomes 0 and ends the loop.
        const int left = static_cast<int>((end - monotonicSeconds()) * 1000);
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) break;
        std::uint8_t buffer[256];
        // Reading is capped at what is still wanted, so bytes of a following reply stay in the
        // line. Tests that read a 4-byte answer and then a 5-byte reply depend on this.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void writeBytes(int fd, const Bytes& bytes) {
    // One write() must take all the bytes, since there is no loop for the rest. ASSERT returns
    // from this helper only, so after a failure the calling test still runs on.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

Bytes flashPage(const Simulator& sim, std::uint16_t address) {
    // Both iterators below must come from the same container, hence the local variable. The last
    // page, 0xFF80, ends exactly at 0xFF80 + 128 = 65536, the end of the flash.
    const Bytes flash = sim.flash();
    return Bytes(flash.begin() + address, flash.begin() + address + kFramePageSize);
}

// A started simulator on a pseudo-terminal with a raw client on its slave side.
class SimOnPty : public ::testing::Test {
protected:
    // Steps depend on each other: the line is opened before start(), which fails without one, and
    // linePath() then names the slave side for the client. Options are taken by value, so the baud
    // change below does not reach the caller's copy.
    void startSim(Options options = {}) {
        // A rate of 38400 is replaced, so no test on this fixture runs at it; other rates pass
        // unchanged. At ten bits a character, a 133-byte page write takes about 35 ms at 38400 and
        // 12 ms at 115200.
        if (options.baud == 38400) options.baud = 115200;
        sim_ = std::make_unique<Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->openPseudoTerminal(error)) << error;
        ASSERT_TRUE(sim_->start(error)) << error;
        client_ = ::open(sim_->linePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(client_, 0) << sim_->linePath();
        // Without raw mode the terminal layer would hold input back until a newline, echo it, and
        // translate or act on control bytes, and binary frames would not get through intact.
        termios tio{};
        ASSERT_EQ(tcgetattr(client_, &tio), 0);
        cfmakeraw(&tio);
        ASSERT_EQ(tcsetattr(client_, TCSANOW, &tio), 0);
    }
    void connect() {
        // The four answer bytes are read here, so the next read in a test begins with the reply to
        // its first frame.
        writeBytes(client_, handshakeRequest());
        ASSERT_EQ(readBytes(client_, 4), handshakeAnswer());
    }
    // One page write and its 5-byte reply.
    Bytes exchange(std::uint16_t address, const Bytes& data) {
        writeBytes(client_, pageWrite(address, data));
        return readBytes(client_, kStatusReplyLength);
    }
    void TearDown() override {
        // client_ is still -1 when startSim() stopped before its open(), and then there is nothing
        // to close.
        if (client_ >= 0) ::close(client_);
        sim_.reset();
    }
    std::unique_ptr<Simulator> sim_;
    int client_ = -1;
};

TEST_F(SimOnPty, HandshakeIgnoresOtherBytesAndCountsRequestsAcrossThem) {
    startSim();
    // Four request bytes with 00, 55 and AA strewn among them: the other bytes neither count nor
    // set the count back, so the last byte here completes the request.
    writeBytes(client_, {0x00, kHandshakeRequestByte, 0x55, kHandshakeRequestByte, 0xAA,
                         kHandshakeRequestByte, kHandshakeRequestByte});
    EXPECT_EQ(readBytes(client_, 4), handshakeAnswer());
    EXPECT_EQ(sim_->stats().handshakes, 1);
}

TEST_F(SimOnPty, AnswerAfterIgnoresEarlierRequestsAndFramesBeforeThem) {
    Options options;
    // All four writes go out before anything is read. If the first request were answered or the
    // first frame taken, its bytes would come ahead of those expected below; the request count of
    // 1 confirms that only the second frame was recorded.
    options.answerAfter = 2;
    startSim(options);
    // Not yet answered: the frame after the first request is no frame to the loader.
    writeBytes(client_, handshakeRequest());
    writeBytes(client_, pageWrite(0x2000, pattern(1)));
    writeBytes(client_, handshakeRequest());
    writeBytes(client_, pageWrite(0x2080, pattern(2)));
    EXPECT_EQ(readBytes(client_, 4), handshakeAnswer());
    EXPECT_EQ(readBytes(client_, 5), statusReply(0x2080, 0));
    EXPECT_EQ(sim_->stats().requests, 1);
}

TEST_F(SimOnPty, OnlyAResetAnswersAnotherHandshake) {
    startSim();
    connect();
    // Connected: a request is ignored, so the next bytes back are the frame's reply.
    writeBytes(client_, handshakeRequest());
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 0));
    sim_->reset();
    writeBytes(client_, handshakeRequest());
    EXPECT_EQ(readBytes(client_, 4), handshakeAnswer());
    EXPECT_EQ(exchange(0x2080, pattern(2)), statusReply(0x2080, 0));
    EXPECT_EQ(sim_->stats().handshakes, 2);
}

TEST_F(SimOnPty, AutoResetTakesAHandshakeBetweenFramesAsAReset) {
    Options options;
    // This second connect() has no sim_->reset() before it, unlike the test above, where a
    // connected loader ignored the request.
    options.autoReset = true;
    startSim(options);
    connect();
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 0));
    connect();
    // Request bytes inside a frame's data are data, not a reset.
    EXPECT_EQ(exchange(0x2080, Bytes(kFramePageSize, kHandshakeRequestByte)), statusReply(0x2080, 0));
    EXPECT_EQ(sim_->stats().handshakes, 2);
}

struct PageCase {
    const char* name;
    // The address as sent in the frame; it need not be a page start. The test masks it with 0xFF80
    // to find the page it lies in, so 0x2010 belongs to page 0x2000.
    std::uint16_t address;
    bool goodChecksum;
    // Expected status byte: 0 accepted, 1 bad checksum, 2 address refused. It also decides whether
    // the flash must hold the new data or stay as it was.
    std::uint8_t status;
};

class PageWrites : public SimOnPty, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageWrites, StatusAndFlash) {
    const PageCase& c = GetParam();
    startSim();
    connect();
    const Bytes before = flashPage(*sim_, c.address & 0xFF80);
    Bytes frame = pageWrite(c.address & 0xFF80, pattern(3));
    // The frame is built for the page start and then given the real address, so its checksum must
    // be computed again. The sum skips the two header bytes and the checksum itself, which is the
    // length minus 3: two address bytes and 128 data bytes.
    frame[2] = addressHigh(c.address);
    frame[3] = addressLow(c.address);
    frame[kPageWriteLength - 1] = frameChecksum(frame.data() + 2, kPageWriteLength - 3);
    if (!c.goodChecksum) frame[kPageWriteLength - 1] ^= 0x01;
    writeBytes(client_, frame);
    EXPECT_EQ(readBytes(client_, 5), statusReply(c.address, c.status));
    EXPECT_EQ(flashPage(*sim_, c.address & 0xFF80), c.status == 0 ? pattern(3) : before);
    ASSERT_EQ(sim_->requests().size(), 1u);
    const RequestRecord r = sim_->requests()[0];
    EXPECT_EQ(r.kind, RequestKind::PageWrite);
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.checksumOk, c.goodChecksum);
    EXPECT_EQ(r.status, c.status);
    // Pages are indexed by address / 128, so 0x2000 is entry 64. For the refused 0x2010 the same
    // entry must stay false.
    EXPECT_EQ(sim_->programmedPages()[(c.address & 0xFF80) / 128], c.status == 0);
}

// The cases sit on both sides of the limits: 0x0F80 is refused and the next page, 0x1000,
// accepted; 0xFF00 is refused and the next, 0xFF80, accepted. The last case has a wrong address
// and a wrong checksum and expects 1, so the checksum is judged first.
INSTANTIATE_TEST_SUITE_P(
    Loader, PageWrites,
    ::testing::Values(PageCase{"flash", 0x2000, true, 0}, PageCase{"firstFlashPage", 0x1000, true, 0},
                      PageCase{"vectorPage", 0xFF80, true, 0}, PageCase{"badChecksum", 0x2000, false, 1},
                      PageCase{"ram", 0x0F80, true, 2}, PageCase{"loaderStart", 0xFE00, true, 2},
                      PageCase{"loaderEnd", 0xFF00, true, 2}, PageCase{"notPageStart", 0x2010, true, 2},
                      PageCase{"badChecksumBeatsAddress", 0x0000, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimOnPty, BlockReadsAnswerTheInformationBlockFromFlash) {
    Options options;
    options.infoId = 0x37;
    options.infoText = "board 7";
    startSim(options);
    connect();
    writeBytes(client_, blockRead(kInfoBlockLow));
    Bytes low = readBytes(client_, kBlockReplyLength);
    ASSERT_EQ(low.size(), static_cast<std::size_t>(kBlockReplyLength));
    // After the header and the address 1F 00, the data begin with the id twice and a zero.
    EXPECT_EQ(Bytes(low.begin(), low.begin() + 7), (Bytes{0xAA, 0x55, 0x1F, 0x00, 0x37, 0x37, 0x00}));
    // The checksum covers bytes 2 to 131, two of address and 128 of data, and is itself byte 132,
    // the last of the reply.
    EXPECT_EQ(low[132], frameChecksum(low.data() + 2, 130));
    writeBytes(client_, blockRead(kInfoBlockHigh));
    Bytes high = readBytes(client_, kBlockReplyLength);
    ASSERT_EQ(high.size(), static_cast<std::size_t>(kBlockReplyLength));
    // The length of 8 is given explicitly so that the string keeps its closing zero; built from
    // the literal alone it would stop after the seven characters of the text.
    EXPECT_EQ(std::string(high.begin() + 4, high.begin() + 12), std::string("board 7\0", 8));
    EXPECT_EQ(high[2], 0x1F);
    EXPECT_EQ(high[3], 0x80);

    // Page 62 starting with 0x1F: the same five first bytes as a block read, yet a page write.
    Bytes id = pattern(0);
    id[0] = 0x1F;
    id[1] = 0x1F;
    EXPECT_EQ(exchange(kInfoBlockLow, id), statusReply(kInfoBlockLow, 0));
    writeBytes(client_, blockRead(kInfoBlockLow));
    low = readBytes(client_, kBlockReplyLength);
    ASSERT_EQ(low.size(), static_cast<std::size_t>(kBlockReplyLength));
    // The block read returns what the page write left in flash, so the information block is
    // ordinary flash content and not a fixed answer.
    EXPECT_EQ(Bytes(low.begin() + 4, low.end() - 1), id);
    const auto records = sim_->requests();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].kind, RequestKind::PageWrite);
    EXPECT_EQ(records[3].kind, RequestKind::BlockRead);
}

TEST_F(SimOnPty, AFrameThatStopsGetsTheTargetTimeOut) {
    startSim();
    connect();
    Bytes part = pageWrite(0x2000, pattern(1));
    // Forty bytes are the header, the address and 36 data bytes. The address must be complete for
    // a time-out reply, because the reply names it; a frame that stops earlier is forgotten
    // without one.
    part.resize(40);
    writeBytes(client_, part);
    EXPECT_EQ(readBytes(client_, 5), statusReply(0x2000, TargetStatus::Timeout));
    // The loader is hunting again.
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 0));
    EXPECT_FALSE(sim_->requests()[0].complete);
}

// ---------------------------------------------------------------------------------------
// Faults

struct FaultCase {
    const char* name;
    FaultKind kind;
    std::uint8_t status;
    // Its length also sets how many bytes the test reads. If it were too short, the rest would
    // turn up at the start of the second exchange and fail that one.
    Bytes reply;       // bytes on the line for the faulted request at 0x2000
    // False for the Status faults, which leave the page unwritten whatever their value; true for
    // the faults that only spoil the reply to a page that was written.
    bool programmed;
};

class Faults : public SimOnPty, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FirstAttemptFaultedSecondClean) {
    const FaultCase& c = GetParam();
    Options options;
    // Attempt 1 limits the fault to the first request for this address, which is why the repeat
    // below is answered normally and recorded as attempt 2.
    options.faults.push_back({RequestKind::PageWrite, 0x2000, 1, c.kind, c.status});
    startSim(options);
    connect();
    writeBytes(client_, pageWrite(0x2000, pattern(5)));
    EXPECT_EQ(readBytes(client_, c.reply.size()), c.reply);
    EXPECT_EQ(flashPage(*sim_, 0x2000) == pattern(5), c.programmed);
    EXPECT_EQ(exchange(0x2000, pattern(5)), statusReply(0x2000, 0));
    const auto records = sim_->requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].faulted);
    EXPECT_EQ(records[0].fault, c.kind);
    EXPECT_EQ(records[1].attempt, 2);
    EXPECT_FALSE(records[1].faulted);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, Faults,
    ::testing::Values(
        FaultCase{"checksum", FaultKind::Status, 1, statusReply(0x2000, 1), false},
        FaultCase{"address", FaultKind::Status, 2, statusReply(0x2000, 2), false},
        FaultCase{"timeout", FaultKind::Status, 3, statusReply(0x2000, 3), false},
        FaultCase{"other", FaultKind::Status, 0xC8, statusReply(0x2000, 0xC8), false},
        FaultCase{"header", FaultKind::WrongHeader, 0, {0xAA, 0x5A, 0x20, 0x00, 0x00}, true},
        FaultCase{"wrongAddress", FaultKind::WrongAddress, 0, statusReply(0x2080, 0), true},
        FaultCase{"noise", FaultKind::Noise, 0, {0x12, 0x55, 0x4B, 0x00, 0xAA, 0x55, 0x20, 0x00, 0x00}, true},
        FaultCase{"split", FaultKind::SplitReply, 0, statusReply(0x2000, 0), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimOnPty, NoiseAndSplitRepliesAreStillFoundByThePc) {
    Options options;
    // Attempt 0 matches each attempt, the same value that parseFault() stores for a star.
    options.faults.push_back({RequestKind::PageWrite, 0x2000, 0, FaultKind::Noise, 0});
    options.faults.push_back({RequestKind::PageWrite, 0x2080, 0, FaultKind::SplitReply, 0});
    startSim(options);
    connect();
    ReplyRecognizer recognizer(ReplyMode::Status);
    writeBytes(client_, pageWrite(0x2000, pattern(1)));
    int found = 0;
    // Four stray bytes come before the five of the reply. The second stray byte is a lone 55 and
    // must not lead the recognizer astray: it has to report exactly one reply within the nine
    // bytes.
    for (std::uint8_t b : readBytes(client_, 9)) found += recognizer.feed(b) ? 1 : 0;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(recognizer.address(), 0x2000);
    EXPECT_EQ(recognizer.status(), TargetStatus::Accepted);

    // Taken before the write, so the time measured includes the transfer as well as the pause.
    // That is enough for a lower bound; an upper one would depend on how busy the machine is.
    const double sent = monotonicSeconds();
    writeBytes(client_, pageWrite(0x2080, pattern(2)));
    EXPECT_EQ(readBytes(client_, 2), (Bytes{0xAA, 0x55}));
    EXPECT_EQ(readBytes(client_, 3), (Bytes{0x20, 0x80, 0x00}));
    EXPECT_GE(monotonicSeconds() - sent, kSplitPauseMs / 1000.0);
}

TEST_F(SimOnPty, NoReplyLosesTheRequest) {
    Options options;
    options.faults.push_back({RequestKind::PageWrite, 0x2000, 1, FaultKind::NoReply, 0});
    startSim(options);
    connect();
    writeBytes(client_, pageWrite(0x2000, pattern(1)));
    // The next bytes on the line answer the next request.
    EXPECT_EQ(exchange(0x2080, pattern(2)), statusReply(0x2080, 0));
    EXPECT_NE(flashPage(*sim_, 0x2000), pattern(1));
    // A status of -1 records that no status was sent, which keeps it apart from the byte values 0
    // to 255.
    EXPECT_EQ(sim_->requests()[0].status, -1);
}

TEST_F(SimOnPty, LateReplyLeavesAfterItsDelayAndKeepsTheOrder) {
    Options options;
    options.lateReplyMs = 300;
    options.faults.push_back({RequestKind::PageWrite, 0x2000, 1, FaultKind::LateReply, 0});
    startSim(options);
    connect();
    const double sent = monotonicSeconds();
    writeBytes(client_, pageWrite(0x2000, pattern(1)));
    // Sent while the first reply is still held back. The second reply has no delay of its own, yet
    // must not overtake the first.
    writeBytes(client_, pageWrite(0x2080, pattern(2)));
    EXPECT_EQ(readBytes(client_, 5), statusReply(0x2000, 0));
    EXPECT_GE(monotonicSeconds() - sent, 0.3);
    EXPECT_EQ(readBytes(client_, 5), statusReply(0x2080, 0));
}

TEST_F(SimOnPty, VanishClosesTheLine) {
    Options options;
    // Address -1 stands for any address. Attempt 2 lets the first write pass and strikes at the
    // repeat of the same page.
    options.faults.push_back({RequestKind::PageWrite, -1, 2, FaultKind::Vanish, 0});
    startSim(options);
    connect();
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 0));
    writeBytes(client_, pageWrite(0x2000, pattern(1)));
    EXPECT_FALSE(sim_->waitForRequests(1000, 3000));  // returns once the loop has ended
    EXPECT_FALSE(sim_->running());
    pollfd p{client_, POLLIN, 0};
    // The hang-up may show as POLLHUP or POLLERR, and the read after it may return 0 or an error,
    // so the checks accept either form.
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    std::uint8_t byte = 0;
    EXPECT_LE(::read(client_, &byte, 1), 0);
}

TEST_F(SimOnPty, BlockReadFaults) {
    Options options;
    options.faults.push_back({RequestKind::BlockRead, kInfoBlockLow, 1, FaultKind::NoReply, 0});
    options.faults.push_back({RequestKind::BlockRead, kInfoBlockLow, 2, FaultKind::WrongAddress, 0});
    // A page-write fault at the same address leaves block reads alone, and the reverse.
    options.faults.push_back({RequestKind::PageWrite, kInfoBlockHigh, 0, FaultKind::NoReply, 0});
    startSim(options);
    connect();
    writeBytes(client_, blockRead(kInfoBlockLow));
    // One request in flight: the next one follows once the loader took this one.
    ASSERT_TRUE(sim_->waitForRequests(1, 3000));
    writeBytes(client_, blockRead(kInfoBlockHigh));
    Bytes reply = readBytes(client_, kBlockReplyLength);
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(kBlockReplyLength));
    // The low address byte 0x80 shows that this answers the second request, and that the first got
    // nothing.
    EXPECT_EQ(reply[3], 0x80);
    writeBytes(client_, blockRead(kInfoBlockLow));
    reply = readBytes(client_, kBlockReplyLength);
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(kBlockReplyLength));
    EXPECT_EQ(reply[2], 0x1F);
    EXPECT_EQ(reply[3], 0x80);  // the wrong address
    EXPECT_EQ(reply[4], options.infoId);  // the data are still those of 0x1F00
}

TEST_F(SimOnPty, FaultsAddedWhileRunningApplyToLaterRequests) {
    startSim();
    connect();
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 0));
    // Attempt 0 is needed here: this page has already been written once, so the next request is
    // its attempt 2 and a fault for attempt 1 would not strike.
    sim_->addFault({RequestKind::PageWrite, 0x2000, 0, FaultKind::Status, 1});
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 1));
    sim_->clearFaults();
    EXPECT_EQ(exchange(0x2000, pattern(1)), statusReply(0x2000, 0));
}

// Requests without waiting for replies (some faults send none); returns the records.
std::vector<RequestRecord> randomRun(std::uint32_t seed, double rate) {
    Options options;
    options.baud = 115200;
    options.seed = seed;
    options.faultRate = rate;
    Simulator sim(options);
    std::string error;
    // EXPECT is used throughout because ASSERT needs a function that returns void; a failure here
    // is reported and the run goes on.
    EXPECT_TRUE(sim.openPseudoTerminal(error)) << error;
    EXPECT_TRUE(sim.start(error)) << error;
    const int fd = ::open(sim.linePath().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    writeBytes(fd, handshakeRequest());
    EXPECT_EQ(readBytes(fd, 4), handshakeAnswer());
    for (int i = 0; i < 40; ++i) {
        // Forty different pages, 0x2000 to 0x3380, so each request is the first attempt at its
        // address.
        writeBytes(fd, pageWrite(static_cast<std::uint16_t>(0x2000 + 128 * i), pattern(static_cast<std::uint8_t>(i))));
        // Waits for the record and not for a reply, as a faulted request may have none. It also
        // keeps one request in flight, so entry i of the result belongs to page i in both runs.
        EXPECT_TRUE(sim.waitForRequests(i + 1, 3000));
    }
    ::close(fd);
    return sim.requests();
}

TEST(RandomFaults, SameSeedSameFaultsAndTheRateShows) {
    const auto a = randomRun(7, 0.5);
    const auto b = randomRun(7, 0.5);
    ASSERT_EQ(a.size(), 40u);
    ASSERT_EQ(b.size(), 40u);
    int faulted = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].faulted, b[i].faulted) << i;
        if (a[i].faulted) {
            EXPECT_EQ(a[i].fault, b[i].fault) << i;
            EXPECT_NE(a[i].fault, FaultKind::Vanish);
            EXPECT_NE(a[i].fault, FaultKind::LateReply);
            ++faulted;
        }
    }
    // At a rate of 0.5 about 20 of the 40 are expected; 6 to 34 pass. The seed is fixed, so the
    // count does not vary from run to run.
    EXPECT_GT(faulted, 5);
    EXPECT_LT(faulted, 35);
    for (const auto& r : randomRun(7, 0.0)) EXPECT_FALSE(r.faulted);

    // A late reply is drawn only when named (a soak asks for it).
    FaultTable late({}, 7, 1.0, {FaultKind::LateReply});
    for (int i = 0; i < 20; ++i) {
        Fault f;
        // With a rate of 1.0 each pick must give a fault, and the list of one kind leaves no other
        // choice.
        ASSERT_TRUE(late.pick(RequestKind::PageWrite, 0x2000, 1, f));
        EXPECT_EQ(f.kind, FaultKind::LateReply);
    }
}

// ---------------------------------------------------------------------------------------

TEST(FaultText, Parses) {
    // Expected fields use the stored forms: a star becomes -1 as an address and 0 as an attempt.
    // Addresses are hexadecimal with or without 0x, while a status is decimal unless it has the
    // prefix.
    struct Case {
        const char* text;
        int address;
        int attempt;
        FaultKind kind;
        int status;
    } cases[] = {
        {"2000:1:noreply", 0x2000, 1, FaultKind::NoReply, 0},
        {"0x1F80:*:header", 0x1F80, 0, FaultKind::WrongHeader, 0},
        {"*:3:vanish", -1, 3, FaultKind::Vanish, 0},
        {"ff80:2:status=7", 0xFF80, 2, FaultKind::Status, 7},
        {"2000:1:status=0xC8", 0x2000, 1, FaultKind::Status, 0xC8},
        {"2000:1:address", 0x2000, 1, FaultKind::WrongAddress, 0},
        {"2000:1:noise", 0x2000, 1, FaultKind::Noise, 0},
        {"2000:1:split", 0x2000, 1, FaultKind::SplitReply, 0},
        {"2000:1:late", 0x2000, 1, FaultKind::LateReply, 0},
    };
    for (const auto& c : cases) {
        Fault f;
        std::string error;
        // The text does not say which kind of request it is for; the caller passes that in, and it
        // must arrive in the fault unchanged.
        ASSERT_TRUE(parseFault(c.text, RequestKind::BlockRead, f, error)) << c.text << ": " << error;
        EXPECT_EQ(f.request, RequestKind::BlockRead);
        EXPECT_EQ(f.address, c.address) << c.text;
        EXPECT_EQ(f.attempt, c.attempt) << c.text;
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.status, c.status) << c.text;
    }
    Fault extra;
    std::string extraError;
    ASSERT_TRUE(parseFault("2000:1:extra=20", RequestKind::PageWrite, extra, extraError)) << extraError;
    EXPECT_EQ(extra.kind, FaultKind::ExtraReply);
    EXPECT_EQ(extra.delayMs, 20);
    // Among these, 10000 does not fit a 16-bit address and 256 does not fit a status byte. Attempt
    // 0 is refused as text although it is the stored form of a star.
    for (const char* bad : {"", "2000", "2000:1", "10000:1:noreply", "xyz:1:noreply", "2000:0:noreply",
                            "2000:-1:noreply", "2000:1:status=256", "2000:1:status=", "2000:1:boom",
                            "-2000:1:noreply", "2000:1:extra=", "2000:1:extra=60001", "2000:1:extra=-3"}) {
        Fault f;
        std::string error;
        EXPECT_FALSE(parseFault(bad, RequestKind::PageWrite, f, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(FlashFiles, SaveLoadAndS19OfProgrammedPages) {
    // Despite its name this is a prefix for file names: the process id keeps test processes
    // running side by side from sharing files.
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
    Simulator sim;
    const Bytes data = pattern(9);
    std::string error;
    // Programmed through the line so the dump's page list is the loader's own.
    ASSERT_TRUE(sim.openPseudoTerminal(error)) << error;
    ASSERT_TRUE(sim.start(error)) << error;
    const int fd = ::open(sim.linePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    writeBytes(fd, handshakeRequest());
    ASSERT_EQ(readBytes(fd, 4), handshakeAnswer());
    writeBytes(fd, pageWrite(0x2080, Bytes(kFramePageSize, 0x00)));
    ASSERT_EQ(readBytes(fd, 5), statusReply(0x2080, 0));
    ::close(fd);
    sim.stop();

    const std::string s19 = dir + "sim_dump.s19";
    ASSERT_TRUE(sim.writeS19(s19, error)) << error;
    FILE* f = std::fopen(s19.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) lines.emplace_back(line);
    std::fclose(f);
    // 128 bytes at 16 to a record make eight S1 lines, and the S9 line closes the file.
    ASSERT_EQ(lines.size(), 9u);
    // The count 0x13 is 19 bytes: two of address, 16 of data and the checksum. That is the
    // complement of the low byte of the sum: 13 + 20 + 80 = B3 in hexadecimal, which gives 4C.
    EXPECT_EQ(lines[0], "S1132080000000000000000000000000000000004C\n");
    EXPECT_EQ(lines[7], "S11320F000000000000000000000000000000000DC\n");
    EXPECT_EQ(lines[8], "S9030000FC\n");

    const std::string bin = dir + "sim_flash.bin";
    ASSERT_TRUE(sim.saveFlash(bin, error)) << error;
    Simulator other;
    ASSERT_TRUE(other.loadFlash(bin, error)) << error;
    EXPECT_EQ(other.flash(), sim.flash());
    EXPECT_EQ(flashPage(other, 0x2080), Bytes(kFramePageSize, 0x00));

    // Opening with "wb" empties the good image first, so the file then holds just five bytes. The
    // error has to name the size that was expected.
    FILE* shortFile = std::fopen(bin.c_str(), "wb");
    ASSERT_NE(shortFile, nullptr);
    std::fputs("short", shortFile);
    std::fclose(shortFile);
    EXPECT_FALSE(other.loadFlash(bin, error));
    EXPECT_NE(error.find("65536"), std::string::npos);
    EXPECT_FALSE(other.loadFlash(dir + "no/such/file", error));
    EXPECT_FALSE(other.saveFlash(dir + "no/such/file", error));
}

// ---------------------------------------------------------------------------------------

int connectTcp(int port) {
    // On success the caller owns the descriptor and must close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SimOnTcp, OneClientAtATimeEachMeetsAResetTarget) {
    Options options;
    options.baud = 115200;
    Simulator sim(options);
    std::string error;
    // Port 0 lets the system choose a free port; tcpPort() then tells which one it was.
    ASSERT_TRUE(sim.listenTcp(0, error)) << error;
    ASSERT_GT(sim.tcpPort(), 0);
    EXPECT_EQ(sim.linePath(), "127.0.0.1:" + std::to_string(sim.tcpPort()));
    ASSERT_TRUE(sim.start(error)) << error;

    for (int round = 0; round < 2; ++round) {
        const int fd = connectTcp(sim.tcpPort());
        ASSERT_GE(fd, 0);
        writeBytes(fd, handshakeRequest());
        // In the second round this answer shows the reset: a loader still connected from the first
        // client would ignore the request.
        EXPECT_EQ(readBytes(fd, 4), handshakeAnswer()) << round;
        if (round == 0) {
            // A second client while the first is connected is turned away.
            const int second = connectTcp(sim.tcpPort());
            // The connect itself may succeed, because the system completes it before the simulator
            // accepts. Being turned away shows only in the read below, as end of file or an error.
            ASSERT_GE(second, 0);
            std::uint8_t byte = 0;
            pollfd p{second, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 3000), 1);
            EXPECT_LE(::read(second, &byte, 1), 0);
            ::close(second);
        }
        writeBytes(fd, pageWrite(0x2000, pattern(static_cast<std::uint8_t>(round))));
        EXPECT_EQ(readBytes(fd, 5), statusReply(0x2000, 0));
        // The count runs on across clients, so the second round waits for two requests.
        EXPECT_TRUE(sim.waitForRequests(round + 1, 3000));
        ::close(fd);
    }
    EXPECT_EQ(sim.stats().handshakes, 2);
    EXPECT_EQ(flashPage(sim, 0x2000), pattern(1));
}

// A tty given by path (here the slave side of a pseudo-terminal the test holds): the
// simulator opens it exclusively in raw mode at the odd rate 76800.
TEST(SimOnDevice, ServesAGivenTty) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave side can be opened only after grantpt() and unlockpt().
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char name[128] = {};
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    Options options;
    options.baud = 76800;
    Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.openDevice(name, error)) << error;
    EXPECT_EQ(sim.linePath(), name);
    // Held: a second user's lock on the tty fails (TIOCEXCL alone does not stop root).
    const int other = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // For an ordinary user the exclusive mode can make the open itself fail, which is also a pass;
    // the lock is tested only when the open got through.
    if (other >= 0) {
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    ASSERT_TRUE(sim.start(error)) << error;
    // The master needs no raw mode of its own: the settings the simulator made on the slave side
    // govern the pair.
    writeBytes(master, handshakeRequest());
    EXPECT_EQ(readBytes(master, 4), handshakeAnswer());
    writeBytes(master, pageWrite(0x2000, pattern(4)));
    EXPECT_EQ(readBytes(master, 5), statusReply(0x2000, 0));
    EXPECT_EQ(flashPage(sim, 0x2000), pattern(4));
    sim.stop();
    ::close(master);
}

TEST(SimLine, OpenFailuresAreReported) {
    Simulator sim;
    std::string error;
    // No line has been opened yet, so start() has nothing to serve.
    EXPECT_FALSE(sim.start(error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(sim.openDevice("/nonexistent/tty", error));
    EXPECT_NE(error.find("/nonexistent/tty"), std::string::npos);
    // This path exists and can be opened, so it reaches the terminal check that the missing path
    // above does not.
    EXPECT_FALSE(sim.openDevice("/dev/null", error));
    EXPECT_NE(error.find("not a terminal"), std::string::npos);
    EXPECT_FALSE(sim.listenTcp(70000, error));
    // The failed attempts above must leave the simulator able to open a line. Once it has one, a
    // second is refused, even of another type.
    ASSERT_TRUE(sim.openPseudoTerminal(error)) << error;
    EXPECT_FALSE(sim.listenTcp(0, error));
}

}  // namespace
}  // namespace teldo::sim
