// teldo on malformed S-record files (against a simulated target), on arguments of every
// length and on hostile values of its bench rate: each run ends by itself with its exit
// status and its messages, and what it reports as sent is what the target holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"
#include "tools/process.h"
#include "tests/common/temp_dir.h"

namespace teldo::reliability {
namespace {

using test::TempDir;

constexpr int kSuccess = 1;
constexpr int kFailure = 0;
constexpr int kRate = 115200;

std::vector<std::string> messages(const std::string& out) { return screenLines(out); }

std::vector<std::string> times(int n, const std::string& line) { return std::vector<std::string>(n, line); }

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::string kBanner = "****  teldo  2002.09.25. V1.00  Com1 Baud=38400  ****";
// The malformed files run at the bench rate, and the banner says the rate in use.
const std::string kRateBanner = "****  teldo  2002.09.25. V1.00  Com1 Baud=115200  ****";

struct MalformedFile {
    const char* name;
    std::string content;
    int status;
    std::vector<std::string> lines;  // %s: the file name as given
    std::vector<std::pair<int, int>> flash;  // address, byte the target must hold
};

std::string expand(const std::string& line, const std::string& path) {
    const std::size_t at = line.find("%s");
    return at == std::string::npos ? line : line.substr(0, at) + path + line.substr(at + 2);
}

std::vector<MalformedFile> malformedFiles() {
    const std::string bad = "Rossz object record forma a %s fajlban!";
    const std::string noEnd = "Nincs terminator record a %s object fajlban!";
    // Refused by the check before the port opens: one message, nothing sent.
    const std::vector<std::pair<int, int>> untouched = {{0x2000, 0xFF}, {0x2001, 0xFF}};
    return {
        {"empty", "", kFailure, {kRateBanner, noEnd}, untouched},
        {"binary", std::string("\0\xff\x01S1\x80\n", 7), kFailure, {kRateBanner, bad}, untouched},
        {"lower_case_s", "s1052000123494\nS9\n", kFailure, {kRateBanner, bad}, untouched},
        {"s2_record", "S2080020000011223396\nS9\n", kFailure, {kRateBanner, bad}, untouched},
        {"no_line_end_megabyte", std::string(1 << 20, '7'), kFailure, {kRateBanner, bad}, untouched},
        {"bad_checksum", "S1052000123495\nS9\n", kFailure, {kRateBanner, bad}, untouched},
        {"count_longer_than_line", "S1FF2000" + std::string(200, 'A') + "\nS9\n", kFailure, {kRateBanner, bad},
         untouched},
        // Past 0xFFFF the record goes on at 0x0000, which the target refuses (status 2).
        {"wraps_into_ram", "S107FFFE01020304F1\nS9\n", kFailure,
         join({{kRateBanner}, times(3, "Hibas cim a 0000 cimen."), {"HIBA!"}}), {}},
    };
}

ProcessResult runAgainstTarget(const std::string& file, sim::Simulator& target) {
    ProcessOptions po;
    po.env = {"TELDO_COM1=" + target.linePath(), "TELDO_BENCH_BAUD=" + std::to_string(kRate)};
    po.timeoutMs = 30000;
    return runProcess({TELDO_CONSOLE, file}, po);
}

TEST(ConsoleInput, MalformedFilesEndWithTheirMessagesStatusAndFlash) {
    TempDir dir;
    for (const MalformedFile& f : malformedFiles()) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write(std::string(f.name) + ".s19", f.content);
        sim::Options options;
        options.baud = kRate;
        sim::Simulator target(options);
        std::string error;
        ASSERT_TRUE(target.openPseudoTerminal(error) && target.start(error)) << error;
        const ProcessResult r = runAgainstTarget(path, target);
        target.stop();
        ASSERT_TRUE(endedWith(r, f.status)) << describe(r);
        std::vector<std::string> expected;
        for (const std::string& line : f.lines) expected.push_back(expand(line, path));
        EXPECT_EQ(messages(r.out), expected);
        const std::vector<std::uint8_t> flash = target.flash();
        for (const auto& [address, value] : f.flash) EXPECT_EQ(flash[static_cast<std::size_t>(address)], value) << address;
    }
}

TEST(ConsoleInput, ArgumentsOfEveryLength) {
    // Names of no file: up to 99 characters the file check says so, from 100 on the name
    // is refused before anything else; nothing is cut silently.
    for (const int length : {1, 50, 98, 99, 100, 101, 255, 4096, 131071}) {
        SCOPED_TRACE(length);
        const std::string name(static_cast<std::size_t>(length), 'y');
        const ProcessResult r = runProcess({TELDO_CONSOLE, name}, {});
        ASSERT_TRUE(endedWith(r, kFailure)) << describe(r);
        if (length <= 99) {
            EXPECT_EQ(messages(r.out),
                      (std::vector<std::string>{kBanner, "Nem tudom megnyitni a " + name + " fajlt!"}));
        } else {
            EXPECT_EQ(messages(r.out),
                      std::vector<std::string>{"A fajlnev tul hosszu (legfeljebb 99 karakter)!"});
        }
    }
    // Many arguments: the last one names the file.
    std::vector<std::string> argv{TELDO_CONSOLE};
    for (int i = 0; i < 5000; ++i) argv.push_back("a" + std::to_string(i));
    const ProcessResult many = runProcess(argv, {});
    ASSERT_TRUE(endedWith(many, kFailure)) << describe(many);
    EXPECT_EQ(messages(many.out), (std::vector<std::string>{kBanner, "Nem tudom megnyitni a a4999 fajlt!"}));
}

TEST(ConsoleInput, HostileBenchRatesFallBackToTheFixedRate) {
    TempDir dir;
    const std::string file = dir.write("f.s19", "S1052000123494\nS9\n");
    for (const char* rate : {"0", "-1", "abc", "115201", "99999999999999999999", "38400x"}) {
        SCOPED_TRACE(rate);
        sim::Simulator target;  // paced at 38400: only the fixed rate gets through cleanly
        std::string error;
        ASSERT_TRUE(target.openPseudoTerminal(error) && target.start(error)) << error;
        ProcessOptions po;
        po.env = {"TELDO_COM1=" + target.linePath(), std::string("TELDO_BENCH_BAUD=") + rate};
        const ProcessResult r = runProcess({TELDO_CONSOLE, file}, po);
        target.stop();
        ASSERT_TRUE(endedWith(r, kSuccess)) << describe(r);
        EXPECT_EQ(messages(r.out).front(), kBanner);
        EXPECT_EQ(messages(r.out).back(), "OK!  2 byte letoltve.                            ");
    }
}

}  // namespace
}  // namespace teldo::reliability
