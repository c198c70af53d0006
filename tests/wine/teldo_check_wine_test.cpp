// The harness's own safety rule, and teldo-check.exe under Wine: it prints what the Linux teldo-check prints for the golden
// files, with the file's Windows name and Windows line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/golden_cases.h"
#include "tests/wine/wine_prefix.h"

namespace teldo::test {
namespace {

const std::string kBin = TELDO_WINDOWS_BIN;
const std::string kGolden = TELDO_GOLDEN_DIR;

// One prefix for the whole process: making it is the slow part.
WinePrefix* prefix = nullptr;

class PrefixEnvironment : public ::testing::Environment {
public:
    void SetUp() override { prefix = new WinePrefix; }
    void TearDown() override {
        delete prefix;
        prefix = nullptr;
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PrefixEnvironment);

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(prefix, nullptr);
        ASSERT_TRUE(prefix->ok()) << prefix->error();
    }
};

TEST_F(WineTest, TeldoCheckMatchesTheGoldenFiles) {
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        const std::string file = kGolden + "/" + c.file();
        const ProcessResult r = prefix->run(kBin + "/teldo-check.exe", {file});
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, c.status);
        // Windows line ends throughout, and nothing else differs but the path's form.
        EXPECT_TRUE(onlyWindowsLineEnds(r.out));
        EXPECT_EQ(unixLineEnds(r.out), goldenOutput(kGolden + "/" + c.name + ".out", WinePrefix::windowsPath(file)));
    }
}

TEST_F(WineTest, TeldoCheckUsageAndMissingFile) {
    ProcessResult r = prefix->run(kBin + "/teldo-check.exe", {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string missing = kGolden + "/no such file.s19";
    r = prefix->run(kBin + "/teldo-check.exe", {missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "File open error: " + WinePrefix::windowsPath(missing) + "\r\n");
}

// Names outside the ANSI code page, beyond MAX_PATH, and in the \\?\ form: the file is read
// and its name printed whole (UTF-8 where the output is no console).
TEST_F(WineTest, TeldoCheckTakesAnyFileName) {
    TempDir folder;
    // A file the loader reads to its end and then names in its message.
    const std::string golden = kGolden + "/no_terminator";
    const std::string deep = folder.path() + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(folder.path() + "/árvíztűrő");
    struct Case {
        const char* what;
        std::string linuxPath;
        std::string argument;  // as given; empty: the Windows name of linuxPath
    };
    const std::string hungarian = folder.path() + "/árvíztűrő/Прошивка.s19";
    const std::string longName = deep + "/" + std::string(40, 'f') + ".s19";
    const Case cases[] = {
        {"outside the ANSI code page", hungarian, ""},
        {"longer than MAX_PATH", longName, ""},
        {"in the \\\\?\\ form", hungarian, "\\\\?\\" + WinePrefix::windowsPath(hungarian)},
    };
    ASSERT_GT(WinePrefix::windowsPath(longName).size(), 260u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(golden + ".s19", c.linuxPath, std::filesystem::copy_options::overwrite_existing);
        const std::string argument = c.argument.empty() ? WinePrefix::windowsPath(c.linuxPath) : c.argument;
        ProcessResult r = prefix->run(kBin + "/teldo-check.exe", {argument});
        EXPECT_EQ(unixLineEnds(r.out), goldenOutput(golden + ".out", argument));
        std::filesystem::remove(c.linuxPath);
        r = prefix->run(kBin + "/teldo-check.exe", {argument});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "File open error: " + argument + "\r\n");
    }
}

// A mapping to a pty path that is not ours would send bytes to whoever holds it now.
TEST_F(WineTest, ComMappingOnlyToAPtyThisProcessHolds) {
    std::string path;
    {
        PtyBridge held;
        ASSERT_TRUE(held.ok());
        path = held.path(0);
        EXPECT_TRUE(holdsPtyMaster(path));
        EXPECT_TRUE(prefix->mapCom(5, path)) << prefix->error();
    }
    EXPECT_FALSE(holdsPtyMaster(path));
    EXPECT_FALSE(prefix->mapCom(5, path));
    for (const char* other : {"/dev/ttyS0", "/dev/null", "/dev/pts/", "/dev/pts/1x"}) {
        EXPECT_FALSE(holdsPtyMaster(other)) << other;
    }
    // Wine has given none of the host's own serial ports a COM number a program may use.
    ASSERT_TRUE(prefix->unmapCom(5));
    ASSERT_EQ(prefix->run("cmd", {"/c", "exit"}).status, 0);  // the server is up: devices made
    for (int n = 1; n <= 16; ++n) {
        const std::string device = std::filesystem::read_symlink(
            prefix->path() + "/dosdevices/com" + std::to_string(n)).string();
        EXPECT_EQ(device.rfind(prefix->path() + "/", 0), 0u) << "COM" << n << " -> " << device;
    }
}

}  // namespace
}  // namespace teldo::test
