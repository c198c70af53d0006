// teldo-flash as a process against simulated targets in this process: what it downloads,
// what it prints, and how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/transfer_mode.h"
#include "image/firmware_image.h"
#include "sim/sim.h"
#include "tests/common/port_holder.h"
#include "tests/common/temp_dir.h"
#include "tools/process.h"

namespace teldo {
namespace {

using json = nlohmann::json;
using reliability::ProcessOptions;
using reliability::ProcessResult;
using reliability::describe;
using reliability::endedWith;
using reliability::runProcess;
using test::TempDir;

const std::string kDemo = TELDO_SAMPLES_DIR "/demo.s19";  // pages 2000-2FFF

struct Target {
    explicit Target(sim::Options options = {}) : sim(options) {
        std::string error;
        started = sim.openPseudoTerminal(error) && sim.start(error);
    }
    std::string path() const { return sim.linePath(); }
    sim::Simulator sim;
    bool started = false;
};

sim::Options fast() {
    sim::Options o;
    o.baud = 115200;
    return o;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

ProcessResult flash(std::vector<std::string> args, int timeoutMs = 60000) {
    args.insert(args.begin(), TELDO_FLASH);
    ProcessOptions options;
    options.timeoutMs = timeoutMs;
    return runProcess(args, options);
}

// Every byte the file puts in the image is in the target's flash.
::testing::AssertionResult flashHoldsFile(const sim::Simulator& target, const std::string& file) {
    class Label final : public TextHolder, public LineSink {
    public:
        const char* text() const override { return text_.c_str(); }
        void setText(const char* text) override { text_ = text; }
        void addLine(const char*) override {}
        std::string text_;
    } label;
    auto image = std::make_unique<FirmwareImage>();
    label.setText(file.c_str());
    ImageContext ctx{*image, label, label};
    std::atomic<TransferMode> mode{TransferMode::FileDownload};
    FillTable(ctx, mode);
    if (label.text_.empty()) return ::testing::AssertionFailure() << file << " was refused";
    const std::vector<std::uint8_t> bytes = target.flash();
    int present = 0;
    for (int a = 0; a < kImageSize; ++a) {
        if (image->presentFlags[a] == 0) continue;
        ++present;
        if (bytes[static_cast<std::size_t>(a)] != image->imageData[a])
            return ::testing::AssertionFailure() << "flash differs at " << std::hex << a;
    }
    if (present == 0) return ::testing::AssertionFailure() << "no bytes in " << file;
    return ::testing::AssertionSuccess();
}

json parse(const ProcessResult& r) {
    try {
        return json::parse(r.out);
    } catch (const json::exception& e) {
        ADD_FAILURE() << "stdout is not one JSON document: " << e.what() << "\n" << r.out;
        return json::object();
    }
}

TEST(TeldoFlash, OneTargetIsFlashedAndReportedInJson) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string history = dir.path("TELDO.his");
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--json", "--history", history, kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));

    const json doc = parse(r);
    EXPECT_EQ(doc["file"], kDemo);
    ASSERT_EQ(doc["targets"].size(), 1u);
    const json& t = doc["targets"][0];
    EXPECT_EQ(t["port"], target.path());
    EXPECT_EQ(t["device"], target.path());
    EXPECT_EQ(t["result"], "ok");
    EXPECT_EQ(t["pages"], 32);
    EXPECT_EQ(t["bytes"], 4096);
    EXPECT_EQ(t["start"], "2000");
    EXPECT_EQ(t["end"], "2FFF");
    EXPECT_GT(t["seconds"].get<double>(), 0.0);
    EXPECT_TRUE(t["failed_attempts"].empty());
    EXPECT_FALSE(t.contains("info"));

    // Human lines go to stderr with --json: the desktop program's texts.
    EXPECT_TRUE(contains(r.err, "Start address: 2000\nEnd address: 2FFF\nSize: 4096 Byte (7%)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "The download is successful.")) << r.err;
    const std::string record = readFile(history);
    EXPECT_EQ(record.rfind("\r\n" + kDemo + " (2000-2FFF): ", 0), 0u) << record;
    EXPECT_TRUE(record.size() > 11 && record.substr(record.size() - 11) == "Successful.") << record;
}

TEST(TeldoFlash, UsageErrorsAndRefusedFilesEndBeforeAnyPort) {
    TempDir dir;
    // RAM at 0x0080 is no place for a page: the memory map refuses the file.
    const std::string breach = dir.write("ram.s19", "S1050080AA557B\nS9030000FC\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{}, 2, "FILE is required"},
        {{"--write-id", "256"}, 2, "--write-id"},
        {{"--bogus", kDemo}, 2, "--bogus"},
        {{"-p", "COM17", kDemo}, 2, "COM1 to COM16"},
        {{"--read-info", kDemo}, 2, "excludes"},
        {{"--no-history", "--history", "x", kDemo}, 2, "excludes"},
        {{"--json", "-p", "/nonexistent/tty", dir.path("missing.s19")}, 3, "No such file or directory"},
        {{"--json", "-p", "/nonexistent/tty", breach}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        const ProcessResult r = flash(c.args);
        ASSERT_TRUE(endedWith(r, c.status)) << describe(r);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        if (c.status == 3) {
            const json doc = parse(r);
            ASSERT_EQ(doc["targets"].size(), 1u);
            EXPECT_EQ(doc["targets"][0]["result"], "refused");
        }
    }
}

// A missing device and one another program holds: the line names the device and the
// step in plain words (no comm driver call), and the JSON carries step, code and reason.
TEST(TeldoFlash, APortThatDoesNotOpenEndsWithStatus4AndSaysWhy) {
    TempDir dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string held = ptsname(master);
    test::PortHolderProcess holder(held);
    ASSERT_TRUE(holder.ok());
    struct Case {
        std::string device;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {dir.path("ttyNone"), ENOENT, "No such file or directory"},
        {held, EBUSY, "Device or resource busy (held by sleep, pid " + std::to_string(holder.pid()) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const ProcessResult r = flash({"--json", "-p", c.device, kDemo});
        ASSERT_TRUE(endedWith(r, 4)) << describe(r);
        EXPECT_TRUE(contains(r.err, "teldo-flash: " + c.device + ": cannot open: " + c.message + "\n"))
            << r.err;
        EXPECT_FALSE(contains(r.err, "CreateFile")) << r.err;
        EXPECT_FALSE(contains(r.err, "Vurivazevi")) << r.err;
        EXPECT_TRUE(contains(r.err, "Cannot open serial port!")) << r.err;
        const json target = parse(r)["targets"][0];
        EXPECT_EQ(target["result"], "port-error");
        EXPECT_EQ(target["error"], json({{"step", "open"}, {"code", c.code}, {"message", c.message}}));
    }
    close(master);
}

TEST(TeldoFlash, NoAnswerWithinTheTimeOutEndsWithStatus5) {
    sim::Options silent = fast();
    silent.answerAfter = 1000000;
    Target target(silent);
    ASSERT_TRUE(target.started);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = flash({"-p", target.path(), "--connect-timeout", "1", "--no-history", kDemo});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(endedWith(r, 5)) << describe(r);
    EXPECT_EQ(count(r.out, "Waiting for the target on " + target.path() + ": reset it now (Ctrl-C gives up)\n"), 1)
        << r.out;
    EXPECT_TRUE(contains(r.out, "No answer from the target.")) << r.out;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 30.0);  // generous: a loaded machine
}

TEST(TeldoFlash, APageThatFailsThreeTimesFailsTheRunWithItsAttempts) {
    sim::Options faulty = fast();
    sim::Fault checksum;
    std::string error;
    ASSERT_TRUE(sim::parseFault("2080:*:status=1", sim::RequestKind::PageWrite, checksum, error)) << error;
    faulty.faults.push_back(checksum);
    Target target(faulty);
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string history = dir.path("h.his");
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--json", "--history", history, kDemo});
    ASSERT_TRUE(endedWith(r, 1)) << describe(r);
    const json t = parse(r)["targets"][0];
    EXPECT_EQ(t["result"], "failed");
    EXPECT_EQ(t["pages"], 1);  // 2000 went, 2080 did not
    ASSERT_EQ(t["failed_attempts"].size(), 3u);
    for (const json& attempt : t["failed_attempts"]) {
        EXPECT_EQ(attempt["page"], "2080");
        EXPECT_EQ(attempt["message"], "Checksumm error at page address 2080 !");
    }
    EXPECT_TRUE(contains(r.err, "Checksumm error at page address 2080 !\nThe download does not successful!\n")) << r.err;
    const std::string record = readFile(history);
    EXPECT_EQ(count(record, "Checksumm error at page address 2080 !  "), 3) << record;
    EXPECT_TRUE(record.size() > 6 && record.substr(record.size() - 6) == "Error!") << record;
}

TEST(TeldoFlash, DryRunShowsRangeAndPagesAndOpensNoPort) {
    const ProcessResult r = flash({"--dry-run", "-p", "/nonexistent/tty", kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_EQ(r.out, "Start address: 2000\nEnd address: 2FFF\nSize: 4096 Byte (7%)\nPages 2000-2FFF: 32\n");
}

TEST(TeldoFlash, ReadInfoReportsTheIdAndText) {
    sim::Options o = fast();
    o.infoId = 7;
    o.infoText = "board 12";
    Target target(o);
    ASSERT_TRUE(target.started);
    const ProcessResult r = flash({"--read-info", "-p", target.path(), "-b", "115200", "--json", "--no-history"});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    const json doc = parse(r);
    EXPECT_TRUE(doc["file"].is_null());
    const json& t = doc["targets"][0];
    EXPECT_EQ(t["result"], "ok");
    EXPECT_EQ(t["info"]["id"], 7);
    EXPECT_EQ(t["info"]["text"], "board 12");
    EXPECT_TRUE(target.sim.programmedPages() == std::vector<bool>(sim::kFlashPages, false));
}

TEST(TeldoFlash, WriteIdSendsPage62WithTheIdTwice) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    const ProcessResult r = flash({"--write-id", "200", "-p", target.path(), "-b", "115200", "--no-history"});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(contains(r.out, "Start address: 1F00\nEnd address: 1F7F\nSize: 128 Byte (1%)\n")) << r.out;
    const std::vector<std::uint8_t> bytes = target.sim.flash();
    EXPECT_EQ(bytes[0x1F00], 200);
    EXPECT_EQ(bytes[0x1F01], 200);
    std::vector<bool> only62(sim::kFlashPages, false);
    only62[62] = true;
    EXPECT_TRUE(target.sim.programmedPages() == only62);
}

TEST(TeldoFlash, TraceHasEveryByteOfAPageExchangeWithTimeStamps) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string trace = dir.path("wire.txt");
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--no-history", "--trace", trace, kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    std::istringstream lines(readFile(trace));
    const std::regex format(R"(\+(\d+)\.(\d{6}) ([<>]) ([0-9A-F]{2}))");
    std::string line;
    std::string sent;
    std::string received;
    double last = 0;
    int n = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, format)) << line;
        const double t = std::stod(m[1].str() + "." + m[2].str());
        EXPECT_GE(t, last - 0.0005) << line;  // two threads write; each its own in order
        last = std::max(last, t);
        (m[3] == ">" ? sent : received) += m[4].str() + " ";
        ++n;
    }
    // Four handshake requests, the first page's frame and its reply.
    EXPECT_EQ(sent.rfind("4B 4B 4B 4B 55 AA 20 00 ", 0), 0u) << sent.substr(0, 60);
    EXPECT_EQ(received.rfind("B4 B4 B4 B4 AA 55 20 00 00 ", 0), 0u) << received.substr(0, 60);
    EXPECT_EQ(n, 4 + 32 * 133 + 4 + 32 * 5);
}

TEST(TeldoFlash, ResetPulseOnALineWithoutModemLinesStillDownloads) {
    for (const char* line : {"dtr", "rts"}) {
        SCOPED_TRACE(line);
        Target target(fast());
        ASSERT_TRUE(target.started);
        const ProcessResult r = flash({"--reset", line, "-p", target.path(), "-b", "115200", "--no-history", kDemo});
        ASSERT_TRUE(endedWith(r, 0)) << describe(r);
        EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));
    }
}

