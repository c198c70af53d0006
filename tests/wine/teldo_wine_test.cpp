// teldo.exe, the console program on its virtual PC with a Win32 host line, under Wine
// against the simulator on a pseudo-terminal (COM1 mapped to it): the same console text
// as the Linux teldo, byte for byte apart from line ends, and the same flash; its help box
// in the console's code page, Esc at the connect; and teldo-flash.exe, the conventional
// command line, on the same line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"
#include "tests/wine/wine_prefix.h"

namespace teldo::test {
namespace {

const std::string kBin = TELDO_WINDOWS_BIN;
const std::string kLinuxTeldo = TELDO_LINUX_BIN;
const std::string kLinuxFlash = TELDO_LINUX_FLASH;
const std::string kSamples = TELDO_SAMPLES_DIR;
const std::string kTeldoExe = WinePrefix::windowsPath(kBin + "/teldo.exe");

// The help box of the Linux teldo in a locale (its box is UTF-8 in a UTF-8 locale, else ASCII).
std::string linuxHelpBox(const std::string& locale) {
    reliability::ProcessOptions options;
    options.env = {"LC_ALL=" + locale};
    return reliability::runProcess({kLinuxTeldo, "-?"}, options).out;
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

// The rows a terminal shows after `out` (and those that scrolled off above), for what a
// console host sends: text, CR, LF, cursor moves and positions, erases; colours ignored.
std::vector<std::string> screenRows(const std::string& out, int columns, int rows) {
    std::vector<std::string> lines(1);
    std::size_t top = 0;  // the screen's first row in lines
    int row = 0;
    int col = 0;
    const auto line = [&]() -> std::string& {
        while (lines.size() <= top + static_cast<std::size_t>(row)) lines.emplace_back();
        return lines[top + static_cast<std::size_t>(row)];
    };
    const auto down = [&] {
        if (row + 1 < rows) ++row; else ++top;
        line();
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            down();
        } else if (c == '\b') {
            col = std::max(0, col - 1);
        } else if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            std::size_t j = i + 2;
            std::string params;
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) params += out[j++];
            if (j >= out.size()) break;
            i = j;
            std::vector<int> n;
            std::istringstream numbers(params[0] == '?' ? params.substr(1) : params);
            for (std::string part; std::getline(numbers, part, ';');) n.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
            const int first = n.empty() || n[0] == 0 ? 1 : n[0];
            const int mode = n.empty() ? 0 : n[0];
            std::string& text = line();
            switch (out[j]) {
                case 'A': row = std::max(0, row - first); break;
                case 'B': row = std::min(rows - 1, row + first); break;
                case 'C': col += first; break;
                case 'D': col = std::max(0, col - first); break;
                case 'G': col = first - 1; break;
                case 'H':
                case 'f':
                    row = std::clamp(first - 1, 0, rows - 1);
                    col = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
                    break;
                case 'X': {
                    for (int k = col; k < col + first && k < static_cast<int>(text.size()); ++k) text[static_cast<std::size_t>(k)] = ' ';
                    break;
                }
                case 'K':
                    if (mode == 0 && static_cast<int>(text.size()) > col) text.resize(static_cast<std::size_t>(col));
                    if (mode == 1) for (int k = 0; k <= col && k < static_cast<int>(text.size()); ++k) text[static_cast<std::size_t>(k)] = ' ';
                    if (mode == 2) text.clear();
                    break;
                case 'J':
                    if (mode == 0) {
                        if (static_cast<int>(text.size()) > col) text.resize(static_cast<std::size_t>(col));
                        lines.resize(std::min(lines.size(), top + static_cast<std::size_t>(row) + 1));
                    } else {
                        for (std::size_t k = top; k < lines.size(); ++k) lines[k].clear();
                    }
                    break;
                default: break;  // colours, modes
            }
        } else if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == ']') {
            while (i < out.size() && out[i] != '\a' && !(out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '\\')) ++i;
        } else if (c == '\x1b') {
            ++i;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            if (col >= columns) {
                col = 0;
                down();
            }
            std::string& text = line();
            if (static_cast<int>(text.size()) <= col) text.resize(static_cast<std::size_t>(col) + 1, ' ');
            text[static_cast<std::size_t>(col++)] = c;
        }
    }
    for (std::string& text : lines) text.erase(text.find_last_not_of(' ') + 1);
    return lines;
}

