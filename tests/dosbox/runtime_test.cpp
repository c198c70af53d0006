// The DOS runtime and platform layer inside DOSBox, through PROBE.EXE: printf as the host C
// library formats, text-mode fgets as the shared line reader reads, a chained timer hook,
// exit statuses above 1, and the port closed on the way out after Ctrl-C.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "image/text_line.h"
#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/format_cases.h"
#include "tests/dosbox/host_format.h"

namespace teldo::dosbox {
namespace {

RunResult runProbe(const std::vector<std::string>& args, const std::vector<std::string>& files = {}) {
    std::vector<std::string> argv = {TELDO_DOSBOX_RUN, "--timeout", "60", "--serial", "dummy"};
    for (const std::string& f : files) {
        argv.push_back("--file");
        argv.push_back(f);
    }
    argv.push_back(TELDO_PROBE_EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

std::vector<std::string> dosLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(out.substr(start));
            break;
        }
        lines.push_back(out.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class DosRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dosboxInstalled()) GTEST_SKIP() << "dosbox is not installed";
    }
};

TEST_F(DosRuntime, PrintfFormatsAsTheHostCLibraryAndTheStatusComesBack) {
    const RunResult r = runProbe({"FORMAT", "200"});
    EXPECT_EQ(r.status, 200);
    const std::vector<std::string> lines = dosLines(r.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFormatCaseCount)) << r.out;
    for (int i = 0; i < kFormatCaseCount; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], hostFormat(kFormatCases[i])) << "format " << kFormatCases[i].format;
    }
}

TEST_F(DosRuntime, TextModeReadsRecordLinesAsTheHostReader) {
    // CR LF, a lone CR, a bare LF, the longest line and one too long, a CR LF split by the
    // runtime's 512-byte read buffer, and a last line ended by a Ctrl-Z.
    std::string content = "S00600004844521B\r\nfirst\rstill first\r\nbare\n";
    content += std::string(1023, 'x') + "\r\n" + std::string(1100, 'z') + "\r\n";
    content += std::string(511 - content.size() % 512, 'y');
    content += "\r\nafter the boundary\r\n\r\nlast without end\x1Anever read\r\n";
    ASSERT_EQ(content.find("\r\nafter") % 512, 511u);

    TempDir dir;
    dir.write("LINES.TXT", content);
    const RunResult r = runProbe({"LINES", "LINES.TXT"}, {dir.path("LINES.TXT")});
    EXPECT_EQ(r.status, 0) << r.out;

    std::ostringstream expected;
    std::FILE* file = std::fopen(dir.path("LINES.TXT").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char line[kRecordLineLimit];
    for (;;) {
        const LineRead read = readRecordLine(line, sizeof line, file);
        if (read == LineRead::End) break;
        if (read == LineRead::TooLong) {
            expected << "long\r\n";
            continue;
        }
        const std::string piece = line;
        expected << piece.size() << ':';
        for (unsigned char ch : piece) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", ch);
            expected << hex;
        }
        expected << "\r\n";
    }
    std::fclose(file);
    EXPECT_EQ(r.out, expected.str());
}

TEST_F(DosRuntime, TimerHookChainsSoTheDosClockKeepsRunning) {
    // Without the chain to the BIOS handler the DOS clock would stop and the probe's wait
    // would never end (DOSBox's time limit then fails the run).
    const RunResult r = runProbe({"TICKS"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("ticks ok", 0), 0u) << r.out;
}

// Ctrl-C and Ctrl-Break reach the program as int 23h, and a critical error DOS cannot
// "Fail" ends it through int 23h: the port is closed as closeSerial does (IER and MCR 0:
// no interrupts, DTR, RTS and OUT2 down), then the 8259 mask and the vectors are back.
TEST_F(DosRuntime, BreakAndCriticalErrorCloseThePortBeforeTheEnd) {
    const std::string open = "open ier=3 mcr=11";
    const std::string closed = "closed ier=0 mcr=0 mask=back vectors=back";
    struct Case {
        const char* mode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"BREAK", {open, closed}},
        {"CRITICAL", {open, "fail allowed: al=3 ier=3", "fail not allowed: al=2", closed}},
    };
    for (const Case& c : cases) {
        const RunResult r = runProbe({c.mode});
        EXPECT_EQ(r.status, 0) << c.mode << "\n" << r.out;
        std::vector<std::string> lines = dosLines(r.out);
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        EXPECT_EQ(lines, c.lines) << c.mode;
    }
}

}  // namespace
}  // namespace teldo::dosbox
