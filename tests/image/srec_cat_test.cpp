// Cross-check against SRecord: files written by srec_cat load into exactly the bytes that
// srec_cat itself reads back from them (its hex dump gives both presence and value).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "image_fixture.h"

namespace teldo {
namespace {

using test::ImageFixture;

// The shell's command -v exits with 0 only if the program is found on the path, so nothing is run
// to find out.
bool haveSrecCat() { return std::system("command -v srec_cat >/dev/null 2>&1") == 0; }

// Runs a shell command and collects its standard output if asked. True means that the command
// started and exited with 0.
bool run(const std::string& command, std::string* output = nullptr) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::array<char, 4096> buf;
    std::size_t n = 0;
    // The pipe is drained even when nobody wants the output, or a command that writes a lot could
    // block or be killed on a closed pipe. Appending by length keeps zero bytes, which the binary
    // output contains.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        if (output != nullptr) output->append(buf.data(), n);
    }
    return pclose(pipe) == 0;
}

struct Dump {
    // The marker lies outside 0 to 255, so a stored 0x00 or 0xFF is never mistaken for a gap.
    std::vector<int> value = std::vector<int>(kImageSize, -1);  // -1: not in the file
};

// std::stoul throws if the text does not start with a number, which would fail the running test.
int hexValue(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

// "00002000:          AA AA AA ...  #ascii": byte i of the row stands at column 10 + 3 i.
bool parseHexDump(const std::string& text, Dump& dump) {
    // Walks the dump line by line and fills in only the addresses that show a value. In the row
    // 00002000 the byte with i = 3 stands at column 19 and belongs to address 0x2003.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Eight address digits put the colon at index 8. Any other shape, an empty line included,
        // fails the parse instead of being skipped, so a changed dump format cannot pass as
        // missing data.
        if (line.size() < 9 || line[8] != ':') return false;
        const int row = hexValue(line.substr(0, 8));
        for (int i = 0; i < 16; ++i) {
            const std::size_t col = 10 + 3 * static_cast<std::size_t>(i);
            // A blank column is a gap in the file, and later columns may still hold bytes, so the
            // scan goes on.
            if (col + 1 >= line.size() || line[col] == ' ') continue;
            // Anything else that is not a hex digit belongs to the text column, which ends the
            // row.
            if (!std::isxdigit(static_cast<unsigned char>(line[col]))) break;
            const int address = row + i;
            // Keeps the write below inside the vector, which has one entry per image address.
            if (address >= kImageSize) return false;
            dump.value[address] = hexValue(line.substr(col, 2));
        }
    }
    return true;
}

// One file for srec_cat to produce, together with the loader's expected last word on it. An empty
// tailMessage means that the load succeeds silently.
struct CrossCase {
    std::string name;
    std::string generate;     // srec_cat input generators
    std::string output;       // Motorola output options
    std::string tailMessage;  // the loader's one message, if any, without the path
};

void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class SrecCat : public testing::TestWithParam<CrossCase>, public ImageFixture {};

// srec_cat's own reading of a file: its hex dump gives what is present, its binary output
// (the holes filled with 0xFF) every byte's value.
TEST_P(SrecCat, LoadedBytesEqualSrecCatsOwnReading) {
    if (!haveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    const CrossCase& c = GetParam();
    test::TempFile file("gen.s19", "");
    test::TempFile binary("gen.bin", "");
    // An address length of two bytes gives S1 records, the only data records the loader takes. The
    // quotes keep a temp path with blanks in one piece.
    const std::string generate = "srec_cat " + c.generate + " -o '" + file.path() +
                                 "' -Motorola -address-length=2 " + c.output;
    ASSERT_TRUE(run(generate + " 2>&1")) << generate;

    std::string dumpText;
    ASSERT_TRUE(run("srec_cat '" + file.path() + "' -o - -hex-dump 2>/dev/null", &dumpText));
    Dump dump;
    ASSERT_TRUE(parseHexDump(dumpText, dump)) << dumpText.substr(0, 200);
    std::string bytes;
    // Filling the whole range makes the output exactly 0x10000 bytes long, so an index is an
    // address. The filler 0xFF equals what ClearTable leaves, so gaps can be compared as well.
    ASSERT_TRUE(run("srec_cat '" + file.path() + "' -fill 0xFF 0 0x10000 -o - -binary 2>/dev/null", &bytes));
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kImageSize));

    ClearTable(*image);
    label.setText(file.path().c_str());
    EXPECT_EQ(loadS19(ctx), c.tailMessage.empty() ? 0 : 1);
    std::vector<std::string> expected;
    // The bad-record message, known by its first letter, ends in a blank after the path; the
    // missing-terminator message does not.
    if (!c.tailMessage.empty()) expected.push_back(c.tailMessage + file.path() + (c.tailMessage[0] == 'B' ? " " : ""));
    EXPECT_EQ(messages.lines, expected);

    int present = 0;
    for (int a = 0; a < kImageSize; ++a) {
        ASSERT_EQ(image->presentFlags[a], dump.value[a] >= 0 ? 1 : 0) << "address " << a;
        // The cast is needed where char is signed: 0xFF would otherwise compare as -1 and never
        // equal the image byte.
        ASSERT_EQ(image->imageData[a], static_cast<uint8_t>(bytes[static_cast<std::size_t>(a)])) << "address " << a;
        present += dump.value[a] >= 0;
    }
    // Guards against agreement about nothing, when both readings come out empty.
    EXPECT_GT(present, 0);
}