// Drawn through the console, not with escapes: the last bars stand whole, one row per
// target, and no earlier drawing is left over.
TEST_F(TeldoWine, ProgressBarsOnAConsoleAreRedrawnInPlace) {
    const std::string file = WinePrefix::windowsPath(kSamples + "/demo.s19");
    Target first;
    Target second;
    ASSERT_TRUE(first.ok && second.ok);
    ASSERT_TRUE(prefix->mapCom(1, first.sim->linePath())) << prefix->error();
    ASSERT_TRUE(prefix->mapCom(2, second.sim->linePath())) << prefix->error();
    for (const int targets : {1, 2}) {
        SCOPED_TRACE(targets);
        std::vector<std::string> args{"-p", "COM1"};
        if (targets == 2) args.insert(args.end(), {"-p", "COM2"});
        args.insert(args.end(), {"--progress", "bar", "--no-history", file});
        reliability::ProcessOptions console;
        console.outputOnPty = true;  // a console to Wine
        console.ptyColumns = 80;
        console.ptyRows = 24;
        console.timeoutMs = 120000;
        const ProcessResult r = prefix->run(kBin + "/teldo-flash.exe", args, console);
        ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out;
        const std::vector<std::string> screen = screenRows(r.out, 80, 24);
        std::string shown;
        int bars = 0;
        for (const std::string& row : screen) {
            shown += row + "\n";
            EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
            EXPECT_EQ(row.find("[J"), std::string::npos) << row;
            EXPECT_EQ(row.find("[1A"), std::string::npos) << row;
            if (row.find(" pages ") == std::string::npos || row.find('[') == std::string::npos) continue;
            ++bars;  // the end table's header has "pages" too, but no bar
            EXPECT_EQ(row.rfind("COM", 0), 0u) << row;
            EXPECT_NE(row.find("32/32 pages 100%"), std::string::npos) << row;
            EXPECT_NE(row.find("done"), std::string::npos) << row;
        }
        EXPECT_EQ(bars, targets) << shown;
    }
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

    // No console at all (every stream a pipe): the help box in ASCII, as Linux draws it in
    // the C locale.
    r = prefix->run(kBin + "/teldo.exe", {"-?"});
    EXPECT_TRUE(reliability::endedWith(r, 0));
    EXPECT_EQ(unixLineEnds(r.out), linuxHelpBox("C"));
}

// A UTF-8 help box with its frame characters at their code page 852 places.
std::string inCodePage852(const std::string& utf8) {
    static const std::pair<const char*, char> frame[] = {
        {"┌", '\xDA'}, {"─", '\xC4'}, {"┐", '\xBF'}, {"│", '\xB3'},
        {"├", '\xC3'}, {"┤", '\xB4'}, {"└", '\xC0'}, {"┘", '\xD9'},
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        bool mapped = false;
        for (const auto& [from, to] : frame) {
            if (utf8.compare(i, std::strlen(from), from) == 0) {
                out += to;
                i += std::strlen(from);
                mapped = true;
                break;
            }
        }
        if (!mapped) out += utf8[i++];
    }
    return out;
}

// A pseudo-terminal as stdin: Wine gives the program a console on it (its output stays on
// a pipe, unconverted).
struct ConsoleStdin {
    ConsoleStdin() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~ConsoleStdin() {
        for (int fd : {slave, master}) {
            if (fd >= 0) close(fd);
        }
    }
    bool ok() const { return slave >= 0; }
    int master = -1;
    int slave = -1;
};

