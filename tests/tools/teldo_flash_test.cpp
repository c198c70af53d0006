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
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <climits>
#include <cctype>
#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/transfer_mode.h"
#include "image/firmware_image.h"
#include "link/port_access.h"
#include "sim/sim.h"
#include "tests/common/port_holder.h"
#include "tests/common/ser2net.h"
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

// The counts expected for this file below follow from its range: 2000-2FFF is 4096 bytes, 32 pages
// of 128 bytes, and 7% of the full range. A different sample file would need new numbers in those
// tests.
const std::string kDemo = TELDO_SAMPLES_DIR "/demo.s19";  // pages 2000-2FFF

// A simulated target on a pseudo terminal, living in the test process while teldo-flash runs as a
// separate one. The constructor cannot return an error, so it leaves the outcome in started, and a
// test has to check that before it uses path().
struct Target {
    explicit Target(sim::Options options = {}) : sim(options) {
        std::string error;
        // The terminal has to exist before the simulator starts on it; if opening fails, start()
        // is not called and started stays false.
        started = sim.openPseudoTerminal(error) && sim.start(error);
    }
    std::string path() const { return sim.linePath(); }
    sim::Simulator sim;
    bool started = false;
};

// Options for a quick run. A page frame of 133 bytes, at ten bits a byte, takes about 12 ms at
// 115200 against 69 ms at 19200. Downloads from such a target pass "-b 115200" so that both ends
// agree.
sim::Options fast() {
    sim::Options o;
    o.baud = 115200;
    return o;
}

// Binary mode keeps the "\r\n" of the history records as written. A file that cannot be opened
// gives an empty string, so a missing file shows up as a failed comparison in the caller.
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
    // The search resumes one character after each hit, not after the whole match, so overlapping
    // hits count too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs teldo-flash with the given arguments and waits for its end. The arguments are taken by
// value because the program path is inserted in front. Tests that must interrupt the program or
// replace its stdout use Child or OnTerminal instead.
ProcessResult flash(std::vector<std::string> args, int timeoutMs = 60000) {
    args.insert(args.begin(), TELDO_FLASH);
    ProcessOptions options;
    options.timeoutMs = timeoutMs;
    return runProcess(args, options);
}

// Every byte the file puts in the image is in the target's flash.
::testing::AssertionResult flashHoldsFile(const sim::Simulator& target, const std::string& file) {
    // Stands in for the program's text field and its line list at once. The text matters, since it
    // carries the file name into FillTable and the verdict out again; the lines are dropped.
    class Label final : public TextHolder, public LineSink {
    public:
        const char* text() const override { return text_.c_str(); }
        void setText(const char* text) override { text_ = text; }
        void addLine(const char*) override {}
        std::string text_;
    } label;
    // The file is loaded with the program's own loader, so the comparison covers the transfer and
    // not the parsing. The golden tests and the S-record twin test are what check the parsing.
    auto image = std::make_unique<FirmwareImage>();
    label.setText(file.c_str());
    ImageContext ctx{*image, label, label};
    std::atomic<TransferMode> mode{TransferMode::FileDownload};
    FillTable(ctx, mode);
    // FillTable reports a refused file by clearing the name, so an empty text here means that
    // there is no image to compare.
    if (label.text_.empty()) return ::testing::AssertionFailure() << file << " was refused";
    const std::vector<std::uint8_t> bytes = target.flash();
    int present = 0;
    for (int a = 0; a < kImageSize; ++a) {
        // Addresses the file does not mention are skipped, so other pages may hold anything. A
        // test that cares about the rest of the flash checks it separately, for example through
        // programmedPages().
        if (image->presentFlags[a] == 0) continue;
        ++present;
        if (bytes[static_cast<std::size_t>(a)] != image->imageData[a])
            return ::testing::AssertionFailure() << "flash differs at " << std::hex << a;
    }
    // Without this check an image with no bytes would match any flash, and the assertion would
    // pass without having compared anything.
    if (present == 0) return ::testing::AssertionFailure() << "no bytes in " << file;
    return ::testing::AssertionSuccess();
}

// The whole of stdout has to be one document: a stray line before or after it makes the parser
// throw. The failure is recorded together with the text and an empty object is returned, so the
// exception does not end the test without showing the output.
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
    // Both records are asked for in one run, so the same download is checked three ways: the flash
    // contents, the JSON on stdout and the history file.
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
    // 4096 bytes at 128 bytes a page make 32 pages.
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
    // rfind with position 0 can only match at the very start, so this means "begins with". The
    // same idiom is used for frames, usage text and progress bars below.
    EXPECT_EQ(record.rfind("\r\n" + kDemo + " (2000-2FFF): ", 0), 0u) << record;
    EXPECT_TRUE(record.size() > 11 && record.substr(record.size() - 11) == "Successful.") << record;
}

TEST(TeldoFlash, UsageErrorsAndRefusedFilesEndBeforeAnyPort) {
    // The record ends in "Successful.", 11 characters, with no line end after it: each record
    // brings its "\r\n" at the front instead.
    TempDir dir;
    // RAM at 0x0080 is no place for a page: the memory map refuses the file.
    const std::string breach = dir.write("ram.s19", "S1050080AA557B\nS9030000FC\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // The order of checks is what the statuses show. Bad arguments end with 2 and a bad file with
    // 3; the port in the last two cases does not exist, so a run that had tried it first would end
    // with 4.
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
        // The first case has no arguments, and back() on an empty vector is undefined, hence the
        // placeholder.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        const ProcessResult r = flash(c.args);
        ASSERT_TRUE(endedWith(r, c.status)) << describe(r);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        // A refused file still gives a complete document with one entry for the one port named, so
        // a script can read the result in the same place as after a download.
        if (c.status == 3) {
            const json doc = parse(r);
            ASSERT_EQ(doc["targets"].size(), 1u);
            EXPECT_EQ(doc["targets"][0]["result"], "refused");
        }
    }
}

// One usage block with the four forms, not CLI11's generic "Usage:" line beside a list of
// forms in the description.
TEST(TeldoFlash, HelpHasOneUsageBlock) {
    const ProcessResult r = flash({"--help"});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    const std::size_t usage = r.out.find("Usage: teldo-flash [options] FILE.s19");
    ASSERT_NE(usage, std::string::npos) << r.out;
    const std::string rest =
        "\n       teldo-flash --list-ports\n"
        "       teldo-flash --read-info [options]\n"
        "       teldo-flash --write-id N [options]\n";
    // The three other forms have to follow directly after the first usage line: the comparison
    // starts at that line's newline, which is also the first character of the expected block.
    EXPECT_EQ(r.out.compare(r.out.find('\n', usage), rest.size(), rest), 0) << r.out;
    // First and last occurrence being equal proves that the text appears exactly once.
    EXPECT_EQ(r.out.find("teldo-flash --list-ports"), r.out.rfind("teldo-flash --list-ports")) << r.out;
    EXPECT_EQ(r.out.find("Usage"), r.out.rfind("Usage")) << r.out;
}

