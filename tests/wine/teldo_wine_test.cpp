// teldo.exe, the console program on its virtual PC with a Win32 host line, under Wine
// against the simulator on a pseudo-terminal (COM1 mapped to it): the same console text
// as the Linux teldo, byte for byte apart from line ends, and the same flash; and
// teldo-flash.exe, the conventional command line, on the same line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/wine/wine_prefix.h"

namespace teldo::test {
namespace {

const std::string kBin = TELDO_WINDOWS_BIN;
const std::string kLinuxTeldo = TELDO_LINUX_BIN;
const std::string kLinuxFlash = TELDO_LINUX_FLASH;
const std::string kSamples = TELDO_SAMPLES_DIR;

// The bytes an S1 file puts in the 64 KiB space; -1 where it puts none.
std::vector<int> s1Image(const std::string& path) {
    std::vector<int> image(65536, -1);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("S1", 0) != 0) continue;
        const int count = std::stoi(line.substr(2, 2), nullptr, 16);
        const int address = std::stoi(line.substr(4, 4), nullptr, 16);
        for (int i = 0; i < count - 3; ++i)
            image[(address + i) & 0xFFFF] = std::stoi(line.substr(8 + 2 * i, 2), nullptr, 16);
    }
    return image;
}

// The first address the file fills that the flash holds differently, -1 when none;
// compared counts the addresses the file fills.
int firstDifference(const std::vector<int>& image, const std::vector<std::uint8_t>& flash, int& compared) {
    compared = 0;
    for (int a = 0; a < 65536; ++a) {
        if (image[a] < 0) continue;
        ++compared;
        if (flash[a] != image[a]) return a;
    }
    return -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A history file with each record's file name and time of day put as NAME and TIME.
std::string historyForm(std::string text, const std::string& name) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 4))
        text.replace(at, name.size(), "NAME");
    static const std::regex time(R"(\d{4}\.\d\d\.\d\d\. [ \d]\d:\d\d:\d\d)");
    return std::regex_replace(text, time, "TIME");
}

struct Target {
    Target() {
        sim::Options options;
        options.autoReset = true;  // the handshake request is the reset a person would press
        sim = std::make_unique<sim::Simulator>(options);
        std::string error;
        ok = sim->openPseudoTerminal(error) && sim->start(error);
    }
    std::unique_ptr<sim::Simulator> sim;
    bool ok = false;
};

class TeldoWine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prefix = new WinePrefix; }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(prefix->ok()) << prefix->error(); }
    static WinePrefix* prefix;
};
WinePrefix* TeldoWine::prefix = nullptr;

TEST_F(TeldoWine, DownloadPrintsWhatTheLinuxBuildPrintsAndFillsTheSameFlash) {
    const std::string file = kSamples + "/demo.s19";

    Target linux;
    ASSERT_TRUE(linux.ok);
    reliability::ProcessOptions options;
    options.env = {"TELDO_COM1=" + linux.sim->linePath()};
    options.timeoutMs = 120000;
    const ProcessResult expected = reliability::runProcess({kLinuxTeldo, file}, options);
    ASSERT_TRUE(reliability::endedWith(expected, 1)) << reliability::describe(expected) << expected.out;

    Target windows;
    ASSERT_TRUE(windows.ok);
    ASSERT_TRUE(prefix->mapCom(1, windows.sim->linePath())) << prefix->error();
    const ProcessResult r = prefix->run(kBin + "/teldo.exe", {file}, 120000);
    ASSERT_TRUE(reliability::endedWith(r, 1)) << reliability::describe(r) << r.out << r.err;

    EXPECT_TRUE(onlyWindowsLineEnds(r.out));
    EXPECT_EQ(unixLineEnds(r.out), expected.out);
    EXPECT_NE(r.out.find("OK!  4096 byte letoltve."), std::string::npos) << r.out;

    int compared = 0;
    EXPECT_EQ(firstDifference(s1Image(file), windows.sim->flash(), compared), -1);
    EXPECT_EQ(compared, 4096);
    EXPECT_EQ(windows.sim->programmedPages(), linux.sim->programmedPages());
}

