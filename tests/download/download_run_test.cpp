#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "download_harness.h"
#include "image/host_names.h"
#include "link/monotonic_clock.h"
#include "tests/common/pty_peer.h"

namespace teldo {
namespace {

// The hour is padded with a space, not with a zero: "2000.01.05.  9:07:30" matches, while
// "09:07:30" as the time part does not.
const std::regex kDateLine(R"(\d{4}\.\d{2}\.\d{2}\. [ 1-2]\d:\d{2}:\d{2})");

using DownloadRun = DownloadHarness;

// A run with data ends in a date line, so a success gives 5 messages (three range lines, the
// outcome, the date) and a failure 6, with the error message before the outcome. The size check is
// fatal because callers index into the list afterwards. A fatal assertion leaves only this
// function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void expectRunEnded(const std::vector<std::string>& messages, std::size_t count) {
    ASSERT_EQ(messages.size(), count);
    EXPECT_TRUE(std::regex_match(messages.back(), kDateLine)) << messages.back();
}

struct Attempt {
    unsigned address;
    int kind;
    bool operator==(const Attempt&) const = default;
};

std::vector<Attempt> attemptsOf(const RunOutcome& outcome) {
    std::vector<Attempt> attempts;
    for (int i = 0; i < outcome.failedCount; ++i)
        attempts.push_back({outcome.failed[i].address, outcome.failed[i].kind});
    return attempts;
}

std::ostream& operator<<(std::ostream& out, const Attempt& a) {
    return out << std::hex << a.address << std::dec << "/" << a.kind;
}

TEST_F(DownloadRun, FullFileEndsUpInTheFlash) {
    const std::string file = std::string(TELDO_SOURCE_DIR) + "/samples/demo.s19";
    label_.setText(file.c_str());
    std::ofstream(history_, std::ios::binary) << "older record";
    ASSERT_NO_FATAL_FAILURE(connect());
    run(true);  // PrevRead: the run loads the file itself

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[0], "Start address: 2000");
    EXPECT_EQ(view_.messages[1], "End address: 2FFF");
    EXPECT_EQ(view_.messages[2], "Size: 4096 Byte (7%)");
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    ASSERT_EQ(view_.statuses.size(), 33u);
    EXPECT_EQ(view_.statuses[0], "Download 2000");
    EXPECT_EQ(view_.statuses[31], "Download 2F80");
    EXPECT_EQ(view_.statuses[32], "Successful.");
    EXPECT_EQ(view_.progressMaximum, 32);
    EXPECT_EQ(view_.progress, 32);
    EXPECT_EQ(outcome_->result, RunResult::Downloaded);
    EXPECT_EQ(outcome_->pagesSent, 32);
    EXPECT_EQ(outcome_->failedCount, 0);

    std::vector<std::uint8_t> flash = sim_->flash();
    int present = 0;
    for (int a = 0; a < kImageSize; ++a) {
        if (!image_->presentFlags[a]) continue;
        ++present;
        ASSERT_EQ(flash[a], image_->imageData[a]) << "address " << a;
    }
    EXPECT_EQ(present, 4096);
    EXPECT_EQ(pageWrites().size(), 32u);

    std::string text = historyText();
    ASSERT_EQ(text.rfind("older record", 0), 0u);
    std::string record = text.substr(12);
    EXPECT_TRUE(headerMatches(record, "2000-2FFF")) << record;
    EXPECT_EQ(record.substr(record.find("   ") + 3), "Successful.");

    EXPECT_EQ(link_.linkState(), LinkState::Idle);
    EXPECT_FALSE(link_.portHeld());
    EXPECT_TRUE(selector_.enabled);
}

