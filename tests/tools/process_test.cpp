// The child-process runner: its way of ending when the child leaves a daemon behind, and
// the streams and environment it hands the child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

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

// Which of the child's streams are terminals, what it was given, and the output as it grew.
TEST(RunProcess, StreamsAndEnvironmentAsAsked) {
    setenv("TELDO_PROCESS_TEST_GONE", "inherited", 1);
    const std::vector<std::string> argv{
        "/bin/sh", "-c",
        "for fd in 0 1 2; do if [ -t $fd ]; then echo tty$fd; fi; done; "
        "echo \"[${TELDO_PROCESS_TEST_GONE-unset}] [$TELDO_PROCESS_TEST_SET]\"; echo err >&2"};
    ProcessOptions options;
    options.env = {"TELDO_PROCESS_TEST_GONE", "TELDO_PROCESS_TEST_SET=given"};
    std::vector<std::string> seen;
    options.watch = [&](const std::string& out, int pid) {
        EXPECT_GT(pid, 0);
        seen.push_back(out);
    };
    const ProcessResult piped = runProcess(argv, options);
    EXPECT_TRUE(endedWith(piped, 0)) << describe(piped);
    EXPECT_EQ(piped.out, "[unset] [given]\n");
    EXPECT_EQ(piped.err, "err\n");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), piped.out);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    options.stdinFd = terminal;
    options.outputOnPty = true;
    const ProcessResult onPty = runProcess(argv, options);
    EXPECT_TRUE(endedWith(onPty, 0)) << describe(onPty);
    // The terminal turns each newline into CR LF; stderr comes on the same terminal.
    EXPECT_EQ(onPty.out, "tty0\r\ntty1\r\ntty2\r\n[unset] [given]\r\nerr\r\n");
    EXPECT_EQ(onPty.err, "");
    close(terminal);
    close(master);
    unsetenv("TELDO_PROCESS_TEST_GONE");
}

}  // namespace
}  // namespace teldo::reliability