TEST(TeldoFlash, ListPortsShowsTheDeviceThatACOMNumberNames) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    ProcessOptions options;
    options.env = {"TELDO_COM3=" + target.path()};
    const ProcessResult r = runProcess({TELDO_FLASH, "--list-ports"}, options);
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(contains(r.out, target.path() + "  COM3\n")) << r.out;
}

// A child we can interrupt: its output goes to files of the folder.
class Child {
public:
    Child(const std::vector<std::string>& args, const TempDir& dir)
        : out_(dir.path("child.out")), err_(dir.path("child.err")) {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void interrupt() const { kill(pid_, SIGINT); }
    // The exit status, or -1 when it did not end by exit() within the limit.
    int wait(int limitMs) {
        for (int waited = 0; waited < limitMs; waited += 10) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }
private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

TEST(TeldoFlash, CtrlCMidRunEndsWith130AndReleasesThePort) {
    sim::Options slow = fast();
    slow.programMs = 100;  // 32 pages take seconds: time to interrupt
    slow.autoReset = true;
    Target target(slow);
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string history = dir.path("h.his");
    Child child({TELDO_FLASH, "-p", target.path(), "-b", "115200", "--json", "--history", history, kDemo}, dir);
    ASSERT_TRUE(target.sim.waitForRequests(3, 20000));
    child.interrupt();
    ASSERT_EQ(child.wait(20000), 130) << child.err();
    const json t = json::parse(child.out())["targets"][0];
    EXPECT_EQ(t["result"], "interrupted");
    EXPECT_LT(t["pages"].get<int>(), 32);
    EXPECT_TRUE(contains(child.err(), "Interrupted.")) << child.err();
    const std::string record = readFile(history);
    EXPECT_TRUE(contains(record, "Interrupted at page address ")) << record;

    // Nothing is left held: the same port takes the next run at once.
    const ProcessResult again = flash({"-p", target.path(), "-b", "115200", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(again, 0)) << describe(again);
    EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));
}

TEST(TeldoFlash, CtrlCWhileWaitingForTheTargetEndsWith130) {
    sim::Options silent = fast();
    silent.answerAfter = 1000000;
    Target target(silent);
    ASSERT_TRUE(target.started);
    TempDir dir;
    Child child({TELDO_FLASH, "-p", target.path(), "--connect-timeout", "0", "--no-history", kDemo}, dir);
    for (int i = 0; i < 2000 && !contains(child.out(), "Waiting for the target"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.interrupt();
    ASSERT_EQ(child.wait(20000), 130) << child.err();
}


// Eight targets in one process; target `faulty` (or none: -1) fails its page 2080.
struct Gang {
    explicit Gang(int faulty) {
        for (int i = 0; i < 8; ++i) {
            sim::Options o = fast();
            if (i == faulty) {
                sim::Fault checksum;
                std::string error;
                sim::parseFault("2080:*:status=1", sim::RequestKind::PageWrite, checksum, error);
                o.faults.push_back(checksum);
            }
            targets.push_back(std::make_unique<Target>(o));
            started = started && targets.back()->started;
            ports.push_back("-p");
            ports.push_back(targets.back()->path());
        }
    }
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::string> ports;
    bool started = true;
};

TEST(TeldoFlashGang, EightTargetsAtOnceAllHoldTheFileAndKeepTheirRecordsWhole) {
    Gang gang(-1);
    ASSERT_TRUE(gang.started);
    TempDir dir;
    const std::string history = dir.path("TELDO.his");
    std::vector<std::string> args = gang.ports;
    for (const char* a : {"-b", "115200", "--json", "--history"}) args.push_back(a);
    args.push_back(history);
    args.push_back(kDemo);
    const ProcessResult r = flash(args);
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    const json doc = parse(r);
    ASSERT_EQ(doc["targets"].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc["targets"][i]["port"], gang.targets[static_cast<std::size_t>(i)]->path());
        EXPECT_EQ(doc["targets"][i]["result"], "ok");
        EXPECT_TRUE(flashHoldsFile(gang.targets[static_cast<std::size_t>(i)]->sim, kDemo));
    }
    // Eight whole records and nothing else: none was cut into by another.
    const std::string records = readFile(history);
    const std::string head = "\r\n" + kDemo + " (2000-2FFF): ";
    int whole = 0;
    for (std::size_t at = 0; at < records.size(); ++whole) {
        ASSERT_EQ(records.compare(at, head.size(), head), 0) << records.substr(at);
        const std::size_t next = records.find("\r\n", at + head.size());
        const std::string rest = records.substr(at + head.size(), next == std::string::npos ? std::string::npos : next - at - head.size());
        EXPECT_TRUE(std::regex_match(rest, std::regex(R"(\d{4}\.\d\d\.\d\d\. [ \d]\d:\d\d:\d\d   Successful\.)"))) << rest;
        at = next;
    }
    EXPECT_EQ(whole, 8) << records;
    // The end table names every port.
    for (const auto& t : gang.targets) EXPECT_TRUE(contains(r.err, t->path() + "  ")) << r.err;
}

TEST(TeldoFlashGang, OneFailingTargetLeavesTheOtherSevenFlashed) {
    Gang gang(3);
    ASSERT_TRUE(gang.started);
    std::vector<std::string> args = gang.ports;
    for (const char* a : {"-b", "115200", "--json", "--no-history"}) args.push_back(a);
    args.push_back(kDemo);
    const ProcessResult r = flash(args);
    ASSERT_TRUE(endedWith(r, 1)) << describe(r);
    const json doc = parse(r);
    ASSERT_EQ(doc["targets"].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const json& t = doc["targets"][i];
        if (i == 3) {
            EXPECT_EQ(t["result"], "failed");
            EXPECT_EQ(t["failed_attempts"].size(), 3u);
        } else {
            EXPECT_EQ(t["result"], "ok");
            EXPECT_TRUE(t["failed_attempts"].empty());
            EXPECT_TRUE(flashHoldsFile(gang.targets[static_cast<std::size_t>(i)]->sim, kDemo));
        }
    }
}

// SDCC's Intel HEX output as it comes, and the S-record twin srec_cat makes of it.
TEST(TeldoFlash, IntelHexFlashesAsItsSRecordTwin) {
    const std::string hex = TELDO_GOLDEN_DIR "/sdcc_app.ihx";
    TempDir dir;
    const std::string twin = dir.path("twin.s19");
    const ProcessResult made = runProcess({"/usr/bin/srec_cat", hex, "-intel", "-execution-start-address=0x2002", "-o",
                                           twin, "-motorola", "-address-length=2"},
                                          ProcessOptions{});
    ASSERT_TRUE(endedWith(made, 0)) << describe(made);

    Target fromHex(fast());
    Target fromTwin(fast());
    ASSERT_TRUE(fromHex.started && fromTwin.started);
    const ProcessResult a = flash({"-p", fromHex.path(), "-b", "115200", "--no-history", hex});
    ASSERT_TRUE(endedWith(a, 0)) << describe(a);
    EXPECT_TRUE(contains(a.out, "Start address: 2000\nEnd address: 217F\n")) << a.out;
    const ProcessResult b = flash({"-p", fromTwin.path(), "-b", "115200", "--no-history", twin});
    ASSERT_TRUE(endedWith(b, 0)) << describe(b);
    EXPECT_TRUE(flashHoldsFile(fromHex.sim, twin));
    EXPECT_EQ(fromHex.sim.flash(), fromTwin.sim.flash());
    EXPECT_EQ(fromHex.sim.programmedPages(), fromTwin.sim.programmedPages());
}

// The port named does not exist: status 3, not 4, shows it was never tried.
TEST(TeldoFlash, IntelHexWithABadChecksumIsRefusedBeforeThePortOpens) {
    const std::string hex = TELDO_GOLDEN_DIR "/hex_bad_checksum.hex";
    const ProcessResult r = flash({"--json", "-p", "/nonexistent/tty", hex});
    ASSERT_TRUE(endedWith(r, 3)) << describe(r);
    EXPECT_TRUE(contains(r.err, "Bad object record format in file " + hex + " ")) << r.err;
    EXPECT_EQ(parse(r)["targets"][0]["result"], "refused");
}

// A loader that listens 150 ms after each reset and then starts the application: teldo-flash's
// request every 100 ms meets every window, whatever the moment of the reset.
TEST(TeldoFlash, EveryResetOfABrieflyListeningLoaderIsMet) {
    sim::Options options = fast();
    options.listenMs = 150;
    Target target(options);
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string file = dir.write("one_page.s19", "S10520002010AA\nS9\n");
    std::mt19937 phases(7);
    constexpr int kResets = 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the power-on window
    for (int i = 0; i < kResets; ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> waiting{false};
        ProcessOptions run;
        run.timeoutMs = 60000;
        run.watch = [&](const std::string& out, int) {
            if (contains(out, "Waiting for the target")) waiting.store(true);
        };
        ProcessResult result;
        std::thread flasher([&] {
            result = runProcess({TELDO_FLASH, "-p", target.path(), "-b", "115200", "--connect-timeout", "10",
                                 "--no-history", file},
                                run);
        });
        while (!waiting.load() && target.sim.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Long past the last window: a connection now could only come from this reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + std::uniform_int_distribution<int>(0, 99)(phases)));
        EXPECT_EQ(target.sim.stats().handshakes, i);
        target.sim.reset();
        flasher.join();
        ASSERT_TRUE(endedWith(result, 0)) << describe(result);
        EXPECT_EQ(target.sim.stats().handshakes, i + 1);
    }
    EXPECT_EQ(target.sim.stats().pagesProgrammed, kResets);
}

// Replies in their time, as the link with prompt reads takes them, one target per case in
// one gang at 38400 (a page frame: 34.6 ms on the wire). Four hostile targets answer page
// 2080 0, 3, 10 or 20 ms after their good reply for 2000, before they can have heard the
// frame for 2080, and then ignore that frame; the fifth gives 2080 a late reply (past the
// 5 s) and 2400 two checksum errors. Each run succeeds only with every page in the flash,
// in the requests a run in step takes: 2080 once more; 2080 once and 2400 twice more.
TEST(TeldoFlash, RepliesCountOnlyOnceTheirFrameCanHaveBeenHeard) {
    struct Case {
        const char* faults[3];
        int requests;
    };
    const Case cases[] = {
        {{"2000:1:extra=0"}, 33},
        {{"2000:1:extra=3"}, 33},
        {{"2000:1:extra=10"}, 33},
        {{"2000:1:extra=20"}, 33},
        {{"2080:1:late", "2400:1:status=1", "2400:2:status=1"}, 35},
    };
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::string> args;
    for (const Case& c : cases) {
        sim::Options o;
        for (const char* text : c.faults) {
            if (text == nullptr) continue;
            sim::Fault fault;
            std::string error;
            ASSERT_TRUE(sim::parseFault(text, sim::RequestKind::PageWrite, fault, error)) << error;
            o.faults.push_back(fault);
        }
        targets.push_back(std::make_unique<Target>(o));
        ASSERT_TRUE(targets.back()->started);
        args.insert(args.end(), {"-p", targets.back()->path()});
    }
    args.insert(args.end(), {"--json", "--no-history", kDemo});
    const ProcessResult r = flash(args);
    EXPECT_TRUE(endedWith(r, 0)) << describe(r);
    const json doc = parse(r);
    ASSERT_EQ(doc["targets"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].faults[0]);
        EXPECT_EQ(doc["targets"][i]["result"], "ok");
        EXPECT_TRUE(flashHoldsFile(targets[i]->sim, kDemo));
        EXPECT_EQ(targets[i]->sim.stats().requests, cases[i].requests);
        EXPECT_EQ(doc["targets"][i]["failed_attempts"][0]["message"],
                  "Timeout error at page address 2080 on the PC!");
    }
}

}  // namespace
}  // namespace teldo