TEST_F(DownloadRun, TwoFailedAttemptsThenSuccessGoesOn) {
    sim::Options options;
    options.faults.push_back({sim::RequestKind::PageWrite, 0x2000, 1, sim::FaultKind::NoReply, 0});
    options.faults.push_back({sim::RequestKind::PageWrite, 0x2000, 2, sim::FaultKind::Status, 3});
    markPages(64, 65, 0x10);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect(options));
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    EXPECT_EQ(view_.status(), std::string("Successful."));
    std::string record = historyText();
    EXPECT_TRUE(headerMatches(record, "2000-20FF")) << record;
    EXPECT_EQ(record.substr(record.find("   ") + 3),
              "Timeout error at page address 2000 on the PC!  "
              "Timeout error at page address 2000 on the PLC!  Successful.");
    EXPECT_EQ(outcome_->result, RunResult::Downloaded);
    EXPECT_EQ(outcome_->pagesSent, 2);
    EXPECT_EQ(attemptsOf(*outcome_), (std::vector<Attempt>{{0x2000, PcTimeout}, {0x2000, PlcTimeout}}));
    EXPECT_STREQ(outcome_->failed[1].message, "Timeout error at page address 2000 on the PLC!");
    std::vector<std::uint8_t> flash = sim_->flash();
    for (int a = 64 * kPageSize; a < 66 * kPageSize; ++a) ASSERT_EQ(flash[a], image_->imageData[a]);
}

TEST_F(DownloadRun, ThreeChecksumErrorsEndTheRun) {
    sim::Options options;
    options.faults.push_back({sim::RequestKind::PageWrite, 0x2080, 0, sim::FaultKind::Status, 1});
    markPages(64, 66, 0x20);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect(options));
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 6));
    EXPECT_EQ(view_.messages[0], "Start address: 2000");
    EXPECT_EQ(view_.messages[1], "End address: 217F");
    EXPECT_EQ(view_.messages[2], "Size: 384 Byte (1%)");
    EXPECT_EQ(view_.messages[3], "Checksumm error at page address 2080 !");
    EXPECT_EQ(view_.messages[4], "The download does not successful!");
    EXPECT_EQ(view_.status(), std::string("Error!"));
    EXPECT_EQ(view_.progress, 1);

    std::string record = historyText();
    EXPECT_TRUE(headerMatches(record, "2000-217F")) << record;
    EXPECT_EQ(record.substr(record.find("   ") + 3),
              "Checksumm error at page address 2080 !  Checksumm error at page address 2080 !  "
              "Checksumm error at page address 2080 !  Error!");
    EXPECT_EQ(outcome_->result, RunResult::Failed);
    EXPECT_EQ(outcome_->pagesSent, 1);
    EXPECT_EQ(attemptsOf(*outcome_), std::vector<Attempt>(3, {0x2080, ChecksumError}));

    std::vector<std::uint16_t> addresses;
    for (const auto& r : pageWrites()) addresses.push_back(r.address);
    EXPECT_EQ(addresses, (std::vector<std::uint16_t>{0x2000, 0x2080, 0x2080, 0x2080}));
    EXPECT_EQ(link_.linkState(), LinkState::Idle);
    EXPECT_FALSE(link_.portHeld());
}

TEST_F(DownloadRun, EveryFailureHasItsMessage) {
    struct Case {
        sim::FaultKind kind;
        std::uint8_t status;
        const char* message;
        int attemptKind;
    };
    const Case cases[] = {
        {sim::FaultKind::Status, 2, "Address error at page address 2000 !", AddressError},
        {sim::FaultKind::WrongAddress, 0, "Diferent answer address ( Send:2000, Rec:2080 )!",
         AnswerAddressMismatch},
        {sim::FaultKind::Status, 7, "Unknown answer 7 at page address 2000 !", 7},
    };
    markPages(64, 64, 0x30);
    label_.setText("f.s19");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        sim::Options options;
        options.faults.push_back({sim::RequestKind::PageWrite, 0x2000, 0, c.kind, c.status});
        ASSERT_NO_FATAL_FAILURE(connect(options));
        std::remove(history_.c_str());
        view_ = RecordingView();
        run();
        ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 6));
        EXPECT_EQ(view_.messages[3], c.message);
        std::string entry = std::string(c.message) + "  ";
        std::string record = historyText();
        EXPECT_EQ(record.substr(record.find("   ") + 3), entry + entry + entry + "Error!");
        EXPECT_EQ(outcome_->result, RunResult::Failed);
        EXPECT_EQ(attemptsOf(*outcome_), std::vector<Attempt>(3, {0x2000, c.attemptKind}));
        EXPECT_STREQ(outcome_->failed[2].message, c.message);
    }
}

