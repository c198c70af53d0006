// teldo-flash's report: the exit status of a gang and the progress line.
#include <gtest/gtest.h>

#include <vector>

#include "tools/flash/options.h"
#include "tools/flash/report.h"

namespace teldo::flash {
namespace {

// Holds exitStatus() and progressLine() to fixed inputs and expected values, without any port or
// target. A lone target's result maps to its own status. In a gang an interruption outranks a
// failure, repeated port errors become kExitFailed, and a gang of nothing but refusals keeps
// kExitRefused.
TEST(FlashReport, ExitStatusOfOneTargetIsItsResultsAndOfAGangTheWorstThatMatters) {
    struct Case {
        std::vector<Result> results;
        int status;
    };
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
        // Sized before the loop because the reports keep pointers into this vector; growing it
        // later would leave them dangling.
        std::vector<TargetOutcome> outcomes(c.results.size());
        std::vector<TargetReport> reports;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            outcomes[i].result = c.results[i];
            reports.push_back({"p", "d", &outcomes[i]});
        }
        EXPECT_EQ(exitStatus(reports), c.status) << c.results.size() << " targets";
    }
}

TEST(FlashReport, ProgressLineShowsPagesPercentRateAndTimeLeftWithinTheWidth) {
    EXPECT_EQ(progressLine("COM1", false, 0, 0, 0, 80), "COM1  waiting for the target");
    // 111 of 444 pages in 4 s: 3552 B/s, 12 s to go.
    EXPECT_EQ(progressLine("COM1", true, 111, 444, 4.0, 200),
              "COM1  [######..................] 111/444 pages  25%  3552 B/s  0:12 left");
    EXPECT_EQ(progressLine("COM1", true, 444, 444, 16.0, 200),
              "COM1  [########################] 444/444 pages 100%  3552 B/s  0:00 left");
    // A width too small for the full line must cut it to exactly that width.
    EXPECT_EQ(progressLine("/dev/ttyUSB0", true, 1, 2, 1.0, 20).size(), 20u);
}

}  // namespace
}  // namespace teldo::flash
