// teldo-check on malformed S-record files, on names that are not files and on arguments of
// every length: each run ends by itself with the right status and says what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "image/srec_write.h"
#include "image/text_sink.h"
#include "tools/process.h"
#include "tests/common/temp_dir.h"

namespace teldo::reliability {
namespace {

using test::TempDir;

constexpr int kAccepted = 0;
constexpr int kRejected = 1;
constexpr int kUsage = 2;

// Expected lines use %s for the file's absolute path.
struct MalformedFile {
    const char* name;
    std::string content;
    int status;
    std::vector<std::string> lines;
};

std::string expand(const std::string& line, const std::string& path) {
    std::string out = line;
    for (std::size_t at = out.find("%s"); at != std::string::npos; at = out.find("%s", at + path.size()))
        out.replace(at, 2, path);
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

ProcessResult check(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TELDO_CHECK};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {});
}

const std::string kNoTerminator = "No terminator record in object file: %s";
const std::string kBad = "Bad object record format in file %s ";
const std::string kNoStart = "S19 Error in file '%s' ! Start vector isn't exists at address 2000 !";

std::vector<MalformedFile> malformedFiles() {
    // A loader message alone rejects the file: no map check of a part follows.
    std::vector<MalformedFile> files = {
        {"empty", "", kRejected, {kNoTerminator}},
        {"binary", std::string("\0\xff\x01S1\x80\n", 7), kRejected, {kBad}},
        {"only_fillers", "\r\r\r   \r", kRejected, {kBad}},
        {"tab_inside", "S1\t052000123494\nS9\n", kRejected, {kBad}},
        {"lower_case_s", "s1052000123494\nS9\n", kRejected, {kBad}},
        {"s2_record", "S2080020000011223396\nS9\n", kRejected, {kBad}},
        {"not_hex", "S1052000zz3494\nS9\n", kRejected, {kBad}},
        {"header_only", "S00600004844521B\n", kRejected, {kNoTerminator}},
        {"end_only", "S9030000FC\n", kRejected, {kNoStart}},
        {"bad_checksum", "S1052000123495\nS9\n", kRejected, {kBad}},
        // A count larger than the line holds fails at the first missing pair.
        {"count_longer_than_line", "S1FF2000" + std::string(200, 'A') + "\nS9\n", kRejected, {kBad}},
        // No room past 0xFFFF: bad at the first byte beyond.
        {"past_ffff", "S107FFFE01020304F1\nS9\n", kRejected, {kBad}},
        {"no_line_end_megabyte", std::string(1 << 20, '7'), kRejected, {kBad}},
    };
    // 256 breaches of the reserved range, each its own line, in ascending order.
    MalformedFile ram{"ram_breach", "", kRejected, {}};
    for (unsigned a = 0x0100; a < 0x0200; a += 16) ram.content += s1Record(a, std::vector<std::uint8_t>(16, 0)) + "\n";
    ram.content += "S1052000123494\nS9\n";
    for (int a = 0x0100; a < 0x0200; ++a) {
        char line[96];
        std::snprintf(line, sizeof line, "S19 Error in file '%%s' ! Address isn't exists at address %04X !", a);
        ram.lines.emplace_back(line);
    }
    files.push_back(ram);
    return files;
}

TEST(CheckInput, MalformedFilesEndWithTheirMessagesAndStatus) {
    TempDir dir;
    for (const MalformedFile& f : malformedFiles()) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write(std::string(f.name) + ".s19", f.content);
        const ProcessResult r = check({path});
        ASSERT_TRUE(endedWith(r, f.status)) << describe(r);
        std::vector<std::string> expected;
        for (const std::string& line : f.lines) expected.push_back(expand(line, path));
        EXPECT_EQ(splitLines(r.out), expected);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CheckInput, NamesThatAreNoReadableFileGiveTheOpenError) {
    TempDir dir;
    const std::string plain = dir.write("plain.s19", "S9\n");
    ASSERT_EQ(symlink((dir.path() + "/nowhere").c_str(), (dir.path() + "/dangling.s19").c_str()), 0);
    const std::vector<std::string> names = {
        dir.path(),                          // a folder
        dir.path() + "/absent.s19",
        dir.path() + "/dangling.s19",
        plain + "/inside.s19",               // a file used as a folder
        dir.path() + "/" + std::string(300, 'n') + ".s19",  // a name longer than NAME_MAX
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ProcessResult r = check({name});
        ASSERT_TRUE(endedWith(r, kRejected)) << describe(r);
        EXPECT_EQ(r.out, "File open error: " + name + "\n");
    }
}

TEST(CheckInput, ArgumentsOfEveryLength) {
    // Relative names of no file, up to the kernel's limit for one argument (128 KiB).
    for (const int length : {1, 98, 99, 100, 255, 256, 4095, 4096, 4097, 5000, 20000, 131071}) {
        SCOPED_TRACE(length);
        const std::string name(static_cast<std::size_t>(length), 'x');
        const ProcessResult r = check({name});
        ASSERT_TRUE(endedWith(r, kRejected)) << describe(r);
        const std::vector<std::string> lines = splitLines(r.out);
        ASSERT_EQ(lines.size(), 1u);
        // The message is cut to its buffer, never overrun; the path's start is always there.
        EXPECT_LT(lines[0].size(), kMessageTextSize);
        EXPECT_EQ(lines[0].rfind("File open error: /", 0), 0u);
        EXPECT_EQ(lines[0].back(), 'x');
    }
    const ProcessResult empty = check({""});
    EXPECT_TRUE(endedWith(empty, kRejected)) << describe(empty);
    EXPECT_EQ(empty.out, "File open error: \n");
}

TEST(CheckInput, WrongArgumentCountIsAUsageError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a.s19", "b.s19"}}) {
        const ProcessResult r = check(args);
        ASSERT_TRUE(endedWith(r, kUsage)) << describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: teldo-check FILE"), std::string::npos);
    }
}

}  // namespace
}  // namespace teldo::reliability