// What is sent is every needed page in order, not the displayed range.
TEST_F(DownloadRun, PagesOutsideTheShownRangeAreSentInOrder) {
    // Pages 62, 64 and 511 start at 1F00, 2000 and FF80. The shown range is only 2000 to 207F,
    // because a single page before page 64 gives up the start and page 511 does not count as the
    // end.
    markPages(62, 62, 0x60);
    markPages(64, 64, 0x61);
    markPages(511, 511, 0x62);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect());
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[0], "Start address: 2000");
    EXPECT_EQ(view_.messages[1], "End address: 207F");
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    std::vector<std::uint16_t> addresses;
    for (const auto& r : pageWrites()) addresses.push_back(r.address);
    EXPECT_EQ(addresses, (std::vector<std::uint16_t>{0x1F00, 0x2000, 0xFF80}));
    // Progress counts the three pages to send, not the one page that the shown range spans.
    EXPECT_EQ(view_.progressMaximum, 3);
    EXPECT_EQ(view_.statuses, (std::vector<std::string>{"Download 1F00", "Download 2000",
                                                        "Download FF80", "Successful."}));
}

TEST_F(DownloadRun, NoDataEndsWithoutHistoryRecord) {
    ASSERT_NO_FATAL_FAILURE(connect());
    run();
    EXPECT_EQ(view_.messages, std::vector<std::string>{"There is no data!"});
    EXPECT_EQ(view_.statuses, std::vector<std::string>{"Error!"});
    EXPECT_EQ(outcome_->result, RunResult::NothingToSend);
    EXPECT_EQ(view_.progress, 0);
    EXPECT_FALSE(historyExists());
    EXPECT_TRUE(pageWrites().empty());
    EXPECT_EQ(link_.linkState(), LinkState::Idle);
    EXPECT_FALSE(link_.portHeld());
}

TEST_F(DownloadRun, InfoWriteSendsOnlyPage62) {
    // Marks seven pages as file data, which the InfoWrite mode must ignore in favour of infoFlags.
    markPages(64, 70, 0x40);  // a loaded file stays unsent
    image_->imageData[0x1F00] = 0x12;
    image_->imageData[0x1F01] = 0x34;
    // Two flagged bytes are enough to make the page needed; it is then sent whole, which is why
    // the size reads 128 Byte.
    image_->infoFlags[0x1F00] = image_->infoFlags[0x1F01] = 1;
    mode_ = TransferMode::InfoWrite;
    ASSERT_NO_FATAL_FAILURE(connect());
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[0], "Start address: 1F00");
    EXPECT_EQ(view_.messages[1], "End address: 1F7F");
    EXPECT_EQ(view_.messages[2], "Size: 128 Byte (1%)");
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    ASSERT_EQ(pageWrites().size(), 1u);
    EXPECT_EQ(pageWrites()[0].address, 0x1F00);
    std::vector<std::uint8_t> flash = sim_->flash();
    EXPECT_EQ(flash[0x1F00], 0x12);
    EXPECT_EQ(flash[0x1F01], 0x34);
}

// A reload that finds its file makes the run a file download, whatever mode it began in.
// A run started for an ID write stays one: only a file download reloads its file (the reload
// used to find the file, set FileDownload and send the file instead of page 62).
TEST_F(DownloadRun, AnInfoWriteDoesNotReloadARealFile) {
    const std::string file = dir_ + "/app.s19";
    std::ofstream(file, std::ios::binary) << "S10520002010AA\nS9\n";
    label_.setText(file.c_str());
    image_->imageData[0x1F00] = 0x12;
    image_->infoFlags[0x1F00] = 1;
    mode_ = TransferMode::InfoWrite;
    ASSERT_NO_FATAL_FAILURE(connect());
    run(true);

    EXPECT_EQ(mode_.load(), TransferMode::InfoWrite);
    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[0], "Start address: 1F00");
    ASSERT_EQ(pageWrites().size(), 1u);
    EXPECT_EQ(pageWrites()[0].address, 0x1F00);
}