// A missing device and one another program holds: the line names the device and the
// step in plain words (no comm driver call), and the JSON carries step, code and reason.
TEST(TeldoFlash, APortThatDoesNotOpenEndsWithStatus4AndSaysWhy) {
    TempDir dir;
    // The test makes its own pseudo terminal here instead of using a simulator, because only a
    // device that exists and is held by another process is needed. The master stays open until the
    // end, since the slave device goes away with it.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string held = ptsname(master);
    // The holder is a separate process, so the error message can name it and its pid. It has to be
    // running before the cases are built, because the expected text contains that pid.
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
        // The whole error object is compared, so an extra or missing key fails as well. The code
        // is the errno value and the message its text, with the holder added when the port is
        // busy.
        EXPECT_EQ(target["error"], json({{"step", "open"}, {"code", c.code}, {"message", c.message}}));
    }
    close(master);
}

TEST(TeldoFlash, NoAnswerWithinTheTimeOutEndsWithStatus5) {
    sim::Options silent = fast();
    // Keeps the target silent for longer than the run waits, so the connection ends by its
    // time-out.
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
    // The lower bound shows that the full second of --connect-timeout was spent waiting; without
    // it, a program that gave up at once would pass.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 30.0);  // generous: a loaded machine
}

TEST(TeldoFlash, APageThatFailsThreeTimesFailsTheRunWithItsAttempts) {
    sim::Options faulty = fast();
    sim::Fault checksum;
    std::string error;
    // The fault text reads: page address, which attempt, what happens. The star hits every attempt
    // at page 2080, so no retry can succeed; "2400:1:status=1" further below hits only the first.
    ASSERT_TRUE(sim::parseFault("2080:*:status=1", sim::RequestKind::PageWrite, checksum, error)) << error;
    faulty.faults.push_back(checksum);
    Target target(faulty);
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string history = dir.path("h.his");
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--json", "--history", history, kDemo});
    // The run ends with 1 here, the status for a download that began and failed, as opposed to 4
    // for a lost port or 5 for no answer.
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
    // The history keeps one message for each of the three attempts and closes with a single
    // "Error!", so one failed run is still one record.
    EXPECT_EQ(count(record, "Checksumm error at page address 2080 !  "), 3) << record;
    EXPECT_TRUE(record.size() > 6 && record.substr(record.size() - 6) == "Error!") << record;
}

TEST(TeldoFlash, DryRunShowsRangeAndPagesAndOpensNoPort) {
    // A port that does not exist proves the point: had the dry run tried to open it, the status
    // would be 4 and not 0.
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
    // No file takes part in reading the info block, so the key is present with a null value
    // instead of being left out.
    EXPECT_TRUE(doc["file"].is_null());
    const json& t = doc["targets"][0];
    EXPECT_EQ(t["result"], "ok");
    EXPECT_EQ(t["info"]["id"], 7);
    EXPECT_EQ(t["info"]["text"], "board 12");
    // A read must leave the flash alone: the expected vector has one false for each page.
    EXPECT_TRUE(target.sim.programmedPages() == std::vector<bool>(sim::kFlashPages, false));
    // What it read, and no range lines: a block read has no range.
    EXPECT_TRUE(contains(r.err, "ID: 7\nText: board 12\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "Start address")) << r.err;
}

// Page 62 begins at 62 * 128 = 7936, which is 1F00 hex. The 128 bytes are about 0.2% of the full
// range, and the expected text shows them as 1%.
TEST(TeldoFlash, WriteIdSendsPage62WithTheIdTwice) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    const ProcessResult r = flash({"--write-id", "200", "-p", target.path(), "-b", "115200", "--no-history"});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(contains(r.out, "Start address: 1F00\nEnd address: 1F7F\nSize: 128 Byte (1%)\n")) << r.out;
    const std::vector<std::uint8_t> bytes = target.sim.flash();
    EXPECT_EQ(bytes[0x1F00], 200);
    EXPECT_EQ(bytes[0x1F01], 200);
    // The vector allows page 62 and nothing else, so a write to a neighbouring page fails the test
    // even if the ID bytes are right.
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
    // One line per byte: seconds with six decimals, the direction, two hex digits. regex_match
    // needs the whole line to fit, so trailing text is an error too.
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
        // The largest time so far is kept, not the latest one; otherwise a series of slightly
        // earlier stamps could drift backwards step by step and still pass.
        last = std::max(last, t);
        (m[3] == ">" ? sent : received) += m[4].str() + " ";
        ++n;
    }
    // Four handshake requests, the first page's frame and its reply.
    EXPECT_EQ(sent.rfind("4B 4B 4B 4B 55 AA 20 00 ", 0), 0u) << sent.substr(0, 60);
    EXPECT_EQ(received.rfind("B4 B4 B4 B4 AA 55 20 00 00 ", 0), 0u) << received.substr(0, 60);
    // Bytes expected: 4 requests, 32 frames of 133 bytes, 4 answers and 32 replies of 5 bytes,
    // together 4424. A frame is 55 AA, a two-byte address, the 128 data bytes and one more byte; a
    // reply is AA 55, the address and a status.
    EXPECT_EQ(n, 4 + 32 * 133 + 4 + 32 * 5);
}

// A pseudo terminal has no DTR or RTS to pulse, so the reset cannot take effect. The run is
// expected to carry on and download all the same.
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
    // The variable is set for the started process only, so the mapping of COM3 does not leak into
    // the tests that follow.
    options.env = {"TELDO_COM3=" + target.path()};
    const ProcessResult r = runProcess({TELDO_FLASH, "--list-ports"}, options);
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(contains(r.out, target.path() + "  COM3\n")) << r.out;
}

