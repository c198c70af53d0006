// The child-process runner's way of ending when the child leaves a daemon behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tools/process.h"

namespace teldo::reliability {
namespace {

TEST(RunProcess, EndAtExitDoesNotWaitForWhatTheChildLeftHoldingItsOutput) {
    // The background sleep keeps stdout open after the shell has gone.
    const std::vector<std::string> argv{"/bin/sh", "-c", "sleep 60 & echo $!; echo done >&2"};
    ProcessOptions options;
    options.timeoutMs = 5000;
    options.endAtExit = true;
    const ProcessResult ended = runProcess(argv, options);
    EXPECT_TRUE(endedWith(ended, 0)) << describe(ended);
    EXPECT_EQ(ended.err, "done\n");
    ASSERT_FALSE(ended.out.empty());
    kill(std::stoi(ended.out), SIGKILL);

    options.endAtExit = false;  // waits for the output to close: the sleep outlives the limit
    options.timeoutMs = 1000;
    const ProcessResult waited = runProcess(argv, options);
    EXPECT_TRUE(waited.hung);
    if (!waited.out.empty()) kill(std::stoi(waited.out), SIGKILL);
}

}  // namespace
}  // namespace teldo::reliability