TEST_F(DownloadRun, InfoReadShowsTheInformationBlock) {
    sim::Options options;
    options.infoId = 0x41;
    mode_ = TransferMode::InfoRead;  // before Start: the reader picks its reply mode then
    ASSERT_NO_FATAL_FAILURE(connect(options));
    // The upper half without a zero byte: all 128 characters are shown.
    std::vector<std::uint8_t> flash = sim_->flash();
    std::fill(flash.begin() + 0x1F80, flash.begin() + 0x2000, 'x');
    sim_->setFlash(flash);
    label_.setText("HW info");
    run();

    EXPECT_EQ(view_.commentClears, 1);
    EXPECT_EQ(view_.comment, (std::vector<std::string>{"AA", std::string(128, 'x')}));
    // The blocks' bytes as they came, the ID and the zero behind it included.
    EXPECT_EQ(outcome_->result, RunResult::InfoRead);
    ASSERT_EQ(outcome_->blocksRead, 2);
    EXPECT_TRUE(std::equal(flash.begin() + 0x1F00, flash.begin() + 0x2000, &outcome_->info[0][0]));
    EXPECT_EQ(outcome_->info[0][0], 0x41);
    EXPECT_EQ(outcome_->info[0][2], 0);
    EXPECT_EQ(mode_.load(), TransferMode::FileDownload);
    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[0], "Start address: 1000");
    EXPECT_EQ(view_.messages[1], "End address: FFFF");
    EXPECT_EQ(view_.messages[2], "Size: 61440 Byte (108%)");
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    EXPECT_EQ(view_.status(), std::string("Successful."));
    std::string record = historyText();
    EXPECT_TRUE(headerMatches(record, "1000-FFFF")) << record;
    EXPECT_EQ(record.substr(record.find("   ") + 3), "Successful.");
    int blockReads = 0;
    for (const auto& r : sim_->requests()) blockReads += r.kind == sim::RequestKind::BlockRead;
    EXPECT_EQ(blockReads, 2);
}

TEST_F(DownloadRun, InfoReadWithoutReplyFails) {
    sim::Options options;
    options.faults.push_back({sim::RequestKind::BlockRead, 0x1F00, 0, sim::FaultKind::NoReply, 0});
    mode_ = TransferMode::InfoRead;
    ASSERT_NO_FATAL_FAILURE(connect(options));
    view_.comment = {"earlier"};
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 6));
    EXPECT_EQ(view_.messages[3], "Timeout error at block address 1F00 on the PC!");
    EXPECT_EQ(view_.messages[4], "The download does not successful!");
    EXPECT_EQ(view_.status(), std::string("Error!"));
    // The earlier read's text does not stay beside "Error!".
    EXPECT_TRUE(view_.comment.empty());
    EXPECT_EQ(view_.commentClears, 1);
    EXPECT_EQ(mode_.load(), TransferMode::FileDownload);
    std::string record = historyText();
    EXPECT_EQ(record.substr(record.find("   ") + 3),
              "Timeout error at block address 1F00 on the PC!  Error!");
    EXPECT_EQ(outcome_->result, RunResult::Failed);
    EXPECT_EQ(outcome_->blocksRead, 0);
    EXPECT_EQ(attemptsOf(*outcome_), (std::vector<Attempt>{{0x1F00, PcTimeout}}));
    EXPECT_EQ(link_.linkState(), LinkState::Idle);
}

// A frame that never left: every attempt is refused at once and named as such.
TEST_F(DownloadRun, UnsentFrameMakesAttemptsBusy) {
    std::uint8_t* tx = link_.txFrame();
    buildBlockRead(tx, kInfoBlockLow);
    link_.postFrame(kBlockReadLength);  // no reader runs, so it stays pending
    markPages(64, 64, 0x50);
    DownloadContext ctx{link_, imageContext_, view_, mode_, false, history_.c_str()};
    EXPECT_EQ(KuldElALapot(ctx, 64).result, Busy);
    EXPECT_EQ(tx[2], 0x1F);  // the slot was not touched
    EXPECT_EQ(tx[4], 0x1F);

    run();
    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 6));
    const std::string message = "The previous frame is not sent yet at page address 2000 !";
    EXPECT_EQ(view_.messages[3], message);
    std::string record = historyText();
    EXPECT_EQ(record.substr(record.find("   ") + 3),
              message + "  " + message + "  " + message + "  Error!");
}