// The Unix processes of this prefix's Windows programs whose name ends in `exe`.
std::vector<pid_t> winePids(const WinePrefix& prefix, const std::string& exe) {
    std::vector<pid_t> pids;
    const std::string tag = "WINEPREFIX=" + prefix.path();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline"), environ(entry.path() / "environ");
        std::string argv0, env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        std::getline(cmdline, argv0, '\0');
        if (argv0.size() >= exe.size() && argv0.compare(argv0.size() - exe.size(), exe.size(), exe) == 0 &&
            env.find(tag + '\0') != std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

// The box is drawn in the code page the console has, and every way out of a run puts back
// the code page the run switched from (to UTF-8, while a console shows its output): after a
// complete download, a refused file and a Ctrl-C while connecting, the next help box is
// still in code page 852, byte for byte what Linux draws in UTF-8 with the eight frame
// characters at their code page 852 places.
TEST_F(TeldoWine, HelpBoxInTheConsolesCodePageAfterEveryWayOut) {
    Target target;
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    ConsoleStdin silentLine;  // COM2: nobody answers there
    ASSERT_TRUE(silentLine.ok());
    ASSERT_TRUE(prefix->mapCom(2, ptsname(silentLine.master))) << prefix->error();
    ConsoleStdin console;
    ASSERT_TRUE(console.ok());
    TempDir folder;
    const std::string file = WinePrefix::windowsPath(kSamples + "/demo.s19");
    const std::string none = WinePrefix::windowsPath(kSamples + "/none.s19");
    const auto box = [&](int n) { return folder.path() + "/box" + std::to_string(n) + ".txt"; };
    const auto help = [&](int n) { return " & " + kTeldoExe + " -? >" + WinePrefix::windowsPath(box(n)); };
    reliability::ProcessOptions options;
    options.stdinFd = console.slave;
    options.outputOnPty = true;  // the console shows the runs' output
    options.timeoutMs = 120000;
    bool interrupted = false;
    std::string requests;
    // Ctrl-C reaches a Wine program as SIGINT; Wine hands it to the console's handlers.
    options.watch = [&](const std::string&, int) {
        char buf[64];
        for (ssize_t n; (n = read(silentLine.master, buf, sizeof buf)) > 0;) requests.append(buf, static_cast<std::size_t>(n));
        if (interrupted || requests.size() < 2 * 4) return;
        for (pid_t pid : winePids(*prefix, "teldo.exe")) interrupted = kill(pid, SIGINT) == 0 || interrupted;
    };
    ASSERT_EQ(fcntl(silentLine.master, F_SETFL, O_NONBLOCK), 0);
    // (Wine's cmd takes no quoted "set" and no blank before the "&" that ends one.)
    const std::string run = "& " + kTeldoExe + " ";
    const ProcessResult r = prefix->run(
        "cmd", {"/c", "chcp 852 >nul " + run + file + help(1) + run + none + help(2) + " & set TELDO_COM1=COM2" +
                          run + file + help(3)},
        options);
    ASSERT_FALSE(r.hung) << r.out;
    EXPECT_TRUE(interrupted) << r.out;

    const std::string cp852 = inCodePage852(linuxHelpBox("C.UTF-8"));
    const char* after[] = {"a complete download", "a refused file", "Ctrl-C"};
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(unixLineEnds(readFile(box(n))), cp852) << "after " << after[n - 1] << ":\n" << r.out;
}

// Esc ends the connect wait: Wine's console gives the key no character, only its code.
TEST_F(TeldoWine, EscGivesUpTheConnect) {
    sim::Options silent;
    silent.answerAfter = 1000000;
    sim::Simulator target(silent);
    std::string error;
    ASSERT_TRUE(target.openPseudoTerminal(error) && target.start(error)) << error;
    ASSERT_TRUE(prefix->mapCom(1, target.linePath())) << prefix->error();
    ConsoleStdin console;
    ASSERT_TRUE(console.ok());
    reliability::ProcessOptions options;
    options.stdinFd = console.slave;
    options.timeoutMs = 60000;
    bool sent = false;
    options.watch = [&](const std::string& out, int) {
        if (!sent && out.find("Kapcsolodas  . . .") != std::string::npos) {
            const char esc = 27;
            sent = write(console.master, &esc, 1) == 1;
        }
    };
    const ProcessResult r = prefix->run(kBin + "/teldo.exe", {WinePrefix::windowsPath(kSamples + "/demo.s19")}, options);
    EXPECT_TRUE(sent) << r.out;
    ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r) << r.out;
    const std::string tail = "USER BREAK!\r\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

// --help says where COM1 is found on Windows, not on Linux.
TEST_F(TeldoWine, HelpDescribesWindows) {
    const ProcessResult r = prefix->run(kBin + "/teldo.exe", {"--help"});
    ASSERT_TRUE(reliability::endedWith(r, 0)) << reliability::describe(r);
    EXPECT_NE(r.out.find("COM1 is the port named by TELDO_COM1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("else \\\\.\\COM1."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("%TELDO_SETTINGS%"), std::string::npos) << r.out;
    for (const char* linux : {"Linux", "/dev/ttyS", "~/.config", "$TELDO_SETTINGS"})
        EXPECT_EQ(r.out.find(linux), std::string::npos) << linux << " in:\n" << r.out;
}

}  // namespace
}  // namespace teldo::test