TEST_F(TeldoWine, FlashDownloadsAFullImageAndExitsZero) {
    const std::string file = kSamples + "/full.s19";
    Target target;
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    const ProcessResult r = prefix->run(
        kBin + "/teldo-flash.exe",
        {"-p", "COM1", "--no-history", "--connect-timeout", "60", "--progress", "none", WinePrefix::windowsPath(file)}, 300000);
    ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;

    int compared = 0;
    EXPECT_EQ(firstDifference(s1Image(file), target.sim->flash(), compared), -1);
    EXPECT_EQ(compared, 444 * 128);
    const std::vector<bool> pages = target.sim->programmedPages();
    EXPECT_EQ(std::count(pages.begin(), pages.end(), true), 444);
}

TEST_F(TeldoWine, FlashExitStatusesForAMissingPortAndARefusedFile) {
    TempDir folder;
    const std::string noData = folder.path() + "/no-data.s19";
    std::ofstream(noData) << "S9030000FC\n";
    ASSERT_TRUE(prefix->unmapCom(1)) << prefix->error();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"COM5 names no device", {"-p", "COM5", "--no-history", WinePrefix::windowsPath(kSamples + "/demo.s19")}, 4},
        {"a file without data", {"-p", "COM1", "--no-history", WinePrefix::windowsPath(noData)}, 3},
        {"a file that is not there", {"-p", "COM1", "--no-history", WinePrefix::windowsPath(folder.path() + "/none.s19")}, 3},
    };
    for (const Case& c : cases) {
        const ProcessResult r = prefix->run(kBin + "/teldo-flash.exe", c.args);
        EXPECT_TRUE(reliability::endedWith(r, c.status))
            << c.what << ": " << reliability::describe(r) << r.out << r.err;
        // The port's error names the port given.
        if (c.status == 4) {
            // (Wine fails it at the open or at the configuration, by how the prefix was made.)
            EXPECT_EQ(r.err.rfind("teldo-flash: \\\\.\\COM5: cannot ", 0), 0u) << r.err;
        }
    }
}

// File names outside the ANSI code page in a folder named so too: read by all three programs.
TEST_F(TeldoWine, ProgramsReadAFileNamedOutsideTheAnsiCodePage) {
    TempDir folder;
    std::filesystem::create_directories(folder.path() + "/Прошивка árvíztűrő");
    const std::string file = folder.path() + "/Прошивка árvíztűrő/тест-ő.s19";
    std::filesystem::copy_file(kSamples + "/demo.s19", file);
    const std::string name = WinePrefix::windowsPath(file);
    ASSERT_TRUE(prefix->unmapCom(1)) << prefix->error();

    // teldo.exe gets past the file to the port, which names nothing.
    ProcessResult r = prefix->run(kBin + "/teldo.exe", {name});
    EXPECT_NE(r.out.find("Nem tudom megnyitni a COM1 portot!\r\n"), std::string::npos) << r.out;
    r = prefix->run(kBin + "/teldo-flash.exe", {"--dry-run", name});
    EXPECT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;
    EXPECT_NE(r.out.find("Start address: 2000\r\nEnd address: 2FFF\r\n"), std::string::npos) << r.out;

    // A missing one is named whole.
    const std::string missing = name.substr(0, name.size() - 4) + "-nincs.s19";
    r = prefix->run(kBin + "/teldo.exe", {missing});
    EXPECT_NE(r.out.find("Nem tudom megnyitni a " + missing + " fajlt!\r\n"), std::string::npos) << r.out;
    r = prefix->run(kBin + "/teldo-flash.exe", {"--dry-run", missing});
    EXPECT_TRUE(reliability::endedWith(r, 3)) << reliability::describe(r);
    EXPECT_EQ(r.err.rfind("teldo-flash: " + missing + ": ", 0), 0u) << r.err;
}