// Takes at least 15 seconds by design. The lower limit catches a wait that is cut short, and the
// three page writes show that the frame is sent again after each timeout.
TEST_F(DownloadRun, ThreeUnansweredAttemptsEachWaitTheirFullLimit) {
    sim::Options options;
    options.faults.push_back({sim::RequestKind::PageWrite, 0x2000, 0, sim::FaultKind::NoReply, 0});
    markPages(64, 64, 0x70);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect(options));
    const double start = monotonicSeconds();
    run();
    const double took = monotonicSeconds() - start;
    EXPECT_GE(took, 15.0);  // 3 x 500 x 10 ms, never less
    EXPECT_LT(took, 45.0);  // only so a wait that never ends shows up
    const std::string entry = "Timeout error at page address 2000 on the PC!  ";
    std::string record = historyText();
    EXPECT_EQ(record.substr(record.find("   ") + 3), entry + entry + entry + "Error!");
    EXPECT_EQ(pageWrites().size(), 3u);
}

// The late reply to the first attempt comes right behind the retry's frame, and the retry's
// own reply right behind it: the retry takes the late one, and the next page does not take
// the retry's.
TEST_F(DownloadRun, LateReplyIsTakenByTheRetry) {
    sim::Options options;
    // Only the first attempt at page 64 gets its answer late, so exactly one timeout may appear in
    // the record.
    options.faults.push_back({sim::RequestKind::PageWrite, 0x2000, 1, sim::FaultKind::LateReply, 0});
    markPages(64, 65, 0x71);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect(options));
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    std::string record = historyText();
    EXPECT_EQ(record.substr(record.find("   ") + 3),
              "Timeout error at page address 2000 on the PC!  Successful.");
    std::vector<std::uint16_t> addresses;
    for (const auto& r : pageWrites()) addresses.push_back(r.address);
    // Page 65 is sent once. Had it taken the retry's reply, which names 2000, that attempt would
    // have failed on the address and 2080 would appear again.
    EXPECT_EQ(addresses, (std::vector<std::uint16_t>{0x2000, 0x2000, 0x2080}));
}

// A stop request after the first page: the next attempt is not made, and the run says so.
TEST_F(DownloadRun, StopRequestEndsTheRunAsInterrupted) {
    class StoppingView final : public RecordingView {
    public:
        void stepProgress() override {
            RecordingView::stepProgress();
            stop = true;
        }
        bool stopRequested() const override { return stop; }
        bool stop = false;
    };
    markPages(64, 66, 0x72);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect());
    StoppingView view;
    DownloadContext ctx{link_, imageContext_, view, mode_, false, history_.c_str()};
    Letoltes(ctx, *outcome_);

    EXPECT_EQ(outcome_->result, RunResult::Interrupted);
    EXPECT_EQ(outcome_->pagesSent, 1);
    ASSERT_EQ(outcome_->failedCount, 1);
    EXPECT_TRUE(outcome_->failed[0].interrupted);
    EXPECT_EQ(outcome_->failed[0].address, 0x2080u);
    EXPECT_STREQ(outcome_->failed[0].message, "Interrupted at page address 2080 !");
    EXPECT_EQ(view.statuses.back(), "Error!");
    EXPECT_EQ(pageWrites().size(), 1u);
}

// The device goes away under the run: it fails as any run whose replies stop, and the
// outcome tells why.
TEST_F(DownloadRun, VanishedDeviceEndsTheRunAsPortLost) {
    sim::Options options;
    options.faults.push_back({sim::RequestKind::PageWrite, 0x2080, 1, sim::FaultKind::Vanish, 0});
    markPages(64, 66, 0x73);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect(options));
    run();

    EXPECT_EQ(outcome_->result, RunResult::PortLost);
    EXPECT_EQ(outcome_->pagesSent, 1);
    EXPECT_EQ(attemptsOf(*outcome_), std::vector<Attempt>(3, {0x2080, PcTimeout}));
    EXPECT_EQ(view_.status(), std::string("Error!"));
    std::string record = historyText();
    EXPECT_EQ(record.substr(record.size() - 6), "Error!");
    EXPECT_FALSE(reporter_.errors.empty());  // the failed read was shown
    reporter_.errors.clear();
}

// Replies in their time, in both read modes of the link (the desktop program's, and the
// prompt reads teldo-flash uses). At 19200 a page frame takes 69 ms on the wire, so even a
// forged reply that a busy machine sends late still comes while the frame goes out:
// - a hostile target answers page 2080 0 to 20 ms after its good reply for 2000, while
//   the frame for 2080 is still going out, and then ignores that frame: the forged answer
//   is no answer, 2080 times out and goes again;
// - a late reply (after the PC's 5 s) is taken by the retry, and the retry's own reply,
//   right behind it, by nothing: 2100 and every page after it go once, and two checksum
//   errors at 2400 do not add a third.
struct TimelyCase {
    bool promptReads;
    int extraMs;  // -1: the late reply instead
};

