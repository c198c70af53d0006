// teldowin.exe, the native Win32 desktop program, under Wine on an X display with openbox
// (tests/x11/x11-run), driven as a person would with xdotool (window titles, client
// coordinates, keys), COM1 mapped to the simulator's pseudo-terminal. Settings are read
// back with Wine's reg.exe, the message list from TELDO.txt, box texts from Wine's msgbox
// trace, and the HW info memo from the clipboard.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"
#include "tests/wine/wine_prefix.h"

namespace teldo::test {
namespace {

const std::string kBin = TELDO_WINDOWS_BIN;
const std::string kSamples = TELDO_SAMPLES_DIR;
const char kMainTitle[] = "Zelvic DO908 Vurivazevi  V2.20";
constexpr int kButton1X = 100;  // client coordinates of the design at 96 DPI
constexpr int kButton1Y = 36;
constexpr int kFreeX = 200;     // between the button row and the message list
constexpr int kFreeY = 56;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

ProcessResult tool(const std::vector<std::string>& argv, int timeoutMs = 20000) {
    reliability::ProcessOptions options;
    options.timeoutMs = timeoutMs;
    return reliability::runProcess(argv, options);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A shown X window whose title matches the extended regular expression, "" while there is none.
std::string windowMatching(const std::string& pattern) {
    const ProcessResult r = tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern});
    return r.out.substr(0, r.out.find('\n'));
}

std::string exactTitle(const std::string& title) {
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string("()[].*+?^$|\\").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

std::string awaitWindow(const std::string& title, int timeoutMs = 60000, bool exact = true) {
    std::string id;
    waitUntil([&] { return !(id = windowMatching(exact ? exactTitle(title) : title)).empty(); }, timeoutMs);
    return id;
}

void click(const std::string& window, int x, int y, int button = 1) {
    tool({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
          std::to_string(button)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void keys(const std::string& window, const std::vector<std::string>& sequence) {
    std::vector<std::string> argv{"/usr/bin/xdotool", "windowactivate", "--sync", window, "key", "--delay", "80"};
    argv.insert(argv.end(), sequence.begin(), sequence.end());
    tool(argv);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void typeText(const std::string& window, const std::string& text) {
    tool({"/usr/bin/xdotool", "windowactivate", "--sync", window, "type", "--delay", "80", text});
}

// The simulator on a pseudo-terminal, paced at the line rate.
struct Target {
    explicit Target(sim::Options options = {}) {
        sim = std::make_unique<sim::Simulator>(std::move(options));
        std::string error;
        ok = sim->openPseudoTerminal(error) && sim->start(error);
    }
    std::unique_ptr<sim::Simulator> sim;
    bool ok = false;
};

sim::Options autoReset() {
    sim::Options options;
    options.autoReset = true;  // the handshake request is the reset a person would press
    return options;
}

// Addresses the file fills that the flash holds otherwise.
int differences(const std::string& file, const std::vector<std::uint8_t>& flash, int& compared) {
    const std::vector<int> image = s1Image(file);
    int count = 0;
    compared = 0;
    for (int a = 0; a < 65536; ++a) {
        if (image[a] < 0) continue;
        ++compared;
        count += flash[a] != image[a];
    }
    return count;
}

class TeldowinWine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (getenv("DISPLAY") == nullptr || access("/usr/bin/xdotool", X_OK) != 0) return;
        prefix = new WinePrefix;
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
    }
    void SetUp() override {
        if (prefix == nullptr) GTEST_SKIP() << "no X display or no xdotool (run under tests/x11/x11-run)";
        ASSERT_TRUE(prefix->ok()) << prefix->error();
        reg({"delete", "HKCU\\Software\\Zelvic908", "/f"});
        reg({"delete", "HKLM\\SOFTWARE\\Zelvic908", "/f"});
        folder = std::make_unique<TempDir>();
        programFolder = folder->path() + "/program";
        std::filesystem::create_directories(programFolder);
        std::filesystem::copy_file(kBin + "/teldowin.exe", programFolder + "/teldowin.exe");
    }
    void TearDown() override {
        if (runner.joinable()) {
            closeMain();
            runner.join();
        }
    }

    static ProcessResult reg(const std::vector<std::string>& args) {
        // On the display too: the first program of a wineserver starts the desktop process
        // every later window goes through.
        return prefix->run("reg", args, 30000, {std::string("DISPLAY=") + getenv("DISPLAY")});
    }
    static void setValue(const char* key, const std::string& name, const std::string& value) {
        const ProcessResult r = reg({"add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"});
        ASSERT_TRUE(reliability::endedWith(r, 0)) << r.out << r.err;
    }
    // The string values under the key, by name; empty when the key is missing. Exported to
    // a file (UTF-16), since reg query prints in the console's code page.
    std::map<std::string, std::string> values(const char* key) const {
        std::map<std::string, std::string> found;
        const std::string file = folder->path() + "/export.reg";
        std::filesystem::remove(file);
        reg({"export", key, WinePrefix::windowsPath(file), "/y"});
        const std::string raw = readFile(file);
        std::string text;
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            unsigned code = static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8;
            if (code >= 0xD800 && code < 0xDC00 && i + 3 < raw.size()) {
                const unsigned low = static_cast<unsigned char>(raw[i + 2]) | static_cast<unsigned char>(raw[i + 3]) << 8;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            if (code < 0x80) {
                text += static_cast<char>(code);
            } else if (code < 0x800) {
                text += static_cast<char>(0xC0 | code >> 6);
                text += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                text += static_cast<char>(0xE0 | code >> 12);
                text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
                text += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | code >> 18);
                text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
                text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
                text += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        static const std::regex line(R"re(^"([^"]+)"="((?:[^"\\]|\\.)*)"\r?$)re");
        std::istringstream lines(text);
        std::smatch match;
        for (std::string entry; std::getline(lines, entry);) {
            if (!std::regex_match(entry, match, line)) continue;
            std::string value;
            const std::string escaped = match[2];
            for (std::size_t i = 0; i < escaped.size(); ++i) value += escaped[i] == '\\' ? escaped[++i] : escaped[i];
            found[match[1]] = value;
        }
        return found;
    }

    // Starts teldowin.exe from the program folder; its end is collected by finish().
    void start(const std::vector<std::string>& args, const std::string& winedebug = "-all") {
        ASSERT_FALSE(runner.joinable());
        reliability::ProcessOptions options;
        options.timeoutMs = 300000;
        options.env = {std::string("DISPLAY=") + getenv("DISPLAY"), "WINEDEBUG=" + winedebug};
        runner = std::thread([this, args, options] {
            result = prefix->run(WinePrefix::windowsPath(programFolder + "/teldowin.exe"), args, options);
        });
        main = awaitWindow(kMainTitle);
        ASSERT_FALSE(main.empty()) << "no main window";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first activation
    }
    // Asks the main window to close (openbox's close), as the close box does.
    void closeMain() {
        if (!main.empty()) keys(main, {"alt+F4"});
    }
    void finish() {
        closeMain();
        if (runner.joinable()) runner.join();
        main.clear();
    }
    std::string history() const { return readFile(programFolder + "/TELDO.his"); }
    std::vector<std::string> messageLines() const { return crlfLines(readFile(programFolder + "/TELDO.txt")); }
    bool historyEnds(const char* end) const {
        const std::string text = history();
        return text.size() >= std::strlen(end) && text.compare(text.size() - std::strlen(end), std::string::npos, end) == 0;
    }
    bool runOver() const { return historyEnds("Successful.") || historyEnds("Error!"); }

    static WinePrefix* prefix;
    std::unique_ptr<TempDir> folder;
    std::string programFolder;
    std::thread runner;
    ProcessResult result;
    std::string main;
};
WinePrefix* TeldowinWine::prefix = nullptr;

// A full image at 38400 from a folder and a file named outside ASCII (C:\Users\Zoltán):
// the flash holds the file, TELDO.his and TELDO.txt (beside the program) the exact lines.
TEST_F(TeldowinWine, DownloadsAFullImageFromANonAsciiPath) {
    Target target(autoReset());
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    const std::string folderName = folder->path() + "/Zoltán árvíztűrő";
    std::filesystem::create_directories(folderName);
    const std::string file = folderName + "/full-ő.s19";
    std::filesystem::copy_file(kSamples + "/full.s19", file);
    const std::string name = WinePrefix::windowsPath(file);

    start({name});
    if (HasFatalFailure()) return;
    click(main, kButton1X, kButton1Y);
    ASSERT_TRUE(waitUntil([&] { return runOver(); }, 240000)) << history();
    finish();
    ASSERT_TRUE(reliability::endedWith(result, 0)) << reliability::describe(result) << result.err;

    int compared = 0;
    EXPECT_EQ(differences(file, target.sim->flash(), compared), 0);
    EXPECT_EQ(compared, 444 * 128);
    const std::regex record("\r\n" + std::regex_replace(name, std::regex(R"([\\.()])"), R"(\$&)") +
                                   R"( \(2000-FDFF\): \d{4}\.\d\d\.\d\d\. [ \d]\d:\d\d:\d\d   Successful\.)");
    EXPECT_TRUE(std::regex_match(history(), record)) << history();
    const std::vector<std::string> lines = messageLines();
    ASSERT_EQ(lines.size(), 8u) << readFile(programFolder + "/TELDO.txt");
    const std::vector<std::string> expected{"File: " + name, "Connect...", "Connection right.",
                                            "Start address: 2000", "End address: FDFF",
                                            "Size: 56832 Byte (100%)", "The download is successful."};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(\d{4}\.\d\d\.\d\d\. [ \d]\d:\d\d:\d\d)"))) << lines[7];
    // The file is stored as chosen.
    EXPECT_EQ(values("HKCU\\Software\\Zelvic908")["File"], name);
}


// Start, then Cancel before the target answers, and Esc while awaiting it: the connection
// is given up, the port let go (a second start opens it again), nothing is programmed.
TEST_F(TeldowinWine, CancelAndEscapeGiveUpAwaitingTheTarget) {
    sim::Options options;
    options.answerAfter = 1 << 30;  // never answers: nobody presses its reset
    Target target(options);
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    start({WinePrefix::windowsPath(kSamples + "/demo.s19")});
    if (HasFatalFailure()) return;
    const std::string file = "File: " + WinePrefix::windowsPath(kSamples + "/demo.s19");
    const std::vector<std::string> givenUp{file, "Connect...", "Connection is broken"};
    click(main, kButton1X, kButton1Y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a handshake request or so
    click(main, kButton1X, kButton1Y);  // Cancel
    click(main, kButton1X, kButton1Y);  // Start again: the port was let go
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    keys(main, {"Escape"});
    finish();
    ASSERT_TRUE(reliability::endedWith(result, 0)) << reliability::describe(result) << result.err;
    EXPECT_EQ(messageLines(), givenUp);
    EXPECT_EQ(target.sim->stats().pagesProgrammed, 0);
    EXPECT_EQ(target.sim->stats().handshakes, 0);
    EXPECT_EQ(history(), "");
}

// A checksum fault on one page: its message, the page sent again, the run successful.
TEST_F(TeldowinWine, ChecksumFaultOnAPageIsRetried) {
    sim::Options options = autoReset();
    sim::Fault fault;
    fault.address = 0x2400;
    fault.attempt = 1;
    fault.kind = sim::FaultKind::Status;
    fault.status = 1;  // the loader's checksum error
    options.faults.push_back(fault);
    Target target(options);
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    const std::string file = kSamples + "/demo.s19";
    start({WinePrefix::windowsPath(file)});
    if (HasFatalFailure()) return;
    click(main, kButton1X, kButton1Y);
    ASSERT_TRUE(waitUntil([&] { return runOver(); }, 120000)) << history();
    finish();
    EXPECT_TRUE(historyEnds("   Checksumm error at page address 2400 !  Successful.")) << history();
    // The failed attempt is the history's; the list has the run's outcome.
    const std::vector<std::string> lines = messageLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "The download is successful.");
    int compared = 0;
    EXPECT_EQ(differences(file, target.sim->flash(), compared), 0);
    EXPECT_EQ(compared, 4096);
}

// COM5 names no device: the port layer's box (caption and body), then the window's line.
TEST_F(TeldowinWine, APortThatDoesNotExistIsReportedInABox) {
    ASSERT_TRUE(prefix->unmapCom(5)) << prefix->error();
    setValue("HKCU\\Software\\Zelvic908", "COM", "5");
    start({WinePrefix::windowsPath(kSamples + "/demo.s19")}, "-all,+msgbox");
    if (HasFatalFailure()) return;
    click(main, kButton1X, kButton1Y);
    // Wine fails the open or the configuration, by how the prefix names the missing port.
    const char* caption = R"(^DO908 Vurivazevi error\. Open serial port \((CreateFile|GetCommConfig)\)$)";
    const std::string box = awaitWindow(caption, 30000, false);
    if (box.empty()) {
        const ProcessResult shown = tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"});
        finish();
        FAIL() << "no port error box; windows:\n" << shown.out << "list:\n" << readFile(programFolder + "/TELDO.txt");
    }
    keys(box, {"Return"});
    EXPECT_TRUE(waitUntil([&] { return windowMatching(caption).empty(); }, 10000));
    finish();
    // The body, as Wine's trace quotes it: the port, the device, the system's reason.
    EXPECT_NE(result.err.find(R"(MSGBOX_OnInit L"COM5 = \\\\.\\COM5: )"), std::string::npos) << result.err;
    const std::vector<std::string> lines = messageLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Cannot open serial port!");
}

// The line gone mid-run: the receive thread's read fails and its box (owned by no window,
// from that thread) names the read; the run has ended meanwhile as a lost port.
TEST_F(TeldowinWine, APortLostMidRunIsReportedFromTheReceiveThread) {
    sim::Options options = autoReset();
    sim::Fault vanish;
    vanish.address = 0x2800;
    vanish.attempt = 1;
    vanish.kind = sim::FaultKind::Vanish;
    options.faults.push_back(vanish);
    Target target(options);
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    start({WinePrefix::windowsPath(kSamples + "/full.s19")}, "-all,+msgbox");
    if (HasFatalFailure()) return;
    click(main, kButton1X, kButton1Y);
    const char* caption = R"(^DO908 Vurivazevi error\. Read serial port \(ReadText\)$)";
    const std::string box = awaitWindow(caption, 60000, false);
    if (box.empty()) {
        const ProcessResult shown = tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"});
        finish();
        FAIL() << "no port error box; windows:\n" << shown.out << "history:\n" << history();
    }
    EXPECT_TRUE(waitUntil([&] { return runOver(); }, 30000)) << history();
    keys(box, {"Return"});
    EXPECT_TRUE(waitUntil([&] { return windowMatching(caption).empty(); }, 10000));
    finish();
    EXPECT_TRUE(historyEnds("Error!")) << history();
    EXPECT_NE(result.err.find(R"(MSGBOX_OnInit L"COM1 = \\\\.\\COM1: )"), std::string::npos) << result.err;
    const std::vector<std::string> lines = messageLines();
    ASSERT_GE(lines.size(), 3u) << readFile(programFolder + "/TELDO.txt");
    EXPECT_EQ(lines[lines.size() - 3], "Serial port lost at page address 2800 !");
    EXPECT_EQ(lines[lines.size() - 2], "The download does not successful!");
}

// HW info: Set 12 writes the ID into the simulator's flash, Get reads the block into the memo.
TEST_F(TeldowinWine, HwInfoSetThenGet) {
    Target target(autoReset());
    ASSERT_TRUE(target.ok);
    ASSERT_TRUE(prefix->mapCom(1, target.sim->linePath())) << prefix->error();
    start({WinePrefix::windowsPath(kSamples + "/demo.s19")});
    if (HasFatalFailure()) return;
    click(main, kFreeX, kFreeY, 3);
    keys(main, {"h"});  // &HW Info
    const std::string dialog = awaitWindow("HW info", 20000);
    ASSERT_FALSE(dialog.empty()) << "no HW info dialog";
    click(dialog, 48, 18);  // IDEdit
    typeText(dialog, "12");
    click(dialog, 309, 260);  // Set
    ASSERT_TRUE(waitUntil([&] { return target.sim->flash()[0x1F00] == 12; }, 60000));
    EXPECT_EQ(target.sim->flash()[0x1F01], 12);
    ASSERT_TRUE(waitUntil([&] { return runOver(); }, 60000)) << history();
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // the end-of-run pause
    click(dialog, 45, 260);  // Get
    ASSERT_TRUE(waitUntil([&] { return history().find("Successful.", history().find("Successful.") + 1) != std::string::npos; }, 60000))
        << history();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(dialog, 150, 120);  // CommentMemo
    keys(dialog, {"ctrl+a", "ctrl+c"});
    const ProcessResult copied = tool({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
    EXPECT_NE(copied.out.find("hc908-sim 68HC908 loader"), std::string::npos) << copied.out;
    finish();
}

// Position, size, COM, baud and file: stored in HKCU at the close, restored at the next
// start and stored again unchanged; HKLM's values are read while HKCU has no key.
TEST_F(TeldowinWine, SettingsRoundTripThroughTheRegistry) {
    const char* user = "HKCU\\Software\\Zelvic908";
    const std::string file = WinePrefix::windowsPath(kSamples + "/demo.s19");
    setValue(user, "COM", "3");
    setValue(user, "Baud", "19200");
    setValue(user, "Left", "120");
    setValue(user, "Top", "140");
    setValue(user, "Width", "600");
    setValue(user, "Height", "260");
    setValue(user, "File", file);
    start({});
    if (HasFatalFailure()) return;
    finish();
    std::map<std::string, std::string> stored = values(user);
    const std::map<std::string, std::string> first = stored;
    EXPECT_EQ(stored["COM"], "3");
    EXPECT_EQ(stored["Baud"], "19200");
    EXPECT_EQ(stored["Left"], "120");
    EXPECT_EQ(stored["Top"], "140");
    EXPECT_EQ(stored["Width"], "600");
    EXPECT_EQ(stored["Height"], "260");
    EXPECT_EQ(stored["File"], file);
    // The menu's 9600, then a second start: what the first stored comes back.
    start({});
    if (HasFatalFailure()) return;
    click(main, kFreeX, kFreeY, 3);
    keys(main, {"b", "9"});
    finish();
    stored = values(user);
    EXPECT_EQ(stored["Baud"], "9600");
    stored["Baud"] = first.at("Baud");
    EXPECT_EQ(stored, first);

    // Only the machine's key: its values are read and the user's key is written.
    reg({"delete", user, "/f"});
    const char* machine = "HKLM\\SOFTWARE\\Zelvic908";
    setValue(machine, "COM", "7");
    setValue(machine, "Baud", "57600");
    setValue(machine, "Left", "90");
    setValue(machine, "Top", "110");
    start({});
    if (HasFatalFailure()) return;
    finish();
    stored = values(user);
    EXPECT_EQ(stored["COM"], "7");
    EXPECT_EQ(stored["Baud"], "57600");
    EXPECT_EQ(stored["Left"], "90");
    EXPECT_EQ(stored["Top"], "110");
    EXPECT_EQ(values(machine).size(), 4u);  // never written
}

// At 144 DPI the window, its controls and its fonts are half as large again, and what it
// stores is the size at 96 DPI, so the next start at any DPI has the same window.
TEST_F(TeldowinWine, AtAHigherDpiTheWindowIsScaledAndStoresItsSizeAt96) {
    ASSERT_TRUE(prefix->setDpi(144)) << prefix->error();
    start({});
    const ProcessResult geometry = tool({"/usr/bin/xdotool", "getwindowgeometry", main});
    finish();
    ASSERT_TRUE(prefix->setDpi(96)) << prefix->error();
    // The client area (the X window Wine makes): 542 x 209 at 96 DPI.
    EXPECT_NE(geometry.out.find("Geometry: 813x314"), std::string::npos) << geometry.out;
    std::map<std::string, std::string> stored = values("HKCU\\Software\\Zelvic908");
    EXPECT_EQ(stored["Width"], "542");
    EXPECT_EQ(stored["Height"], "209");
}

// A file dropped from a file manager on the window is chosen as a pick: stored for the next
// start, and the open dialog's folder with it.
TEST_F(TeldowinWine, ADroppedFileIsChosen) {
#ifndef TELDO_XDND_DROP
    GTEST_SKIP() << "no Xlib: no drag-and-drop source";
#else
    const std::string file = folder->path() + "/dropped firmware.s19";
    std::filesystem::copy_file(kSamples + "/demo.s19", file);
    start({});
    if (HasFatalFailure()) return;
    const ProcessResult drop = tool({TELDO_XDND_DROP, main, std::to_string(kFreeX), std::to_string(kFreeY), file});
    EXPECT_TRUE(reliability::endedWith(drop, 0)) << drop.out << drop.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    finish();
    std::map<std::string, std::string> stored = values("HKCU\\Software\\Zelvic908");
    EXPECT_EQ(stored["File"], WinePrefix::windowsPath(file));
    EXPECT_EQ(stored["DialogDir"], WinePrefix::windowsPath(folder->path()) + "\\");
#endif
}

}  // namespace
}  // namespace teldo::test
