// The Windows packages: the zip's contents, and the installer's round trip under Wine (a
// silent install, the programs run from where it put them, a silent uninstall that leaves
// nothing behind). Made here with cpack from the Windows build; 77 (skipped) without makensis.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/wine/wine_prefix.h"

namespace teldo::test {
namespace {

namespace fs = std::filesystem;

const std::string kWindowsBuild = TELDO_WINDOWS_BUILD;
const std::string kVersion = TELDO_VERSION;
const std::string kName = "teldo-" + kVersion + "-win64";
const std::string kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\teldo";

bool withTeldowin() { return fs::exists(kWindowsBuild + "/bin/teldowin.exe"); }

std::vector<std::string> programs() {
    std::vector<std::string> names{"teldo-flash.exe", "teldo.exe", "teldo-check.exe"};
    if (withTeldowin()) names.push_back("teldowin.exe");
    return names;
}

// Both packages, made once into a folder of this process.
TempDir* packages = nullptr;

class PackageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        packages = new TempDir;
        reliability::ProcessOptions options;
        options.timeoutMs = 300000;
        const ProcessResult r = reliability::runProcess(
            {TELDO_CPACK, "-G", "ZIP;NSIS", "-C", "Release", "--config", kWindowsBuild + "/CPackConfig.cmake",
             "-B", packages->path()},
            options);
        if (!reliability::endedWith(r, 0)) ADD_FAILURE() << "cpack: " << reliability::describe(r) << "\n" << r.out << r.err;
    }
    void TearDown() override {
        delete packages;
        packages = nullptr;
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PackageEnvironment);

TEST(Packages, ZipHoldsEveryProgramAndTheTexts) {
    const std::string zip = packages->path() + "/" + kName + ".zip";
    const ProcessResult r = reliability::runProcess({TELDO_CMAKE, "-E", "tar", "tf", zip}, reliability::ProcessOptions());
    ASSERT_TRUE(reliability::endedWith(r, 0)) << r.err;
    std::vector<std::string> expected = programs();
    expected.insert(expected.end(), {"README.txt", "LICENSE.txt"});
    for (const std::string& name : expected) {
        EXPECT_NE(r.out.find(kName + "/" + name + "\n"), std::string::npos) << name << " not in\n" << r.out;
    }
    if (!withTeldowin()) {
        EXPECT_EQ(r.out.find("teldowin"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("_tests"), std::string::npos) << "a test program is packed:\n" << r.out;
}

// A value from `wine reg query` (name empty: the key's default), or nothing when the key or
// the value is not there.
std::optional<std::string> regValue(const WinePrefix& prefix, const std::string& key, const std::string& name) {
    std::vector<std::string> args{"query", key};
    if (name.empty()) {
        args.push_back("/ve");
    } else {
        args.insert(args.end(), {"/v", name});
    }
    const ProcessResult r = prefix.run("reg", args);
    if (!reliability::endedWith(r, 0)) return std::nullopt;
    const std::string text = unixLineEnds(r.out);
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        const std::size_t type = line.find("    REG_");
        if (type != std::string::npos) {
            const std::size_t value = line.find("    ", type + 4);
            return value == std::string::npos ? "" : line.substr(value + 4);
        }
        from = end + 1;
    }
    return std::nullopt;
}

bool regSet(const WinePrefix& prefix, const std::string& key, const std::string& name, const std::string& type,
            const std::string& value) {
    std::vector<std::string> args{"add", key};
    if (name.empty()) {
        args.push_back("/ve");
    } else {
        args.insert(args.end(), {"/v", name});
    }
    args.insert(args.end(), {"/t", type, "/d", value, "/f"});
    return reliability::endedWith(prefix.run("reg", args), 0);
}

struct Round {
    const char* name;
    std::optional<std::string> pathBefore;  // the user's PATH before the install
    std::optional<std::string> s19Before;   // what .s19 was before
    bool noPath;                            // /NOPATH
    bool associate;                         // /ASSOCIATE
    bool pathAdded;                         // the folder is in PATH after the install
};

// One prefix, the rounds one after another: what a round's uninstaller leaves is what the
// next one starts from, so a leftover shows up there too.
TEST(Installer, SilentInstallRunsAndUninstallLeavesNothing) {
    WinePrefix prefix;
    ASSERT_TRUE(prefix.ok()) << prefix.error();
    const std::string installer = packages->path() + "/" + kName + "-setup.exe";
    ASSERT_TRUE(fs::exists(installer));
    const std::string folder = prefix.path() + "/drive_c/Program Files/teldo";
    const std::string windowsFolder = "C:\\Program Files\\teldo";
    const std::string shortcut = prefix.path() + "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/teldowin.lnk";
    const bool teldowin = withTeldowin();

    // The installer's strings hold 1023 characters: this PATH with ";C:\Program Files\teldo"
    // would not fit, and a cut one written back would lose its end.
    const std::string longPath = "C:\\" + std::string(1000, 'x');
    const Round rounds[] = {
        {"nothing before, no option", std::nullopt, std::nullopt, false, false, true},
        {"a PATH and an .s19 owner before", "C:\\tools;%SystemRoot%\\sys", "srecfile", false, true, true},
        {"no PATH entry asked", "C:\\tools", std::nullopt, true, true, false},
        {"a PATH too long to add to", longPath, "srecfile", false, false, false},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        if (round.pathBefore) {
            ASSERT_TRUE(regSet(prefix, "HKCU\\Environment", "Path", "REG_EXPAND_SZ", *round.pathBefore));
        }
        if (round.s19Before) {
            ASSERT_TRUE(regSet(prefix, "HKLM\\Software\\Classes\\.s19", "", "REG_SZ", *round.s19Before));
        }
        ASSERT_EQ(regValue(prefix, "HKCU\\Environment", "Path"), round.pathBefore);
        ASSERT_EQ(regValue(prefix, "HKLM\\Software\\Classes\\.s19", ""), round.s19Before);

        std::vector<std::string> options{"/S"};
        if (round.noPath) options.push_back("/NOPATH");
        if (round.associate) options.push_back("/ASSOCIATE");
        ProcessResult r = prefix.run(installer, options, 300000);
        ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;
        ASSERT_TRUE(prefix.waitIdle());

        for (const std::string& name : programs()) EXPECT_TRUE(fs::is_regular_file(folder + "/" + name)) << name;
        for (const char* name : {"README.txt", "LICENSE.txt", "uninstall.exe"}) {
            EXPECT_TRUE(fs::is_regular_file(folder + "/" + name)) << name;
        }
        EXPECT_EQ(regValue(prefix, kUninstallKey, "UninstallString"), "\"" + windowsFolder + "\\uninstall.exe\"");
        EXPECT_EQ(regValue(prefix, kUninstallKey, "DisplayVersion"), kVersion);

        const std::optional<std::string> path = regValue(prefix, "HKCU\\Environment", "Path");
        if (!round.pathAdded) {
            EXPECT_EQ(path, round.pathBefore);
        } else {
            EXPECT_EQ(path, round.pathBefore ? *round.pathBefore + ";" + windowsFolder : windowsFolder);
            // A program started afterwards finds the console programs by name.
            r = prefix.run("cmd", {"/c", "teldo-flash", "--version"});
            EXPECT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;
            EXPECT_NE(r.out.find(kVersion), std::string::npos) << r.out;
        }
        EXPECT_EQ(fs::exists(shortcut), teldowin);
        // Only when asked for, and only with teldowin to open them.
        const bool associated = teldowin && round.associate;
        EXPECT_EQ(regValue(prefix, "HKLM\\Software\\Classes\\.s19", ""),
                  associated ? std::optional<std::string>("teldo.s19") : round.s19Before);
        if (associated) {
            EXPECT_EQ(regValue(prefix, "HKLM\\Software\\Classes\\teldo.s19\\shell\\open\\command", ""),
                      "\"" + windowsFolder + "\\teldowin.exe\" -- \"%1\"");
        }

        std::vector<std::string> started{"teldo-flash.exe"};
        if (teldowin) started.push_back("teldowin.exe");
        for (const std::string& name : started) {
            r = prefix.run(windowsFolder + "\\" + name, {"--version"});
            EXPECT_TRUE(reliability::endedWith(r, 0)) << name << ": " << reliability::describe(r) << r.out << r.err;
            EXPECT_NE(r.out.find(kVersion), std::string::npos) << name << ": " << r.out;
        }

        r = prefix.run(windowsFolder + "\\uninstall.exe", {"/S"}, 300000);
        ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;
        // It goes on from a copy of itself, so that it can delete the original.
        ASSERT_TRUE(prefix.waitIdle());

        EXPECT_FALSE(fs::exists(folder));
        EXPECT_FALSE(fs::exists(shortcut));
        EXPECT_FALSE(reliability::endedWith(prefix.run("reg", {"query", kUninstallKey}), 0));
        EXPECT_FALSE(reliability::endedWith(prefix.run("reg", {"query", "HKLM\\Software\\Classes\\teldo.s19"}), 0));
        EXPECT_EQ(regValue(prefix, "HKCU\\Environment", "Path"), round.pathBefore);
        EXPECT_EQ(regValue(prefix, "HKLM\\Software\\Classes\\.s19", ""), round.s19Before);
        if (!round.s19Before) {
            EXPECT_FALSE(reliability::endedWith(prefix.run("reg", {"query", "HKLM\\Software\\Classes\\.s19"}), 0));
        }

        // The next round starts from a prefix without them.
        prefix.run("reg", {"delete", "HKCU\\Environment", "/v", "Path", "/f"});
        prefix.run("reg", {"delete", "HKLM\\Software\\Classes\\.s19", "/f"});
    }
}

}  // namespace
}  // namespace teldo::test

int main(int argc, char** argv) {
    if (teldo::test::findOnPath("wine").empty() || teldo::test::findOnPath("makensis").empty()) {
        std::printf("wine or makensis (Debian's nsis) is missing: skipped\n");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