void PrintTo(const TimelyCase& c, std::ostream* os) {
    *os << (c.promptReads ? "prompt reads, " : "desktop reads, ");
    if (c.extraMs < 0) *os << "late reply";
    else *os << "extra reply after " << c.extraMs << " ms";
}

class TimelyReplies : public DownloadHarness, public ::testing::WithParamInterface<TimelyCase> {};

TEST_P(TimelyReplies, OnlyRepliesThatCanHaveHeardTheFrameCount) {
    const TimelyCase c = GetParam();
    sim::Options options;
    std::vector<std::uint16_t> expected;
    std::string failures;
    if (c.extraMs >= 0) {
        options.faults.push_back({sim::RequestKind::PageWrite, 0x2000, 1, sim::FaultKind::ExtraReply, 0, c.extraMs});
        markPages(64, 66, 0x33);
        expected = {0x2000, 0x2080, 0x2080, 0x2100};
        failures = "Timeout error at page address 2080 on the PC!  ";
    } else {
        options.faults.push_back({sim::RequestKind::PageWrite, 0x2080, 1, sim::FaultKind::LateReply, 0});
        for (int attempt : {1, 2})
            options.faults.push_back({sim::RequestKind::PageWrite, 0x2400, attempt, sim::FaultKind::Status, 1});
        markPages(64, 72, 0x44);
        for (int page = 64; page <= 72; ++page) {
            expected.push_back(static_cast<std::uint16_t>(page * kPageSize));
            if (page == 65) expected.push_back(0x2080);
            if (page == 72) expected.insert(expected.end(), {0x2400, 0x2400});
        }
        failures = "Timeout error at page address 2080 on the PC!  "
                   "Checksumm error at page address 2400 !  Checksumm error at page address 2400 !  ";
    }
    label_.setText("/fw/app.s19");
    link_.setPromptReads(c.promptReads);
    ASSERT_NO_FATAL_FAILURE(connect(options, 19200));
    run();

    ASSERT_NO_FATAL_FAILURE(expectRunEnded(view_.messages, 5));
    EXPECT_EQ(view_.messages[3], "The download is successful.");
    const std::string record = historyText();
    EXPECT_EQ(record.substr(record.find("   ") + 3), failures + "Successful.");
    std::vector<std::uint16_t> addresses;
    for (const auto& r : pageWrites()) addresses.push_back(r.address);
    EXPECT_EQ(addresses, expected);
    const std::vector<std::uint8_t> flash = sim_->flash();
    for (int a = 64 * kPageSize; a < (expected.back() + kPageSize); ++a)
        ASSERT_EQ(flash[static_cast<std::size_t>(a)], image_->imageData[a]) << std::hex << a;
}

INSTANTIATE_TEST_SUITE_P(BothReadModes, TimelyReplies,
                         ::testing::Values(TimelyCase{false, 0}, TimelyCase{false, 3}, TimelyCase{false, 10},
                                           TimelyCase{false, 20}, TimelyCase{false, -1}, TimelyCase{true, 0},
                                           TimelyCase{true, 3}, TimelyCase{true, 10}, TimelyCase{true, 20},
                                           TimelyCase{true, -1}));