// A child we can interrupt: its output goes to files of the folder.
class Child {
public:
    // stdoutFd: the child's standard output instead of the file (say a pipe nobody reads).
    Child(const std::vector<std::string>& args, const TempDir& dir, int stdoutFd = -1)
        : out_(dir.path("child.out")), err_(dir.path("child.err")) {
        // The parent goes straight back to the test while the program runs, which is what
        // runProcess does not allow. Between fork and execv the child only redirects its output
        // and builds argv.
        pid_ = fork();
        if (pid_ == 0) {
            const int out = stdoutFd >= 0 ? stdoutFd : open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // With stdoutFd the caller's descriptor becomes the standard output and child.out is
            // not written, so out() has nothing of this run to return.
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffers copied from
            // the test program, which would otherwise run a second time in the child.
            _exit(127);
        }
    }
    ~Child() {
        // A process not yet collected is killed and waited for, so a test that stops at an ASSERT
        // leaves neither a running program nor a zombie behind. After a successful wait() the pid
        // may belong to another process and must not be signalled.
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void interrupt(int signal = SIGINT) const { kill(pid_, signal); }
    // The exit status, or -1 when it did not end by exit() within the limit.
    int wait(int limitMs) {
        // Polls in steps of 10 ms, so a limit of 20000 means roughly 20 seconds. After the limit
        // status_ is still -1 and the destructor ends the process.
        for (int waited = 0; waited < limitMs; waited += 10) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                // Death by a signal gives 1000 plus its number, so it cannot be mistaken for an
                // exit status: a program killed by SIGINT gives 1002, one that handles it and
                // exits gives 130.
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
    // The same target serves the second run at the end of the test, with no reset() call in
    // between, so it has to become ready for a new connection by itself.
    slow.autoReset = true;
    Target target(slow);
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string history = dir.path("h.his");
    Child child({TELDO_FLASH, "-p", target.path(), "-b", "115200", "--json", "--history", history, kDemo}, dir);
    // The signal waits for the third request, so it arrives in the middle of the download and not
    // during the handshake or before the program is ready for it.
    ASSERT_TRUE(target.sim.waitForRequests(3, 20000));
    child.interrupt();
    ASSERT_EQ(child.wait(20000), 130) << child.err();
    const json t = json::parse(child.out())["targets"][0];
    EXPECT_EQ(t["result"], "interrupted");
    // Fewer than 32 pages proves that the signal cut the run short and did not merely arrive after
    // the last page.
    EXPECT_LT(t["pages"].get<int>(), 32);
    EXPECT_TRUE(contains(child.err(), "Interrupted.")) << child.err();
    const std::string record = readFile(history);
    EXPECT_TRUE(contains(record, "Interrupted at page address ")) << record;

    // Nothing is left held: the same port takes the next run at once.
    const ProcessResult again = flash({"-p", target.path(), "-b", "115200", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(again, 0)) << describe(again);
    EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));
}

// As shells expect: 128 + the signal.
TEST(TeldoFlash, ASignalWhileWaitingForTheTargetEndsWith128PlusItsNumber) {
    // The numbers follow from the signals: 128 + 2 for SIGINT, 128 + 15 for SIGTERM and 128 + 1
    // for SIGHUP.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        sim::Options silent = fast();
        silent.answerAfter = 1000000;
        Target target(silent);
        ASSERT_TRUE(target.started);
        TempDir dir;
        Child child({TELDO_FLASH, "-p", target.path(), "--connect-timeout", "0", "--no-history", "--json", kDemo}, dir);
        // Waits up to about 20 seconds for the prompt, which goes to stderr because of --json. A
        // signal sent before the program has set up its handling could end it by default action,
        // and the status would not be the one checked.
        for (int i = 0; i < 2000 && !contains(child.err(), "Waiting for the target"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.interrupt(signal);
        ASSERT_EQ(child.wait(20000), status) << child.err();
        EXPECT_EQ(json::parse(child.out())["targets"][0]["result"], "interrupted");
    }
}


// Eight targets in one process; target `faulty` (or none: -1) fails its page 2080.
struct Gang {
    // Builds the targets and, in the same order, a flat argument list of "-p", path pairs that a
    // test can put straight on the command line. Target i is therefore entry i of the JSON and has
    // its path at ports[2 * i + 1].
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
            // One target that fails to start makes the whole gang unusable, so a test needs to
            // look at this flag only.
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
    // Each pass checks one record: the head at position at, then the rest up to the next "\r\n".
    // After the last record next is npos, which is larger than any size and ends the loop.
    for (std::size_t at = 0; at < records.size(); ++whole) {
        ASSERT_EQ(records.compare(at, head.size(), head), 0) << records.substr(at);
        const std::size_t next = records.find("\r\n", at + head.size());
        const std::string rest = records.substr(at + head.size(), next == std::string::npos ? std::string::npos : next - at - head.size());
        // The rest has to be a date, a time and "Successful." with nothing more. Text of another
        // target mixed into the record would break the match, even if the number of records were
        // right.
        EXPECT_TRUE(std::regex_match(rest, std::regex(R"(\d{4}\.\d\d\.\d\d\. [ \d]\d:\d\d:\d\d   Successful\.)"))) << rest;
        at = next;
    }
    EXPECT_EQ(whole, 8) << records;
    // The end table names every port.
    for (const auto& t : gang.targets) EXPECT_TRUE(contains(r.err, t->path() + "  ")) << r.err;
}

// The failing target is in the middle, at index 3, so there are targets both before and after it
// that have to finish. One failure is enough for status 1.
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
    // The twin is made at run time from the same input by an independent tool, so the two files
    // cannot drift apart. The start address is passed in explicitly for the conversion.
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
    // The target flashed from the hex file is compared with the S-record twin, so the two loaders
    // check each other. Comparing whole flashes and page maps afterwards also catches bytes or
    // pages that only one of them wrote.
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
    // One record with two bytes at 2000, hence a single page and a short run. That lets the last
    // check equate the number of programmed pages with the number of resets.
    const std::string file = dir.write("one_page.s19", "S10520002010AA\nS9\n");
    // A fixed seed gives the same series of delays in every run, so a failure can be repeated.
    std::mt19937 phases(7);
    constexpr int kResets = 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the power-on window
    for (int i = 0; i < kResets; ++i) {
        SCOPED_TRACE(i);
        // Set from the thread that runs the process and read by the test thread, so it has to be
        // atomic.
        std::atomic<bool> waiting{false};
        ProcessOptions run;
        run.timeoutMs = 60000;
        run.watch = [&](const std::string& out, int) {
            if (contains(out, "Waiting for the target")) waiting.store(true);
        };
        ProcessResult result;
        // The program runs in a thread because the test has to reset the target while it waits.
        // result is written there and may be read only after join().
        std::thread flasher([&] {
            result = runProcess({TELDO_FLASH, "-p", target.path(), "-b", "115200", "--connect-timeout", "10",
                                 "--no-history", file},
                                run);
        });
        while (!waiting.load() && target.sim.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Long past the last window: a connection now could only come from this reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + std::uniform_int_distribution<int>(0, 99)(phases)));
        // Still i before the reset shows that no connection came from an earlier window; i + 1
        // after the run ties the new one to this reset.
        EXPECT_EQ(target.sim.stats().handshakes, i);
        target.sim.reset();
        flasher.join();
        ASSERT_TRUE(endedWith(result, 0)) << describe(result);
        EXPECT_EQ(target.sim.stats().handshakes, i + 1);
    }
    EXPECT_EQ(target.sim.stats().pagesProgrammed, kResets);
}

// Replies in their time, as the link with prompt reads takes them, one target per case in
// one gang at 19200 (a page frame: 69 ms on the wire, room for a busy machine's lateness). Four hostile targets answer page
// 2080 0, 3, 10 or 20 ms after their good reply for 2000, before they can have heard the
// frame for 2080, and then ignore that frame; the fifth gives 2080 a late reply (past the
// 5 s) and 2400 two checksum errors. Each run succeeds only with every page in the flash,
// in the requests a run in step takes: 2080 once more; 2080 once and 2400 twice more.
TEST(TeldoFlash, RepliesCountOnlyOnceTheirFrameCanHaveBeenHeard) {
    struct Case {
        // Unused places are null pointers, since the rest of an array is zeroed when fewer values
        // are given; the loop below skips them.
        const char* faults[3];
        // All write requests the target is expected to see. The file has 32 pages, so one repeat
        // gives 33, and one repeat of 2080 plus two of 2400 give 35. A higher number would mean
        // that the program fell out of step and sent pages again without need.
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
        o.baud = 19200;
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
    args.insert(args.end(), {"-b", "19200", "--json", "--no-history", kDemo});
    const ProcessResult r = flash(args);
    // Only an EXPECT, so that after a failure the loop below still shows which of the five cases
    // went wrong.
    EXPECT_TRUE(endedWith(r, 0)) << describe(r);
    const json doc = parse(r);
    ASSERT_EQ(doc["targets"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].faults[0]);
        EXPECT_EQ(doc["targets"][i]["result"], "ok");
        EXPECT_TRUE(flashHoldsFile(targets[i]->sim, kDemo));
        EXPECT_EQ(targets[i]->sim.stats().requests, cases[i].requests);
        // In each case the first failed attempt is the time-out at 2080. For the four targets with
        // an early reply this shows that the reply was not taken as the answer to a frame still on
        // the wire.
        EXPECT_EQ(doc["targets"][i]["failed_attempts"][0]["message"],
                  "Timeout error at page address 2080 on the PC!");
    }
}

