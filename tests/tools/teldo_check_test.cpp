// Golden tests: teldo-check run on small files; stdout and exit status compared exactly.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "teldo_version.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/golden_cases.h"

namespace {

namespace fs = std::filesystem;

// The path of the tool and both sample folders are compiled in through macros, so the tests run
// from any working directory. The tool path goes into the shell command unquoted, unlike the file
// names, so it has to be free of spaces and shell characters.
const std::string kTool = TELDO_CHECK;
const fs::path kGolden = TELDO_GOLDEN_DIR;
const fs::path kSamples = TELDO_SAMPLES_DIR;

struct Result {
    std::string out;
    // Stays -1 when the pipe cannot be opened, and is set to -1 when the tool dies from a signal,
    // so neither can pass for a real exit status.
    int status = -1;
};

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'. Empty text becomes '', which still reaches the
// tool as one empty argument.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

enum class Stream { Out, Err };

// Runs `args` (already quoted) through the shell and reads one of its streams; the other
// is dropped.
Result run(const std::string& args, const std::string& workDir = "", Stream stream = Stream::Out) {
    // The shell applies redirections from left to right. For Err, stderr is first pointed at the
    // pipe and only then is stdout dropped; in the opposite order both would end in /dev/null.
    std::string command = kTool + " " + args + (stream == Stream::Out ? " 2>/dev/null" : " 2>&1 >/dev/null");
    if (!workDir.empty()) command = "cd " + quote(workDir) + " && " + command;
    Result result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buf;
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.out.append(buf.data(), n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// The file name is passed along because the expected output depends on the path the tool was
// given, as the path tests below show.
std::string expected(const std::string& name, const std::string& file) {
    return teldo::test::goldenOutput((kGolden / (name + ".out")).string(), file);
}

using teldo::test::GoldenCase;

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputAndStatus) {
    const std::string file = (kGolden / GetParam().file()).string();
    const Result r = run(quote(file));
    EXPECT_EQ(r.out, expected(GetParam().name, file));
    EXPECT_EQ(r.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Golden, testing::ValuesIn(teldo::test::kGoldenCases),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// The percentage is relative to the full range: 2000-FDFF is 56832 bytes, and 4096 of those is
// about 7.2%, printed as 7%.
TEST(Samples, DemoAndFullAreAccepted) {
    Result r = run(quote((kSamples / "demo.s19").string()));
    EXPECT_EQ(r.out, "Start address: 2000\nEnd address: 2FFF\nSize: 4096 Byte (7%)\n");
    EXPECT_EQ(r.status, 0);
    r = run(quote((kSamples / "full.s19").string()));
    EXPECT_EQ(r.out, "Start address: 2000\nEnd address: FDFF\nSize: 56832 Byte (100%)\n");
    EXPECT_EQ(r.status, 0);
}

// Joining paths with / keeps the "./" part, so the expected text holds the folder, then "/./",
// then the name. A tool that normalised the path would print a shorter one and fail here.
TEST(Paths, RelativeNameMadeAbsoluteWithoutNormalising) {
    const Result r = run("./no_start_vector.s19", kGolden.string());
    EXPECT_EQ(r.out, expected("no_start_vector", (kGolden / "./no_start_vector.s19").string()));
    EXPECT_EQ(r.status, 1);
}

TEST(Paths, SymlinkIsNotResolved) {
    const fs::path link = fs::path(testing::TempDir()) / ("teldo-check-link-" + std::to_string(getpid()) + ".s19");
    // A link left behind by an earlier run with the same process id would make create_symlink
    // throw. Removing a link leaves the golden file it points to untouched.
    fs::remove(link);
    fs::create_symlink(kGolden / "no_start_vector.s19", link);
    const Result r = run(quote(link.string()));
    fs::remove(link);
    EXPECT_EQ(r.out, expected("no_start_vector", link.string()));
    EXPECT_EQ(r.status, 1);
}

TEST(Paths, UnopenableFileSaysSo) {
    const std::string missing = (kGolden / "no such file.s19").string();
    // Three ways to fail at opening: a missing name with spaces, a folder, and an empty name. Each
    // has to be echoed exactly as given.
    for (const std::string& name : {missing, kGolden.string(), std::string()}) {
        const Result r = run(quote(name));
        EXPECT_EQ(r.out, "File open error: " + name + "\n") << name;
        EXPECT_EQ(r.status, 1) << name;
    }
}

TEST(Usage, WrongArgumentCountIsStatusTwoAndSilentOnStdout) {
    // These strings are passed unquoted so that the shell splits them into separate arguments; the
    // empty one means no argument at all.
    for (const std::string args : {"", "a.s19 b.s19", "--help x", "--version x", "--", "-- a.s19 b.s19"}) {
        const Result r = run(args);
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.status, 2) << args;
    }
}

TEST(Usage, HelpNamesExitStatuses) {
    const Result r = run("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: teldo-check FILE\n", 0), 0u);
    for (const char* line : {"  0  the file is accepted", "  1  the file is rejected", "  2  usage error"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
}

TEST(Usage, VersionIsTheProjectVersion) {
    const Result r = run("--version");
    EXPECT_EQ(r.out, std::string("teldo-check ") + teldo::kVersion + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Usage, UnknownOptionIsStatusTwoWithOneLineNamingIt) {
    for (const std::string option : {"-h", "--bogus", "-x.s19", "--version=1"}) {
        // Stdout is checked with a valid file after the option, which shows that the bad option
        // stops the run before the file is reported on.
        const Result out = run(option + " " + quote((kSamples / "demo.s19").string()));
        EXPECT_EQ(out.out, "") << option;
        const Result err = run(option, "", Stream::Err);
        EXPECT_EQ(err.status, 2) << option;
        EXPECT_EQ(err.out, "teldo-check: unknown option '" + option + "' (see teldo-check --help)\n");
    }
}

TEST(Usage, DoubleDashLetsAFileNameBeginWithADash) {
    teldo::test::TempDir dir;
    // The tool is started inside the folder, so the bare name really begins with a dash; an
    // absolute path would begin with a slash and test nothing.
    fs::copy_file(kSamples / "demo.s19", dir.path("-demo.s19"));
    const Result r = run("-- -demo.s19", dir.path());
    EXPECT_EQ(r.out, "Start address: 2000\nEnd address: 2FFF\nSize: 4096 Byte (7%)\n");
    EXPECT_EQ(r.status, 0);
    // A lone "-" is a name, not an option.
    EXPECT_EQ(run("-", dir.path()).out, "File open error: " + dir.path("-") + "\n");
}

}  // namespace