// A file the program places by itself, in a folder that others can write to (a group
// folder, mode 2775): another member's symlink in its place is not followed, and only a
// regular file is opened; in a folder of the user's own, as in a file the user names, a
// symlink is followed as before. Nothing blocks on a FIFO.
TEST(OwnFiles, PlantedSymlinksAndNonRegularFilesAreRefused) {
    test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string victim = dir.write("victim", "root's own\n");
    struct Case {
        const char* name;
        mode_t folderMode;
        bool symlinkToVictim;  // else a FIFO in the file's place
        const char* mode;
        const char* refusal;  // nullptr: opened
    };
    const Case cases[] = {
        {"group folder, symlink, append", 02775, true, "ab", "is a symbolic link in a folder others can write to"},
        {"group folder, symlink, write", 02775, true, "wb", "is a symbolic link in a folder others can write to"},
        {"shared folder, symlink, read", 01777, true, "r", "is a symbolic link in a folder others can write to"},
        {"own folder, symlink", 0755, true, "ab", nullptr},
        {"own folder, FIFO", 0755, false, "ab", "is not a regular file"},
        {"group folder, FIFO", 02775, false, "r", "is not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.path("f" + std::to_string(n++));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        const std::string file = folder + "/TELDO.his";
        ASSERT_EQ(c.symlinkToVictim ? symlink(victim.c_str(), file.c_str()) : mkfifo(file.c_str(), 0666), 0);
        const char* refusal = "";
        std::FILE* opened = openOwnFile(file.c_str(), c.mode, refusal);
        if (c.refusal == nullptr) {
            ASSERT_NE(opened, nullptr);
            std::fclose(opened);
        } else {
            EXPECT_EQ(opened, nullptr);
            if (opened != nullptr) std::fclose(opened);
            EXPECT_STREQ(refusal, c.refusal);
        }
        EXPECT_EQ(fileText(victim), "root's own\n");  // never truncated, never appended to
    }
}

// The run's history beside the program, in a group folder with a planted symlink: the run
// goes on without a record and says so in one line; the file the symlink names is untouched.
TEST_F(DownloadRun, PlantedHistorySymlinkIsRefusedInOneLine) {
    const std::string folder = dir_ + "/group";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
    const std::string victim = folder_.write("victim", "keep\n");
    history_ = folder + "/TELDO.his";
    ASSERT_EQ(symlink(victim.c_str(), history_.c_str()), 0);
    markPages(64, 64, 0x21);
    label_.setText("/fw/app.s19");
    ASSERT_NO_FATAL_FAILURE(connect());
    run();
    EXPECT_EQ(std::count(view_.messages.begin(), view_.messages.end(),
                         history_ + " is not opened: it is a symbolic link in a folder others can write to"),
              1);
    EXPECT_EQ(view_.status(), std::string("Successful."));
    EXPECT_EQ(fileText(victim), "keep\n");
}

// Replies shaped byte for byte by a scripted target.
TEST(RunExchange, ReplyEdgesFromAScriptedTarget) {
    constexpr int kCom = 12;
    test::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.mapTo(kCom);
    std::atomic<TransferMode> mode{TransferMode::FileDownload};
    TransferModeReplies replies{mode};
    SerialLink link{replies};
    RecordingReporter reporter;
    link.setErrorReporter(&reporter);
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, kTestBaud));
    link.StartReader();
    link.setLinkState(LinkState::AwaitingTarget);
    link.handshakeTick();
    ASSERT_EQ(peer.receive(kHandshakeLength).size(), static_cast<std::size_t>(kHandshakeLength));
    ASSERT_TRUE(peer.send(test::bytesOf({0xB4, 0xB4, 0xB4, 0xB4})));
    ASSERT_TRUE(test::eventually([&] { return link.linkState() == LinkState::Connected; }));

    const auto image = std::make_unique<FirmwareImage>();
    ClearTable(*image);
    RecordingText label;
    ImageContext imageContext{*image, label, label};
    RecordingView view;
    DownloadContext ctx{link, imageContext, view, mode, false, nullptr};
    std::thread target([&peer] {
        // Each answer leaves once its frame has crossed the line (11.5 ms at 115200), late
        // enough that its bytes, written at once, could have crossed it too.
        const auto frame = [&peer] {
            const bool whole = peer.receive(kPageWriteLength).size() == kPageWriteLength;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return whole;
        };
        // Page 64: the reply in two parts, 12 ms apart, longer than a read waits for a byte.
        if (!frame()) return;
        peer.send(test::bytesOf({0xAA, 0x55}));
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        peer.send(test::bytesOf({0x20, 0x00, 0x00}));
        // Page 65: its reply, and at once one more naming page 64.
        if (!frame()) return;
        peer.send(test::bytesOf({0xAA, 0x55, 0x20, 0x80, 0x00, 0xAA, 0x55, 0x20, 0x00, 0x00}));
        // Page 66: a checksum error.
        if (!frame()) return;
        peer.send(test::bytesOf({0xAA, 0x55, 0x21, 0x00, 0x01}));
    });
    EXPECT_EQ(KuldElALapot(ctx, 64).result, Ok);
    const PageExchange second = KuldElALapot(ctx, 65);
    EXPECT_EQ(second.result, Ok);
    EXPECT_EQ(second.replyAddress, 0x2080);
    EXPECT_EQ(KuldElALapot(ctx, 66).result, ChecksumError);  // not the stray reply for page 64
    target.join();
    link.StopReader();
    EXPECT_TRUE(reporter.errors.empty());
}