// teldo-flash with a terminal of its own, of the given size: its controlling terminal,
// stdout and stderr. screen() is everything it drew, escapes included.
class OnTerminal {
public:
    OnTerminal(const std::vector<std::string>& args, int columns, int rows) {
        // O_CLOEXEC keeps the master out of the started program. If that held a copy, the terminal
        // would not hang up when the test closes its own end.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slave = ptsname(master_);
        // The size is set before the fork, so the program finds the intended width the first time
        // it asks.
        resize(columns, rows);
        pid_ = fork();
        if (pid_ == 0) {
            // A new session has no controlling terminal, and on Linux the first terminal it opens
            // without O_NOCTTY becomes that. Without this step, /dev/tty in the program would mean
            // the terminal of the test run, if there is one.
            setsid();
            const int terminal = open(slave.c_str(), O_RDWR);  // the session's terminal now
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
            dup2(terminal, 1);
            dup2(terminal, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    void resize(int columns, int rows) const {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        // When the size changes, the kernel sends SIGWINCH to the terminal's foreground process
        // group, so calling this during a run also tests how the program reacts to it.
        ioctl(master_, TIOCSWINSZ, &size);
    }
    void signal(int number) const { kill(pid_, number); }
    // Reads what comes until text is on the screen; false after limitMs.
    bool waitFor(const std::string& text, int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!contains(screen_, text) && std::chrono::steady_clock::now() < end) pump(10);
        return contains(screen_, text);
    }
    // The exit status, or -1 when it did not end by exit() within the limit.
    int wait(int limitMs) {
        // Output has to be read while waiting: a terminal holds only a limited amount, and a
        // program blocked on a full one would never exit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            pump(10);
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                // The program has ended, but its last output may still be in the terminal. Reading
                // goes on until 50 ms pass with nothing new, so screen() includes the final lines.
                while (pump(50)) {}
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
                return status_;
            }
        }
        return -1;
    }
    const std::string& screen() const { return screen_; }

private:
    // Reads at most one block and returns true only if something was added to screen_. A time-out,
    // a hang-up without data and a failed read all give false.
    bool pump(int ms) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, ms) <= 0 || (ready.revents & POLLIN) == 0) return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string screen_;
};

// The pieces of text a terminal shows between carriage returns, newlines and escapes.
std::vector<std::string> drawnPieces(const std::string& screen) {
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const char c = screen[i];
        if (c == '\x1b') {
            while (i + 1 < screen.size() && !std::isalpha(static_cast<unsigned char>(screen[i + 1]))) ++i;
            ++i;
        } else if (c != '\r' && c != '\n') {
            piece += c;
            continue;
        }
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Keeps the last two parts of a path: in "/dev/pts/7" the last slash is at 8, the one before it at
// 4, and the text from 5 on is "pts/7". The path needs at least two slashes.
std::string lastPartOf(const std::string& path) { return path.substr(path.rfind('/', path.rfind('/') - 1) + 1); }

TEST(TeldoFlashProgress, ABarFitsANarrowTerminalWithTheShortNameAndSaysWhenItWasInterrupted) {
    sim::Options slow = fast();
    slow.programMs = 60;
    Target target(slow);
    ASSERT_TRUE(target.started);
    const std::string name = lastPartOf(target.path());  // "pts/7"
    OnTerminal run({TELDO_FLASH, "-p", target.path(), "-b", "115200", "--no-history", kDemo}, 50, 24);
    // Waiting for "left" makes sure that a bar was drawn at 50 columns before the window shrinks;
    // otherwise the wide form would not be tested.
    ASSERT_TRUE(run.waitFor("left", 20000)) << run.screen();
    run.resize(40, 24);
    ASSERT_TRUE(target.sim.waitForRequests(20, 20000));
    run.signal(SIGINT);
    ASSERT_EQ(run.wait(20000), 130) << run.screen();
    std::string lastBar;
    for (const std::string& piece : drawnPieces(run.screen())) {
        if (!contains(piece, "pages")) continue;
        // One column less than the first width of 50, so the cursor never reaches the edge and the
        // line does not wrap. The last bar has to keep to 39 in the same way, after the change to
        // 40.
        EXPECT_LE(piece.size(), 49u) << piece;
        EXPECT_EQ(piece.rfind(name + " ", 0), 0u) << piece;
        EXPECT_TRUE(contains(piece, "%")) << piece;
        EXPECT_TRUE(contains(piece, " left") || contains(piece, "interrupted")) << piece;
        // Ends up as the last piece that mentions pages. If there is no such piece it stays empty,
        // and the check for "interrupted" below fails.
        lastBar = piece;
    }
    EXPECT_LE(lastBar.size(), 39u) << lastBar;  // drawn again at the new width
    EXPECT_TRUE(contains(lastBar, "interrupted")) << lastBar;
}

TEST(TeldoFlashProgress, AGangTallerThanTheTerminalShowsOneLineAndAPortThatDidNotOpenNeverWaits) {
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::string> args{TELDO_FLASH};
    sim::Options again = fast();
    again.autoReset = true;  // two runs
    for (int i = 0; i < 4; ++i) {
        targets.push_back(std::make_unique<Target>(again));
        ASSERT_TRUE(targets.back()->started);
        args.insert(args.end(), {"-p", targets.back()->path()});
    }
    TempDir dir;
    // Five ports in all: four that work and one that does not exist. The same arguments are used
    // for both terminals, and only the number of rows differs.
    args.insert(args.end(), {"-p", dir.path("ttyNone"), "-b", "115200", "--no-history", kDemo});
    OnTerminal tall(args, 80, 24);
    // A mixed outcome ends with 1, although a run with only a port that does not open ends with 4.
    ASSERT_EQ(tall.wait(60000), 1) << tall.screen();
    EXPECT_FALSE(contains(tall.screen(), "ttyNone  waiting")) << tall.screen();
    EXPECT_TRUE(contains(tall.screen(), "ttyNone  port error")) << tall.screen();

    OnTerminal low(args, 80, 4);
    ASSERT_EQ(low.wait(60000), 1) << low.screen();
    EXPECT_TRUE(contains(low.screen(), "5 targets: ")) << low.screen();
    // Redrawing five bars means moving the cursor up four lines, and ESC [4A is that movement. Its
    // absence shows that the one-line form was used on the terminal of four rows.
    EXPECT_FALSE(contains(low.screen(), "\x1b[4A")) << low.screen();  // five bars never drawn
}

TEST(TeldoFlashProgress, WithoutATerminalEveryTenthIsAPlainLineOnStderr) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    const std::regex line(lastPartOf(target.path()) + R"(: (\d+)% (\d+)/32 pages)");
    int lines = 0;
    int last = 0;
    std::istringstream err(r.err);
    for (std::string text; std::getline(err, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        ++lines;
        // The page count has to grow from line to line, so a repeated or late line is caught even
        // when the total of ten is right.
        EXPECT_GT(std::stoi(m[2]), last) << text;
        last = std::stoi(m[2]);
    }
    EXPECT_EQ(lines, 10) << r.err;
    EXPECT_EQ(last, 32) << r.err;
    EXPECT_FALSE(contains(r.out, "pages")) << r.out;
}

TEST(TeldoFlash, TextsThatAreNotUtf8StillGiveTheDocument) {
    sim::Options o = fast();
    o.infoText = "vez\xe9rl\xf5";  // a Windows code page's "vezérlő"
    Target target(o);
    ASSERT_TRUE(target.started);
    const ProcessResult info = flash({"--read-info", "-p", target.path(), "-b", "115200", "--json", "--no-history"});
    ASSERT_TRUE(endedWith(info, 0)) << describe(info);
    const json i = parse(info)["targets"][0]["info"];
    // Bytes E9 and F5 are not valid UTF-8 here, and each is replaced by U+FFFD, which is EF BF BD.
    // The original bytes stay available in text_hex, two digits for each, so nothing is lost to a
    // reader of the JSON.
    EXPECT_EQ(i["text"], "vez\xef\xbf\xbdrl\xef\xbf\xbd");
    EXPECT_EQ(i["text_hex"], "76657AE9726CF5");

    TempDir dir;
    const std::string file = dir.path("vez\xe9rl\xf5.s19");
    // The temporary stream is closed at the end of this statement, so the copy is complete before
    // the program opens it.
    std::ofstream(file) << readFile(kDemo);
    const ProcessResult dry = flash({"--dry-run", "--json", file});
    ASSERT_TRUE(endedWith(dry, 0)) << describe(dry);
    const std::string name = parse(dry)["file"];
    EXPECT_TRUE(contains(name, "/vez\xef\xbf\xbdrl\xef\xbf\xbd.s19")) << name;
}

TEST(TeldoFlash, ABrokenPipeDropsTheOutputAndTheRunEndsAsItWould) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    TempDir dir;
    const std::string history = dir.path("h.his");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The read end is closed before the fork, so no process holds it and the very first write of
    // the child fails with a broken pipe.
    close(pipeEnds[0]);  // as `| head -0` does
    Child child({TELDO_FLASH, "-p", target.path(), "-b", "115200", "--history", history, kDemo}, dir, pipeEnds[1]);
    close(pipeEnds[1]);
    ASSERT_EQ(child.wait(60000), 0) << child.err();
    EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));
    const std::string record = readFile(history);
    EXPECT_TRUE(record.size() > 11 && record.substr(record.size() - 11) == "Successful.") << record;
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(target.path().c_str(), resolved), nullptr);
    std::string lock = std::string("/run/lock/LCK..") + (resolved + 5);
    // Follows the program's lock name: "/dev/pts/7" without "/dev/" is "pts/7" and becomes
    // "LCK..pts_7". Replacing starts at position 10, the length of "/run/lock/", so the slashes of
    // the folder stay.
    std::replace(lock.begin() + 10, lock.end(), '/', '_');
    // The file has to be gone: a run that was ended by the broken pipe signal would have left its
    // lock behind.
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << lock;
}