// COM10 and up exist only as \\.\COMn: a COM name given anywhere is opened so.
TEST_F(TeldoWine, ComNumbersFromTenUp) {
    const std::string file = kSamples + "/demo.s19";
    {
        Target target;
        ASSERT_TRUE(target.ok);
        ASSERT_TRUE(prefix->mapCom(12, target.sim->linePath())) << prefix->error();
        const ProcessResult r = prefix->run(kBin + "/teldo.exe", {file}, 120000, {"TELDO_COM1=COM12"});
        EXPECT_TRUE(reliability::endedWith(r, 1)) << reliability::describe(r) << r.out << r.err;
        EXPECT_NE(r.out.find("OK!  4096 byte letoltve."), std::string::npos) << r.out;
        ASSERT_TRUE(prefix->unmapCom(12)) << prefix->error();
    }
    Target target;
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(200, target.sim->linePath())) << prefix->error();
    const ProcessResult r = prefix->run(
        kBin + "/teldo-flash.exe", {"-p", "com200", "--no-history", "--progress", "none", WinePrefix::windowsPath(file)}, 120000);
    EXPECT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;
    int compared = 0;
    EXPECT_EQ(firstDifference(s1Image(file), target.sim->flash(), compared), -1);
    EXPECT_EQ(compared, 4096);
    ASSERT_TRUE(prefix->unmapCom(200)) << prefix->error();
}

// The history file holds the same bytes as the Linux build's, run after run.
TEST_F(TeldoWine, FlashHistoryRecordsAreTheLinuxBuildsBytes) {
    TempDir folder;
    std::filesystem::create_directories(folder.path() + "/történet");
    const std::string file = kSamples + "/demo.s19";
    const std::string linuxHistory = folder.path() + "/linux.his";
    const std::string windowsHistory = folder.path() + "/történet/TELDO.his";
    for (int run = 0; run < 2; ++run) {
        Target linux;
        ASSERT_TRUE(linux.ok);
        reliability::ProcessOptions options;
        options.timeoutMs = 120000;
        const ProcessResult expected = reliability::runProcess(
            {kLinuxFlash, "-p", linux.sim->linePath(), "--history", linuxHistory, "--progress", "none", file}, options);
        ASSERT_TRUE(reliability::endedWith(expected, 0)) << reliability::describe(expected) << expected.err;

        Target windows;
        ASSERT_TRUE(windows.ok);
        ASSERT_TRUE(prefix->mapCom(1, windows.sim->linePath())) << prefix->error();
        const ProcessResult r = prefix->run(
            kBin + "/teldo-flash.exe",
            {"-p", "COM1", "--history", WinePrefix::windowsPath(windowsHistory), "--progress", "none",
             WinePrefix::windowsPath(file)}, 120000);
        ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out << r.err;
    }
    const std::string record = readFile(windowsHistory);
    EXPECT_EQ(record.find("\r\r"), std::string::npos);
    EXPECT_EQ(record.rfind("\r\n" + WinePrefix::windowsPath(file) + " (2000-2FFF): ", 0), 0u) << record;
    EXPECT_EQ(historyForm(record, WinePrefix::windowsPath(file)), historyForm(readFile(linuxHistory), file));
}

TEST_F(TeldoWine, NoPortAndNoArgumentAsOnLinux) {
    // COM1 names no device this time: the program says so and ends with status 0.
    const std::string file = kSamples + "/demo.s19";
    ASSERT_TRUE(prefix->unmapCom(1)) << prefix->error();
    ProcessResult r = prefix->run(kBin + "/teldo.exe", {file});
    EXPECT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r);
    EXPECT_NE(r.out.find("Nem tudom megnyitni a COM1 portot!\r\n"), std::string::npos) << r.out;

    r = prefix->run(kBin + "/teldo.exe", {});
    EXPECT_TRUE(reliability::endedWith(r, 0));
    EXPECT_EQ(r.out, "Mit toltsek le?\r\n");

    // The Windows console is set to UTF-8: the help box as Linux draws it in a UTF-8 locale.
    reliability::ProcessOptions options;
    options.env = {"LC_ALL=C.UTF-8"};
    const ProcessResult help = reliability::runProcess({kLinuxTeldo, "-?"}, options);
    r = prefix->run(kBin + "/teldo.exe", {"-?"});
    EXPECT_TRUE(reliability::endedWith(r, 0));
    EXPECT_EQ(unixLineEnds(r.out), help.out);
}

}  // namespace
}  // namespace teldo::test
