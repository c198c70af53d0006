// One table of S-record files through all three readers: teldowin's load (FillTable, in
// this process), teldo-check, and teldo against a simulated target. A file is accepted
// whole (the target's flash then holds exactly its bytes) or refused with one message
// (the flash untouched, nothing sent).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "download/transfer_mode.h"
#include "image/firmware_image.h"
#include "sim/sim.h"
#include "tests/common/srec_text.h"
#include "tests/common/temp_dir.h"
#include "tests/image/image_fixture.h"
#include "tools/process.h"

namespace teldo::reliability {
namespace {

using test::TempDir;

enum class Verdict { Accepted, BadRecord, NoTerminator, CannotOpen };
enum class Kind { File, Pipe, Folder };

struct FileCase {
    // Serves both as the file name and as the suffix of the gtest name, so it must be unique and
    // made only of letters, digits and underscores.
    std::string name;
    Kind kind = Kind::File;
    std::string content;
    Verdict verdict = Verdict::Accepted;
    // Address to value. It stays empty for a refusal, which makes the flash comparison expect no
    // change at all.
    std::map<int, int> bytes;  // what the file defines, for an accepted file
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Records of `size` data bytes from 0x2000 on (the start vector first), `total` bytes in all.
struct Records {
    std::vector<std::string> lines;
    std::map<int, int> bytes;
};

// Keeps the bytes it encodes as the expected result, by address. When total is no multiple of size
// the last record is shorter: 44 and 95 give 44 bytes at 0x2000, 44 at 0x202C and 7 at 0x2058.
Records records(int size, int total, int seed = 3) {
    Records r;
    const std::vector<int> data = test::dataBytes(seed, total);
    for (int at = 0; at < total; at += size) {
        const int n = std::min(size, total - at);
        const std::vector<int> piece(data.begin() + at, data.begin() + at + n);
        r.lines.push_back(test::s1Record(0x2000u + static_cast<unsigned>(at), piece));
        for (int i = 0; i < n; ++i) r.bytes[0x2000 + at + i] = piece[static_cast<std::size_t>(i)];
    }
    return r;
}

std::string join(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

std::string countRecord(unsigned count) {
    char text[16];
    // The 3 counts two count bytes and the checksum, and the checksum is the low byte of the
    // complemented sum. For count 5 the sum is 8, which gives F7 and the record S5030005F7.
    const unsigned sum = 3 + (count >> 8) + (count & 0xFF);
    std::snprintf(text, sizeof text, "S503%04X%02X", count & 0xFFFF, ~sum & 0xFF);
    return text;
}

const std::string kS0 = "S00600004844521B";
const std::string kS9 = "S9030000FC";

std::vector<FileCase> fileCases() {
    std::vector<FileCase> cases;
    // 80 bytes in records of 16 make five records, the number that the S5 cases below are measured
    // against.
    const Records small = records(16, 80);
    auto accepted = [&](const std::string& name, const std::string& content, const Records& r) {
        cases.push_back({name, Kind::File, content, Verdict::Accepted, r.bytes});
    };
    auto refused = [&](const std::string& name, const std::string& content, Verdict v) {
        cases.push_back({name, Kind::File, content, v, {}});
    };

    std::vector<std::string> broken = small.lines;
    std::string& middle = broken[2];
    // Changing the last checksum digit makes any record wrong, since a 0 becomes 1 and anything
    // else becomes 0. The two good records before it must not survive the refusal.
    middle.back() = middle.back() == '0' ? '1' : '0';
    refused("BadChecksumMidFile", join(broken) + kS9 + "\n", Verdict::BadRecord);
    refused("NoS9", kS0 + "\n" + join(small.lines), Verdict::NoTerminator);
    accepted("S5Matching", join(small.lines) + countRecord(5) + "\n" + kS9 + "\n", small);
    refused("S5NotMatching", join(small.lines) + countRecord(4) + "\n" + kS9 + "\n", Verdict::BadRecord);
    for (int size : {44, 45, 64, 252}) {
        // Two full records and a tail of 7 bytes. 252 is the most an S1 record can carry, because
        // its length byte also counts the address and the checksum: 252 + 3 = 255.
        const Records r = records(size, 2 * size + 7, size);
        accepted("Records" + std::to_string(size), kS0 + "\n" + join(r.lines) + kS9 + "\n", r);
    }
    const Records longest = records(252, 252, 9);
    // A 252-byte record is 2 + 2 + 4 + 504 + 2 = 514 characters. With 80 spaces and the 6
    // characters of the note the line is 600 long, and the text after the checksum must be
    // ignored.
    accepted("Line600", longest.lines[0] + std::string(80, ' ') + "; note\n" + kS9 + "\n", longest);
    refused("Line1100", longest.lines[0] + std::string(1100 - 514, '0') + "\n" + kS9 + "\n", Verdict::BadRecord);
    // Ctrl-Z ends the text, so the S9 behind it does not count. In the next case the S9 comes
    // first and the garbage behind Ctrl-Z must do no harm.
    refused("CtrlZBeforeS9", join(small.lines) + "\x1A" + kS9 + "\n", Verdict::NoTerminator);
    accepted("CtrlZAfterS9", join(small.lines) + kS9 + "\n\x1A" + "garbage", small);
    accepted("CrLf", join(small.lines, "\r\n") + kS9 + "\r\n", small);
    // Nothing writes to the pipe, so a reader that opened it the blocking way would hang; it has
    // to report a name it cannot open.
    cases.push_back({"NamedPipe", Kind::Pipe, "", Verdict::CannotOpen, {}});
    cases.push_back({"Folder", Kind::Folder, "", Verdict::CannotOpen, {}});
    return cases;
}

class FileRules : public testing::TestWithParam<FileCase> {
protected:
    // gtest builds a new fixture for each test, so each reader gets a freshly made file. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        const FileCase& c = GetParam();
        path_ = dir_.path(c.name + ".s19");
        switch (c.kind) {
        case Kind::File: dir_.write(c.name + ".s19", c.content); break;
        case Kind::Pipe: ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); break;
        case Kind::Folder: ASSERT_EQ(mkdir(path_.c_str(), 0700), 0); break;
        }
    }
    TempDir dir_;
    std::string path_;
};

TEST_P(FileRules, TeldowinLoadsWholeOrNotAtAll) {
    const FileCase& c = GetParam();
    test::ImageFixture f;
    // The label is FillTable's input and part of its result: it holds the path going in, keeps it
    // on success and is empty after a refusal.
    f.label.setText(path_.c_str());
    std::atomic<TransferMode> mode{TransferMode::InfoRead};
    FillTable(f.ctx, mode);
    std::vector<std::string> expected;
    if (c.verdict == Verdict::BadRecord) expected = {"Bad object record format in file " + path_ + " "};
    if (c.verdict == Verdict::NoTerminator) expected = {"No terminator record in object file: " + path_};
    EXPECT_EQ(f.messages.lines, expected);  // a name that does not open is only dropped
    EXPECT_EQ(std::string(f.label.text()), c.verdict == Verdict::Accepted ? path_ : "");
    for (int a = 0; a < kImageSize; ++a) {
        const auto it = c.bytes.find(a);
        ASSERT_EQ(f.image->presentFlags[a], it != c.bytes.end() ? 1 : 0) << a;
        // A refused file leaves the image cleared (or, not opened, as it was: zero).
        const int erased = c.verdict == Verdict::CannotOpen ? 0x00 : 0xFF;
        ASSERT_EQ(f.image->imageData[a], it != c.bytes.end() ? it->second : erased) << a;
    }
}

// The range lines of an accepted file: its pages from the first to the last.
std::vector<std::string> rangeLines(const std::map<int, int>& bytes) {
    // Needs at least one byte, since begin and rbegin are dereferenced. The range is rounded out
    // to 128-byte pages: bytes 0x2000 to 0x204F give 0x2000 to 0x207F, size 128.
    const int first = bytes.begin()->first / 128 * 128;
    const int end = (bytes.rbegin()->first / 128 + 1) * 128;
    const int size = end - first;
    // Integer division yields 0 for small files, so 1% is the least shown: 128 * 100 / 56832 is 0
    // and becomes 1.
    const int percent = std::max(1, size * 100 / 0xDE00);
    char text[3][64];
    std::snprintf(text[0], sizeof text[0], "Start address: %04X", first);
    std::snprintf(text[1], sizeof text[1], "End address: %04X", end - 1);
    std::snprintf(text[2], sizeof text[2], "Size: %d Byte (%d%%)", size, percent);
    return {text[0], text[1], text[2]};
}

std::string joinLines(const std::vector<std::string>& lines) { return join(lines); }

TEST_P(FileRules, TeldoCheckAcceptsOrRefusesWithOneMessage) {
    const FileCase& c = GetParam();
    const ProcessResult r = runProcess({TELDO_CHECK, path_}, {});
    std::string expected;
    switch (c.verdict) {
    case Verdict::Accepted: expected = joinLines(rangeLines(c.bytes)); break;
    case Verdict::BadRecord: expected = "Bad object record format in file " + path_ + " \n"; break;
    case Verdict::NoTerminator: expected = "No terminator record in object file: " + path_ + "\n"; break;
    case Verdict::CannotOpen: expected = "File open error: " + path_ + "\n"; break;
    }
    EXPECT_TRUE(endedWith(r, c.verdict == Verdict::Accepted ? 0 : 1)) << describe(r);
    EXPECT_EQ(r.out, expected);
}

TEST_P(FileRules, TeldoFlashesExactlyTheFileOrNothing) {
    const FileCase& c = GetParam();
    sim::Options options;
    options.baud = 115200;
    sim::Simulator target(options);
    std::string error;
    ASSERT_TRUE(target.openPseudoTerminal(error) && target.start(error)) << error;
    // Taken before the run as the baseline; pages that the file does not touch must still match
    // it.
    const std::vector<std::uint8_t> before = target.flash();
    ProcessOptions po;
    po.env = {"TELDO_COM1=" + target.linePath(), "TELDO_BENCH_BAUD=115200"};
    po.timeoutMs = 30000;
    const ProcessResult r = runProcess({TELDO_CONSOLE, path_}, po);
    target.stop();

    const std::string banner = "****  teldo  2002.09.25. V1.00  Com1 Baud=115200  ****";
    std::vector<std::string> expected{banner};
    switch (c.verdict) {
    case Verdict::Accepted: {
        char ok[80];
        // The count is of the bytes the file defines, not of whole pages, and %28s with an empty
        // string pads the line with 28 spaces.
        std::snprintf(ok, sizeof ok, "OK!  %zu byte letoltve.%28s", c.bytes.size(), "");
        expected.push_back(ok);
        break;
    }
    case Verdict::BadRecord: expected.push_back("Rossz object record forma a " + path_ + " fajlban!"); break;
    case Verdict::NoTerminator: expected.push_back("Nincs terminator record a " + path_ + " object fajlban!"); break;
    case Verdict::CannotOpen: expected.push_back("Nem tudom megnyitni a " + path_ + " fajlt!"); break;
    }
    // The status runs opposite to the one expected of teldo-check: 1 after a download, 0 after a
    // refusal.
    EXPECT_TRUE(endedWith(r, c.verdict == Verdict::Accepted ? 1 : 0)) << describe(r);
    EXPECT_EQ(screenLines(r.out), expected);

    // Accepted: every page of the file holds its bytes and 0xFF elsewhere; refused: no page
    // was even asked for.
    std::vector<std::uint8_t> want = before;
    for (const auto& [address, value] : c.bytes) {
        const int page = address / 128 * 128;
        // Runs again for each byte of a page without undoing earlier values, because it skips
        // addresses that the file defines. For 0x2000 to 0x204F it sets 0x2050 to 0x207F to 0xFF.
        for (int i = 0; i < 128; ++i) {
            if (c.bytes.count(page + i) == 0) want[static_cast<std::size_t>(page + i)] = 0xFF;
        }
        want[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
    }
    EXPECT_EQ(target.flash(), want);
    if (c.verdict != Verdict::Accepted) {
        EXPECT_EQ(target.stats().requests, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FileRules, testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace teldo::reliability
