// teldo-flash's report: the exit status of a gang and the progress line.
#include <gtest/gtest.h>

#include <vector>

#include "tools/flash/options.h"
#include "tools/flash/report.h"

namespace teldo::flash {
namespace {

// Checks how results and progress become an exit status and lines of text. Outcomes go through
// exitStatus, while progressLine and summaryLine turn ProgressView values, mostly built by
// sending(), into text for a given width. Exact texts are compared at width 200, where nothing has
// to be dropped; narrow widths are checked for length and, for a single target, for the parts that
// must survive.
TEST(FlashReport, ExitStatusOfOneTargetIsItsResultsAndOfAGangTheWorstThatMatters) {
    struct Case {
        std::vector<Result> results;
        int status;
    };
    // A single target keeps its own status. In a gang, an interruption outranks a failure, and
    // refusal is reported when all were refused, but two port errors, or one missing target beside
    // a success, give the general failure status.
    const Case cases[] = {
        {{Result::Ok}, kExitOk},
        {{Result::Failed}, kExitFailed},
        {{Result::Refused}, kExitRefused},
        {{Result::PortError}, kExitPortError},
        {{Result::NoTarget}, kExitNoTarget},
        {{Result::Interrupted}, kExitInterrupted},
        {{Result::Ok, Result::Ok, Result::Ok}, kExitOk},
        {{Result::Ok, Result::NoTarget}, kExitFailed},
        {{Result::PortError, Result::PortError}, kExitFailed},
        {{Result::Ok, Result::Interrupted, Result::Failed}, kExitInterrupted},
        {{Result::Refused, Result::Refused}, kExitRefused},
    };
    for (const Case& c : cases) {
        // Sized in full before the loop because each report keeps a pointer to its outcome;
        // growing the vector later could move them.
        std::vector<TargetOutcome> outcomes(c.results.size());
        std::vector<TargetReport> reports;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            outcomes[i].result = c.results[i];
            reports.push_back({"p", "d", &outcomes[i]});
        }
        EXPECT_EQ(exitStatus(reports), c.status) << c.results.size() << " targets";
    }
}

// result and interrupted keep their defaults here; tests that need other values set them
// afterwards.
ProgressView sending(const std::string& name, int done, int total, double seconds) {
    ProgressView view;
    view.name = name;
    view.phase = Phase::Sending;
    view.done = done;
    view.total = total;
    view.secondsSending = seconds;
    return view;
}

TEST(FlashReport, ProgressLineShowsPagesPercentRateAndTimeLeftWithinTheWidth) {
    ProgressView waiting;
    waiting.name = "COM1";
    waiting.phase = Phase::Waiting;
    EXPECT_EQ(progressLine(waiting, 80), "COM1  waiting for the target");
    // 111 of 444 pages in 4 s: 3552 B/s, 12 s to go.
    EXPECT_EQ(progressLine(sending("COM1", 111, 444, 4.0), 200),
              "COM1  [######..................] 111/444 pages  25%  3552 B/s  0:12 left");
    // 444 pages in 16 s is the same 27.75 pages a second as above, and at 128 bytes a page that is
    // again 3552 B/s.
    EXPECT_EQ(progressLine(sending("COM1", 444, 444, 16.0), 200),
              "COM1  [########################] 444/444 pages 100%  3552 B/s  0:00 left");
    // Narrower terminals lose the rate, then the bar, never the name, pages, percent or
    // time left.
    for (int width : {80, 60, 45, 30, 26}) {
        SCOPED_TRACE(width);
        // The four parts looked for take 22 characters together, so width 26 leaves four for
        // separators and no room for the word "pages". That is why the bare numbers are searched
        // for.
        const std::string line = progressLine(sending("ttyUSB10", 111, 444, 4.0), width);
        EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << line;
        for (const char* part : {"ttyUSB10", "111/444", "25%", "0:12"})
            EXPECT_NE(line.find(part), std::string::npos) << line;
    }
}

TEST(FlashReport, ProgressLineSaysHowARunEnded) {
    struct Case {
        Phase phase;
        Result result;
        bool interrupted;
        int done;
        int total;
        const char* says;
    };
    // With one second of sending, the rate is pages times 128: 8 pages give 1024 B/s. Percent and
    // bar round down, so 1 of 32 shows 3% and, at 0.75 of a cell, an empty bar. A total of 0
    // leaves out bar, pages and rate. In the first row the port is still being opened, so its
    // Failed result isn't shown.
    const Case cases[] = {
        {Phase::Opening, Result::Failed, false, 0, 0, "pts/3  opening the port"},
        {Phase::Ended, Result::PortError, false, 0, 0, "pts/3  port error"},  // never "waiting"
        {Phase::Waiting, Result::Failed, true, 0, 0, "pts/3  interrupted"},
        {Phase::Ended, Result::NoTarget, false, 0, 0, "pts/3  no-target"},
        {Phase::Sending, Result::Failed, true, 8, 32, "pts/3  [######..................] 8/32 pages  25%  1024 B/s  interrupted"},
        {Phase::Ended, Result::Ok, false, 32, 32, "pts/3  [########################] 32/32 pages 100%  4096 B/s  done"},
        {Phase::Ended, Result::Failed, false, 1, 32, "pts/3  [........................] 1/32 pages   3%  128 B/s  failed"},
    };
    for (const Case& c : cases) {
        ProgressView view = sending("pts/3", c.done, c.total, 1.0);
        view.phase = c.phase;
        view.result = c.result;
        view.interrupted = c.interrupted;
        if (c.phase == Phase::Waiting) view.total = 0;
        EXPECT_EQ(progressLine(view, 200), c.says);
    }
}

TEST(FlashReport, ShortPortNames) {
    // A COM name is kept, in capitals, in preference to the device path behind it.
    EXPECT_EQ(shortPortName("com3", "/dev/ttyUSB0"), "COM3");
    EXPECT_EQ(shortPortName("/dev/serial/by-id/usb-FTDI_A1-if00-port0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"),
              "usb-FTDI_A1-if00-port0");
    // A pseudo-terminal keeps its directory, unlike the by-id path above, which is cut to its last
    // part.
    EXPECT_EQ(shortPortName("/dev/pts/12", "/dev/pts/12"), "pts/12");
}

TEST(FlashReport, SummaryLineCountsTheGangWithinTheWidth) {
    std::vector<ProgressView> gang;
    for (int i = 0; i < 6; ++i) gang.push_back(sending("t" + std::to_string(i), 8, 32, 1.0));
    gang[0].phase = Phase::Waiting;
    gang[1].phase = Phase::Ended;
    gang[1].result = Result::Ok;
    gang[1].done = 32;
    // Pages are summed over all six targets, the waiting one included: 8 + 32 + 4 * 8 = 72 of 6 *
    // 32 = 192, which is 37.5% and shown as 37%. Each sender has 24 pages left at 8 a second, so 3
    // s.
    EXPECT_EQ(summaryLine(gang, 200), "6 targets: 1 waiting, 4 sending, 1 done, 0 not  72/192 pages  37%  0:03 left");
    EXPECT_LE(summaryLine(gang, 40).size(), 40u);
}

}  // namespace
}  // namespace teldo::flash