TEST(TeldoFlash, QuietStillSaysWhyARunFailedAndHowItEnded) {
    sim::Options faulty = fast();
    sim::Fault checksum;
    std::string error;
    ASSERT_TRUE(sim::parseFault("2080:*:status=1", sim::RequestKind::PageWrite, checksum, error)) << error;
    faulty.faults.push_back(checksum);
    Target failing(faulty);
    sim::Options silent = fast();
    silent.answerAfter = 1000000;
    Target mute(silent);
    ASSERT_TRUE(failing.started && mute.started);
    TempDir dir;
    const std::string breach = dir.write("ram.s19", "S1050080AA557B\nS9030000FC\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
    };
    // One case for each kind of failure, in which -q removes all of stdout but stderr must still
    // hold the result word and the cause.
    const Case cases[] = {
        {{"-p", failing.path(), "-b", "115200", kDemo}, 1, {"failed", "Checksumm error at page address 2080 !"}},
        {{"-p", mute.path(), "--connect-timeout", "1", kDemo}, 5, {"no-target", "No answer from the target."}},
        {{"-p", "/nonexistent/tty", breach}, 3, {"refused", "ram.s19"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says[0]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-q", "--no-history"});
        const ProcessResult r = flash(args);
        ASSERT_TRUE(endedWith(r, c.status)) << describe(r);
        for (const std::string& part : c.says) EXPECT_TRUE(contains(r.err, part)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The device goes away (unplugged): the target's run ends at once, as a port error with the
// read that failed, whether it was being waited for (for ever) or downloading.
TEST(TeldoFlash, APortThatVanishesEndsItsTargetAtOnceAsAPortError) {
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting" : "downloading");
        sim::Options o = fast();
        if (waiting) {
            o.answerAfter = 1000000;
        } else {
            sim::Fault vanish;
            std::string error;
            ASSERT_TRUE(sim::parseFault("2080:1:vanish", sim::RequestKind::PageWrite, vanish, error)) << error;
            o.faults.push_back(vanish);
        }
        // Held by pointer so that the test can destroy the target in the middle of the run, which
        // closes the line under the waiting program.
        auto target = std::make_unique<Target>(o);
        ASSERT_TRUE(target->started);
        TempDir dir;
        Child child({TELDO_FLASH, "-p", target->path(), "-b", "115200", "--connect-timeout", "0", "--json",
                     "--no-history", kDemo},
                    dir);
        // When downloading, no action is needed here: the fault makes the device vanish at the
        // first request for page 2080, after page 2000 has been written.
        if (waiting) {
            for (int i = 0; i < 2000 && !contains(child.err(), "Waiting for the target"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            target.reset();  // the line closes
        }
        ASSERT_EQ(child.wait(60000), 4) << child.err();
        const json t = json::parse(child.out())["targets"][0];
        EXPECT_EQ(t["result"], "port-error");
        EXPECT_EQ(t["error"]["step"], "read") << t.dump();
        EXPECT_TRUE(t["reason"].is_string()) << t.dump();
        if (!waiting) {
            EXPECT_EQ(t["pages"], 1);
            ASSERT_EQ(t["failed_attempts"].size(), 1u) << t.dump();  // not three time-outs
            EXPECT_EQ(t["failed_attempts"][0]["message"], "Serial port lost at page address 2080 !");
        }
    }
}

TEST(TeldoFlash, RecordsThatCannotBeWrittenAreRefusedFirstOrEndWith6) {
    TempDir dir;
    struct Refused {
        std::vector<std::string> args;
        const char* err;
    };
    // These paths fail when they are opened, and the status is 2. The port does not exist either,
    // so a run that went on to it would report the port instead.
    const Refused refused[] = {
        {{"--history", "/nonexistent/x.his"}, "--history /nonexistent/x.his: No such file or directory"},
        {{"--history", dir.path("")}, "Is a directory"},
        {{"--trace", "/nonexistent/t.txt"}, "--trace /nonexistent/t.txt: No such file or directory"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", "-p", dir.path("ttyNone"), kDemo});
        const ProcessResult r = flash(args);
        ASSERT_TRUE(endedWith(r, 2)) << describe(r);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_FALSE(contains(r.err, "Cannot open serial port!")) << r.err;  // refused before the port
        EXPECT_TRUE(contains(parse(r)["reason"].get<std::string>(), c.err));
    }
    struct Lost {
        std::vector<std::string> args;
        bool jsonToFull;
        const char* err;
    };
    // /dev/full can be opened but refuses every write with "No space left on device". The loss is
    // therefore noticed only after the download, which is why the target holds the file and the
    // status is still 6.
    const Lost lost[] = {
        {{"--history", "/dev/full"}, false, "history record could not be written to /dev/full: No space left on device"},
        {{"--no-history", "--trace", "/dev/full"}, false, "--trace /dev/full: could not be written: No space left on device"},
        {{"--no-history", "--json"}, true, "--json: the document could not be written: No space left on device"},
    };
    for (const Lost& c : lost) {
        SCOPED_TRACE(c.err);
        Target target(fast());
        ASSERT_TRUE(target.started);
        std::vector<std::string> args{TELDO_FLASH, "-p", target.path(), "-b", "115200"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(kDemo);
        const int full = c.jsonToFull ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
        // Child is used because it can take /dev/full as the program's stdout. Its files in dir
        // are truncated at each start, so err() shows only the current case.
        Child child(args, dir, full);
        if (full >= 0) close(full);
        ASSERT_EQ(child.wait(60000), 6) << child.err();
        EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));
        EXPECT_TRUE(contains(child.err(), c.err)) << child.err();
        EXPECT_TRUE(contains(child.err(), "downloaded, but a record could not be written")) << child.err();
    }
}

TEST(TeldoFlash, TheOwnTerminalIsNoPortAndAPortGetsItsLineSettingsBack) {
    // /dev/tty means the controlling terminal of whoever opens it, which is the one OnTerminal has
    // just given the program. The status is 2, as for a usage error, and not 4 for a port that
    // does not open.
    OnTerminal own({TELDO_FLASH, "-p", "/dev/tty", "--connect-timeout", "1", "--no-history", kDemo}, 80, 24);
    ASSERT_EQ(own.wait(20000), 2) << own.screen();
    EXPECT_TRUE(contains(own.screen(), "/dev/tty is this program's own terminal")) << own.screen();

    Target target(fast());
    ASSERT_TRUE(target.started);
    {
        const int line = open(target.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(line, 0);
        termios settings{};
        ASSERT_EQ(tcgetattr(line, &settings), 0);
        // Rate and echo are set to values a download at 115200 would not leave behind, so finding
        // both afterwards shows that they were restored.
        cfsetspeed(&settings, B9600);
        settings.c_lflag |= ECHO;
        ASSERT_EQ(tcsetattr(line, TCSANOW, &settings), 0);
        close(line);
    }
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    const int line = open(target.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(line, &after), 0);
    close(line);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

TEST(TeldoFlash, JsonGivesTheRangeAndTheReasonOfEveryEnd) {
    TempDir dir;
    // Pages 2000-207F are fine, RAM at 0x0080 is not: the file loads, the map refuses it.
    const std::string breach = dir.write("breach.s19", "S1132000000102030405060708090A0B0C0D0E0F54\nS1050080AA557B\nS9030000FC\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        json range;
        bool reason;
    };
    const Case cases[] = {
        {{"--dry-run", kDemo}, 0, {{"start", "2000"}, {"end", "2FFF"}, {"pages", 32}, {"bytes", 4096}}, false},
        {{"-p", "/nonexistent/tty", breach}, 3, {{"start", "2000"}, {"end", "207F"}, {"pages", 2}, {"bytes", 256}}, true},
        {{"-p", "/nonexistent/tty", dir.path("missing.s19")}, 3, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const ProcessResult r = flash(args);
        ASSERT_TRUE(endedWith(r, c.status)) << describe(r);
        const json doc = parse(r);
        EXPECT_EQ(doc["range"], c.range) << doc.dump();
        EXPECT_EQ(doc["reason"].is_string(), c.reason) << doc.dump();
        if (c.status == 3) {
            const json& t = doc["targets"][0];
            EXPECT_EQ(t["result"], "refused");
            EXPECT_EQ(t["reason"], doc["reason"]);
            // A missing file has no range, so start has to be null as well and not an empty text.
            EXPECT_EQ(t["start"], c.range.is_null() ? json(nullptr) : c.range["start"]);
        }
    }
}

TEST(TeldoFlash, FileFromStandardInputAndFilesThatAreNotRegular) {
    ProcessOptions options;
    // The contents go in through the standard input, and "-" takes the place of the name; the JSON
    // repeats it as given.
    options.input = readFile(kDemo);
    const ProcessResult piped = runProcess({TELDO_FLASH, "--dry-run", "--json", "-"}, options);
    ASSERT_TRUE(endedWith(piped, 0)) << describe(piped);
    const json doc = parse(piped);
    EXPECT_EQ(doc["file"], "-");
    EXPECT_EQ(doc["range"]["pages"], 32);

    TempDir dir;
    const std::string fifo = dir.path("pipe.s19");
    // Opening a pipe for reading normally blocks until a writer comes, and here none does. The
    // program has to recognise the file type and refuse instead of hanging.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {fifo, std::string("/dev/null")}) {
        const ProcessResult r = flash({"--dry-run", file});
        ASSERT_TRUE(endedWith(r, 3)) << describe(r);
        EXPECT_TRUE(contains(r.err, file + ": not a regular file")) << r.err;
    }
}

// Every status, result, variable and file the program knows is in its manual page.
TEST(TeldoFlash, TheManualPageListsStatusesResultsEnvironmentAndFiles) {
    const std::string page = readFile(TELDO_SOURCE_DIR "/packaging/man/teldo-flash.1.in");
    ASSERT_FALSE(page.empty());
    // Cuts out the text from one section heading to the next. In the last section the search finds
    // no further heading, and substr then simply takes the rest. An unknown section gives an empty
    // text, so the checks on it fail.
    const auto section = [&page](const std::string& name) {
        const std::size_t at = page.find(".SH " + name + "\n");
        if (at == std::string::npos) return std::string();
        return page.substr(at, page.find(".SH ", at + 1) - at);
    };
    const std::string statuses = section("EXIT STATUS");
    // Each status has to stand on a line of its own; a plain search for "1" would already be
    // satisfied by 130.
    for (const char* status : {"0", "1", "2", "3", "4", "5", "6", "129", "130", "143"})
        EXPECT_TRUE(contains(statuses, std::string("\n") + status + "\n")) << status;
    for (const char* result : {"ok", "failed", "refused", "no-target", "port-error", "interrupted"})
        EXPECT_TRUE(contains(page, std::string("\"") + result + "\"")) << result;
    for (const char* name : {"TELDO_COM", "TELDO_SETTINGS", "XDG_STATE_HOME"})
        EXPECT_TRUE(contains(section("ENVIRONMENT"), name)) << name;
    for (const char* name : {"TELDO.his", "teldowin.ini", "/run/lock"})
        EXPECT_TRUE(contains(section("FILES"), name)) << name;
    for (const char* key : {"\"text_hex\"", "\"reason\"", "\"range\"", "\"failed_attempts\""})
        EXPECT_TRUE(contains(section("JSON"), key)) << key;
}

// A remote port: raw TCP to the simulator's TCP line, the same download as on a tty.
TEST(TeldoFlash, SocketPortDownloadsAndADroppedConnectionIsAPortError) {
    sim::Options options = fast();
    sim::Simulator target(options);
    std::string error;
    // Port 0 lets the system choose a free one, so parallel test runs do not collide. tcpPort()
    // then tells which one it was.
    ASSERT_TRUE(target.listenTcp(0, error) && target.start(error)) << error;
    const std::string url = "socket://127.0.0.1:" + std::to_string(target.tcpPort());
    const ProcessResult r = flash({"-p", url, "-b", "115200", "--json", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(flashHoldsFile(target, kDemo));
    EXPECT_EQ(parse(r)["targets"][0]["device"], url);

    // The far end closes the connection at the second page (a new client meets a reset target).
    sim::Fault vanish;
    // The fault is added only after the first run, which therefore downloads undisturbed; the
    // second run meets it at its second page.
    vanish.address = 0x2080;
    vanish.kind = sim::FaultKind::Vanish;
    target.addFault(vanish);
    const ProcessResult dropped = flash({"-p", url, "-b", "115200", "--json", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(dropped, 4)) << describe(dropped);
    EXPECT_EQ(parse(dropped)["targets"][0]["result"], "port-error");
    EXPECT_TRUE(contains(dropped.err, "Serial port lost at page address 2080 !")) << dropped.err;
    EXPECT_TRUE(contains(dropped.err, url)) << dropped.err;

    // Nobody at the address: the port does not open.
    target.stop();
    const ProcessResult refused = flash({"-p", url, "--json", "--no-history", kDemo});
    ASSERT_TRUE(endedWith(refused, 4)) << describe(refused);
    EXPECT_TRUE(contains(refused.err, "Connection refused")) << refused.err;
}

// The full image through ser2net's RFC 2217 at 38400: the rate is set at the far end, and
// the image's 0xFF bytes cross the Telnet stream escaped.
TEST(TeldoFlash, FullImageThroughSer2netRfc2217) {
    const std::string full = TELDO_SAMPLES_DIR "/full.s19";
    sim::Options options;
    options.baud = 38400;
    Target target(options);
    ASSERT_TRUE(target.started);
    test::Ser2net remote(target.path(), 38400);
    ASSERT_TRUE(remote.ready()) << test::kSer2net << " did not start";
    // ser2net's own probe of the line may have met the loader: start from a reset.
    target.sim.reset();
    // The longer limit is needed: 444 frames of 133 bytes at 38400 take about 15 seconds on the
    // wire alone, before programming time and replies.
    const ProcessResult r = flash({"-p", remote.url(), "-b", "38400", "--json", "--no-history", "-q", full}, 120000);
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(flashHoldsFile(target.sim, full));
    EXPECT_EQ(parse(r)["targets"][0]["pages"], 444);
}

// A gang whose threads cannot all start (ulimit -u): each target that gets no thread, for
// its run or its receive thread, is a port error of its own; the others download; every
// port and lock file is given back. Run as a user of its own (root has no such limit),
// with room for the main thread, every run thread and one receive thread, so receive
// threads asked for while the first target downloads cannot start.
TEST(TeldoFlashGang, TargetsWithoutAThreadArePortErrorsAndTheRestGoOn) {
    constexpr int kTargets = 6;
    // The process limit is counted per user, so a uid derived from the process id keeps other
    // processes out of the count. Changing the owner and starting a process under this uid need
    // root rights.
    const uid_t uid = static_cast<uid_t>(41000 + getpid() % 1000);  // counted alone
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::string> args;
    for (int i = 0; i < kTargets; ++i) {
        targets.push_back(std::make_unique<Target>(fast()));
        ASSERT_TRUE(targets.back()->started);
        // The started program runs as this user and could not open the terminals otherwise.
        ASSERT_EQ(chown(targets.back()->path().c_str(), uid, uid), 0);
        args.insert(args.end(), {"-p", targets.back()->path()});
    }
    // Builds the lock path with the program's own naming function, so the check follows any change
    // of the naming rule.
    const auto lockFileThere = [](const std::string& device) {
        char name[64];
        return uucpLockName(device.c_str(), name, sizeof name) &&
               access((std::string(kUucpLockDir) + "/" + name).c_str(), F_OK) == 0;
    };
    // Another program's lock left for a terminal number that came back: not this run's.
    std::vector<bool> lockedBefore;
    for (const auto& t : targets) lockedBefore.push_back(lockFileThere(t->path()));
    args.insert(args.begin(), TELDO_FLASH);
    args.insert(args.end(), {"-b", "115200", "--json", "--no-history", kDemo});
    ProcessOptions options;
    options.uid = uid;
    options.gid = uid;
    // One main thread, six run threads and one receive thread make 8. The run threads can all
    // start, but not every one of them gets its receive thread while the others are still busy.
    options.maxProcesses = 1 + kTargets + 1;
    options.timeoutMs = 60000;
    const ProcessResult r = runProcess(args, options);
    ASSERT_TRUE(r.exited) << describe(r);  // no abort, no signal
    EXPECT_NE(r.status, 0) << describe(r);
    const json doc = parse(r);
    ASSERT_EQ(doc["targets"].size(), static_cast<std::size_t>(kTargets)) << r.out;
    int ok = 0;
    int portErrors = 0;
    for (int i = 0; i < kTargets; ++i) {
        SCOPED_TRACE(i);
        const std::string result = doc["targets"][i]["result"];
        if (result == "ok") {
            ++ok;
            EXPECT_TRUE(flashHoldsFile(targets[static_cast<std::size_t>(i)]->sim, kDemo));
        } else {
            EXPECT_EQ(result, "port-error");
            ++portErrors;
        }
        // Fails only for a lock that is there now and was not there before the run, so an old file
        // does not count against the program.
        EXPECT_FALSE(lockFileThere(targets[static_cast<std::size_t>(i)]->path()) &&
                     !lockedBefore[static_cast<std::size_t>(i)])
            << targets[static_cast<std::size_t>(i)]->path() << ": its lock was left";
        // Opening each port with exclusive access proves that nothing still holds it, whatever the
        // result for that target was.
        ExclusivePort again;
        EXPECT_EQ(again.open(targets[static_cast<std::size_t>(i)]->path().c_str()), 0);
    }
    // How many targets get a thread depends on timing, so only the extremes are excluded: at least
    // one has to download and at least one has to miss out.
    EXPECT_GE(ok, 1) << r.err;
    EXPECT_GE(portErrors, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "Cannot start a thread for this port: Resource temporarily unavailable")) << r.err;
}

// --id: the file's pages, then the ID page, in one connection: one reset per board.
TEST(TeldoFlash, IdPageFollowsTheFileInTheSameConnection) {
    Target target(fast());
    ASSERT_TRUE(target.started);
    const ProcessResult r = flash({"-p", target.path(), "-b", "115200", "--json", "--no-history", "--id", "7", kDemo});
    ASSERT_TRUE(endedWith(r, 0)) << describe(r);
    EXPECT_TRUE(flashHoldsFile(target.sim, kDemo));
    const std::vector<std::uint8_t> bytes = target.sim.flash();
    EXPECT_EQ(bytes[0x1F00], 7);
    EXPECT_EQ(bytes[0x1F01], 7);
    EXPECT_EQ(bytes[0x1F02], 0xFF);  // the rest of page 62 as the file has it: nothing
    EXPECT_EQ(target.sim.stats().handshakes, 1);
    const std::vector<sim::RequestRecord> requests = target.sim.requests();
    // 32 pages of the file and the ID page. The order matters too: the last page of the file,
    // 2F80, comes right before 1F00, so the ID is written only after everything else went through.
    ASSERT_EQ(requests.size(), 33u);
    EXPECT_EQ(requests.back().address, 0x1F00);
    EXPECT_EQ(requests[requests.size() - 2].address, 0x2F80);
    const json doc = parse(r);
    const json& t = doc["targets"][0];
    EXPECT_EQ(t["id"], 7);
    EXPECT_EQ(t["pages"], 33);

    // A file with bytes of its own in page 62 keeps them: the ID page is written over it.
    TempDir dir;
    // The second record puts AB CD at 1F10, inside page 62. The ID bytes go to 1F00 and 1F01, so
    // both have to be found in the flash after a single write of the merged page.
    const std::string own = dir.write("page62.s19", "S10520002010AA\nS1051F10ABCD53\nS9\n");
    // One connection per reset: the target has finished with the first run and has to be started
    // again before it answers the next.
    target.sim.reset();
    const ProcessResult again = flash({"-p", target.path(), "-b", "115200", "--no-history", "--id", "0x2A", own});
    ASSERT_TRUE(endedWith(again, 0)) << describe(again);
    const std::vector<std::uint8_t> after = target.sim.flash();
    EXPECT_EQ(after[0x1F00], 0x2A);
    EXPECT_EQ(after[0x1F10], 0xAB);
    EXPECT_EQ(after[0x1F11], 0xCD);
}

// Two gangs of four at once, one counter file: every board its own ID, the counter 8 on.
TEST(TeldoFlashGang, TwoGangsSharingOneCounterGiveEightDistinctIds) {
    Gang boards(-1);
    ASSERT_TRUE(boards.started);
    TempDir dir;
    const std::string counter = dir.write("next-id", "40\n");
    ProcessResult results[2];
    std::vector<std::thread> gangs;
    for (int g = 0; g < 2; ++g) {
        // g is captured by value because the loop changes it while the threads run. Each thread
        // writes only its own element of results, so no lock is needed, and the elements are read
        // only after all threads have been joined.
        gangs.emplace_back([&, g] {
            // ports holds two entries for each target, so eight entries are four targets: gang 0
            // takes entries 0 to 7, gang 1 takes 8 to 15.
            std::vector<std::string> args(boards.ports.begin() + g * 8, boards.ports.begin() + g * 8 + 8);
            for (const char* a : {"-b", "115200", "--json", "--no-history", "--id-from"}) args.push_back(a);
            args.push_back(counter);
            args.push_back(kDemo);
            results[g] = flash(args);
        });
    }
    for (std::thread& t : gangs) t.join();
    std::set<int> ids;
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        ASSERT_TRUE(endedWith(results[g], 0)) << describe(results[g]);
        const json doc = parse(results[g]);
        ASSERT_EQ(doc["targets"].size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const json& t = doc["targets"][i];
            const int id = t["id"].get<int>();
            ids.insert(id);
            const auto& board = *boards.targets[static_cast<std::size_t>(g * 4 + i)];
            EXPECT_EQ(t["port"], board.path());
            // Which board gets which number depends on timing, so the ID is compared with the
            // report and not with a fixed value.
            EXPECT_EQ(board.sim.flash()[0x1F00], id);  // the board holds the ID its report names
            EXPECT_TRUE(flashHoldsFile(board.sim, kDemo));
        }
    }
    // A set drops duplicates, so eight members mean eight different IDs, and the exact values also
    // exclude gaps. The counter then holds the next free number, 40 + 8.
    EXPECT_EQ(ids, (std::set<int>{40, 41, 42, 43, 44, 45, 46, 47}));
    EXPECT_EQ(readFile(counter), "48\n");
}

// A counter that cannot give an ID stops before any port; a board that never answers or
// fails before its ID page takes none.
TEST(TeldoFlash, IdCounterRefusalsAndIdsThatNoBoardGot) {
    TempDir dir;
    const struct {
        std::string counter;
        int status;
        const char* err;
    } refusals[] = {{"256\n", 2, "the ID 256 is beyond 255"}, {"x\n", 2, "no decimal number"}, {"", 2, "no decimal number"}};
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.counter);
        const std::string counter = dir.write("next-id", c.counter);
        const ProcessResult r = flash({"-p", "/nonexistent/tty", "--id-from", counter, kDemo});
        ASSERT_TRUE(endedWith(r, c.status)) << describe(r);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        // A refused counter file has to stay exactly as it was, so that the user can see and
        // correct its contents.
        EXPECT_EQ(readFile(counter), c.counter);
    }
    // Four usage errors: a counter file that does not exist, an ID above 255, an ID without a
    // file, and both sources of an ID at once. The port does not exist, so status 2 shows that
    // none was tried.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--id-from", dir.path("missing"), kDemo}, {"--id", "256", kDemo}, {"--id", "1"},
             {"--id", "1", "--id-from", dir.path("x"), kDemo}}) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> all = {"-p", "/nonexistent/tty"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_TRUE(endedWith(flash(all), 2));
    }

    const std::string counter = dir.write("next-id", "9\n");
    sim::Options silent = fast();
    silent.answerAfter = 1000000;
    Target quiet(silent);
    sim::Options failing = fast();
    sim::Fault checksum;
    std::string error;
    ASSERT_TRUE(sim::parseFault("2080:*:status=1", sim::RequestKind::PageWrite, checksum, error));
    failing.faults.push_back(checksum);
    Target bad(failing);
    ASSERT_TRUE(quiet.started && bad.started);
    // Neither board can reach its ID page: the first never answers, the second fails at page 2080,
    // and the ID page comes after the pages of the file.
    const ProcessResult r = flash({"-p", quiet.path(), "-p", bad.path(), "-b", "115200", "--connect-timeout", "1",
                                   "--json", "--no-history", "--id-from", counter, kDemo});
    // With one target silent and one failed the status is 1, not the 5 that a silent target alone
    // would give.
    ASSERT_TRUE(endedWith(r, 1)) << describe(r);
    const json doc = parse(r);
    EXPECT_EQ(doc["targets"][0]["result"], "no-target");
    EXPECT_TRUE(doc["targets"][0]["id"].is_null());
    EXPECT_EQ(doc["targets"][1]["result"], "failed");
    EXPECT_TRUE(doc["targets"][1]["id"].is_null());
    EXPECT_EQ(readFile(counter), "9\n");  // given back: its ID page was never sent
}

}  // namespace
}  // namespace teldo