// Runs at once in one process, each over its own link and target, all reading one image.
// Every page's first attempt fails, with a status of its own per target, so each run
// formats a message per page while the other does the same: a buffer, a slot or a mode
// shared between runs shows up as a wrong history record (and under TSan as a race).
TEST(ConcurrentRuns, TwoRunsOverOneImageKeepTheirOwnMessages) {
    constexpr int kFirstPage = 64;
    constexpr int kLastPage = 95;
    struct Target {
        int status;
        const char* message;
        std::unique_ptr<sim::Simulator> sim;
        std::atomic<TransferMode> mode{TransferMode::FileDownload};
        TransferModeReplies replies{mode};
        SerialLink link{replies};
        RecordingReporter reporter;
        RecordingText label;
        RecordingView view;
        std::string history;
    };
    const auto image = std::make_unique<FirmwareImage>();
    ClearTable(*image);
    std::memset(image->infoFlags, 0, sizeof image->infoFlags);
    for (int a = kFirstPage * kPageSize; a < (kLastPage + 1) * kPageSize; ++a) {
        image->imageData[a] = static_cast<std::uint8_t>(a * 7);
        image->presentFlags[a] = 1;
    }
    const test::TempDir folder;
    ASSERT_FALSE(folder.path().empty());

    Target targets[2];
    targets[0].status = ChecksumError;
    targets[0].message = "Checksumm error at page address %04X !  ";
    targets[1].status = AddressError;
    targets[1].message = "Address error at page address %04X !  ";
    for (int i = 0; i < 2; ++i) {
        Target& t = targets[i];
        sim::Options options;
        options.baud = kTestBaud;
        options.faults.push_back({sim::RequestKind::PageWrite, -1, 1, sim::FaultKind::Status,
                                  static_cast<std::uint8_t>(t.status)});
        t.sim = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(t.sim->openPseudoTerminal(error) && t.sim->start(error)) << error;
        const std::string com = "TELDO_COM" + std::to_string(i + 1);
        setenv(com.c_str(), t.sim->linePath().c_str(), 1);
        t.link.setErrorReporter(&t.reporter);
        t.label.setText(("run" + std::to_string(i) + ".s19").c_str());
        t.history = folder.path("run" + std::to_string(i) + ".his");
        ASSERT_TRUE(connectLink(t.link, i + 1));
    }

    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = std::thread([&t = targets[i], &image] {
            ImageContext imageContext{*image, t.label, t.label};
            DownloadContext ctx{t.link, imageContext, t.view, t.mode, false, t.history.c_str()};
            const auto outcome = std::make_unique<RunOutcome>();
            Letoltes(ctx, *outcome);
        });
    }
    for (std::thread& run : runs) run.join();

    const std::vector<std::uint8_t> shared(image->imageData, image->imageData + kImageSize);
    for (Target& t : targets) {
        SCOPED_TRACE(t.message);
        EXPECT_TRUE(t.reporter.errors.empty());
        ASSERT_EQ(t.view.statuses.back(), "Successful.");
        EXPECT_EQ(t.view.progress, kLastPage - kFirstPage + 1);
        std::string expected;
        char entry[64];
        for (int page = kFirstPage; page <= kLastPage; ++page) {
            std::snprintf(entry, sizeof entry, t.message, page * kPageSize);
            expected += entry;
        }
        const std::string record = fileText(t.history);
        ASSERT_NE(record.find("   "), std::string::npos) << record;
        EXPECT_EQ(record.substr(record.find("   ") + 3), expected + "Successful.");
        const std::vector<std::uint8_t> flash = t.sim->flash();
        for (int a = kFirstPage * kPageSize; a < (kLastPage + 1) * kPageSize; ++a)
            ASSERT_EQ(flash[a], shared[a]) << "address " << a;
        EXPECT_FALSE(t.link.portHeld());
        t.sim->stop();
    }
}

}  // namespace
}  // namespace teldo