const char kNoEnd[] = "No terminator record in object file: ";

// Every block size from the usual 16 to the most a count of 0xFF holds, with and without the
// data-count record (S5) before S9.
std::vector<CrossCase> blockSizes() {
    // Six sizes, each with and without the count record, make twelve cases. The largest is 252
    // because a count of 0xFF also covers two address bytes and the checksum: 255 - 3 = 252.
    std::vector<CrossCase> cases;
    for (int size : {16, 32, 44, 45, 64, 252}) {
        for (bool count : {false, true}) {
            // Random data differs from run to run, which is harmless: the file is generated once
            // per case and both readings are taken from that same file.
            cases.push_back({"Block" + std::to_string(size) + (count ? "WithCount" : "NoCount"),
                             "-generate 0x2000 0x7000 -random",
                             std::string(count ? "-enable" : "-disable") + "=data-count -output-block-size=" +
                                 std::to_string(size) + " -execution-start-address=0x2000",
                             ""});
        }
    }
    return cases;
}

// Test names may hold only letters, digits and underscores and must be unique, hence forms such as
// Block16WithCount.
INSTANTIATE_TEST_SUITE_P(BlockSizes, SrecCat, testing::ValuesIn(blockSizes()),
                         [](const testing::TestParamInfo<CrossCase>& info) { return info.param.name; });

// The end address of a -generate range is exclusive, so 0xFFE1 0x10000 reaches the last image
// byte, 0xFFFF. A range from 0x0003 starts in the middle of a dump row and exercises the blank
// columns. Without an execution start address srec_cat writes no S9, so the last case expects a
// failed load whose bytes are still all compared.
INSTANTIATE_TEST_SUITE_P(
    Files, SrecCat,
    testing::Values(
        CrossCase{"RepeatBlock16", "-generate 0x2000 0x2400 -repeat-data 0x55 0xAA 0x4B 0xB4 0x00",
                  "-disable=data-count -output-block-size=16 -execution-start-address=0x2000", ""},
        CrossCase{"RandomWholeFlashBlock32", "-generate 0x2000 0xFE00 -random",
                  "-output-block-size=32 -execution-start-address=0x2000", ""},
        CrossCase{"ShortLinesCrLf", "-generate 0x2000 0x2100 -random",
                  "-line-length=20 -crlf -execution-start-address=0x2000", ""},
        CrossCase{"GapsOddBlocksUpToFFFF",
                  "-generate 0x0003 0x0101 -random -generate 0x8000 0x8001 -constant 7 "
                  "-generate 0xFFE1 0x10000 -random",
                  "-output-block-size=7 -execution-start-address=0x8000", ""},
        CrossCase{"NoHeaderBlock1", "-generate 0x4000 0x4040 -random",
                  "-disable=header -output-block-size=1 -execution-start-address=0x4000", ""},
        CrossCase{"NoExecutionStartHasNoTerminator", "-generate 0x2000 0x2800 -random", "", kNoEnd}),
    [](const testing::TestParamInfo<CrossCase>& info) { return info.param.name; });

}  // namespace
}  // namespace teldo
