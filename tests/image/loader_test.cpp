// The desktop loader on whole files: what is stored, what is said, where it stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "image_fixture.h"
#include "tests/common/srec_text.h"

namespace teldo {
namespace {

using test::ImageFixture;
using test::TempFile;

const char kStartVector[] = "S10520002010AA\n";  // 20 10 at 0x2000

std::string bad(const std::string& path) { return "Bad object record format in file " + path + " "; }
std::string noEnd(const std::string& path) { return "No terminator record in object file: " + path; }

std::vector<int> presentAddresses(const FirmwareImage& image) {
    std::vector<int> out;
    for (int a = 0; a < kImageSize; ++a) {
        if (image.presentFlags[a] != 0) out.push_back(a);
    }
    return out;
}

class Loader : public testing::Test, public ImageFixture {
protected:
    // Loads `bytes` into a cleared image; returns loadS19's result.
    int load(const std::string& bytes) {
        file_.reset();  // its name is the same: the old one goes first
        file_ = std::make_unique<TempFile>("in.s19", bytes);
        label.setText(file_->path().c_str());
        ClearTable(*image);
        return loadS19(ctx);
    }
    std::string path() const { return file_->path(); }
    std::unique_ptr<TempFile> file_;
};

TEST_F(Loader, GoodFileStoresItsBytesAndStopsAtEndRecord) {
    EXPECT_EQ(load("S00600004844521B\n"
                   "S1052000123494\n"
                   "S1042002AB2E\n"
                   "S9030000FC\n"
                   "S1052100FFFFD8\n"   // after S9: never read
                   "garbage\n"),
              0);
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(presentAddresses(*image), (std::vector<int>{0x2000, 0x2001, 0x2002}));
    EXPECT_EQ(image->imageData[0x2000], 0x12);
    EXPECT_EQ(image->imageData[0x2001], 0x34);
    EXPECT_EQ(image->imageData[0x2002], 0xAB);
    EXPECT_EQ(image->imageData[0x2003], 0xFF);
}

TEST_F(Loader, CrLfFileAndLaterRecordOverwrites) {
    EXPECT_EQ(load("S1052000123494\r\nS10420005685\r\nS9\r\n"), 0);
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(image->imageData[0x2000], 0x56);
    EXPECT_EQ(image->imageData[0x2001], 0x34);
}

// A Ctrl-Z ends the file as DOS text mode reads it: what follows it is never read.
TEST_F(Loader, MissingTerminatorKeepsData) {
    for (const char* tail : {"", "\n\x1AS9\n", "\x1A\nS9\n"}) {
        messages.lines.clear();
        EXPECT_EQ(load(std::string("S1052000123494\nS1042002AB2E") + tail), 1);
        EXPECT_EQ(messages.lines, (std::vector<std::string>{noEnd(path())}));
        EXPECT_EQ(presentAddresses(*image), (std::vector<int>{0x2000, 0x2001, 0x2002}));
    }
}

TEST_F(Loader, EmptyFileHasNoTerminator) {
    EXPECT_EQ(load(""), 1);
    EXPECT_EQ(messages.lines, (std::vector<std::string>{noEnd(path())}));
}

// Files that stop at a bad record: the message (with its trailing blank), what stays stored.
struct BadCase {
    const char* name;
    std::string file;
    std::vector<int> present;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class LoaderBadRecord : public Loader, public testing::WithParamInterface<BadCase> {};

TEST_P(LoaderBadRecord, StopsWithOneMessageAndKeepsWhatWasStored) {
    EXPECT_EQ(load(GetParam().file), 1);
    EXPECT_EQ(messages.lines, (std::vector<std::string>{bad(path())}));
    EXPECT_EQ(presentAddresses(*image), GetParam().present);
}

std::vector<int> span(int from, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(from + i);
    return out;
}

// The longest record (count 0xFF: 252 data bytes, 514 characters) with a blank between
// every pair and the line end: 770 characters, one line.
std::string spacedLongestRecord() {
    const std::string record = test::s1Record(0x3000, test::dataBytes(5, 252));
    std::string spaced = record.substr(0, 2);
    for (std::size_t i = 2; i < record.size(); i += 2) spaced += " " + record.substr(i, 2);
    return spaced;
}
// A line of 1100 characters that starts as a good record: never split, nothing stored.
const std::string kOverlongLine = test::s1Record(0x3000, test::dataBytes(1, 40)) + std::string(1100 - 88, '0');

INSTANTIATE_TEST_SUITE_P(
    Files, LoaderBadRecord,
    testing::Values(
        BadCase{"ChecksumWrongKeepsItsBytesAndSkipsRest",
                std::string(kStartVector) + "S1052100123495\nS1052200123494\nS9\n",
                {0x2000, 0x2001, 0x2100, 0x2101}},
        BadCase{"S2RecordStoresNothing", "S2060020001234A3\nS9\n", {}},
        BadCase{"S3RecordStoresNothing", "S30700002000123492\nS9\n", {}},
        BadCase{"LowerCaseS", std::string(kStartVector) + "s9\n", {0x2000, 0x2001}},
        BadCase{"EmptyLineBeforeEnd", std::string(kStartVector) + "\nS9\n", {0x2000, 0x2001}},
        BadCase{"BlankLineBeforeEnd", std::string(kStartVector) + "   \r\nS9\n", {0x2000, 0x2001}},
        BadCase{"LineOver1023Characters", std::string(kStartVector) + kOverlongLine + "\nS9\n", {0x2000, 0x2001}},
        BadCase{"CountRecordNotMatching", std::string(kStartVector) + "S5030002FA\nS9\n", {0x2000, 0x2001}},
        BadCase{"RunPastFFFFWritesNothingOutside", "S105FFFF1234B6\nS1052000123494\nS9\n", {0xFFFF}}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Long lines that are still one record each; a count record and a Ctrl-Z after S9 change
// nothing.
TEST_F(Loader, LongRecordLinesAndCountRecordLoadWhole) {
    const std::vector<int> data = test::dataBytes(5, 252);
    const std::string files[] = {
        std::string(kStartVector) + spacedLongestRecord() + "\r\nS5030002FA\r\nS9\r\n",
        std::string(kStartVector) + test::s1Record(0x3000, data) + std::string(86, ' ') + "junk\nS9\n\x1A",
    };
    for (const std::string& file : files) {
        messages.lines.clear();
        EXPECT_EQ(load(file), 0);
        EXPECT_TRUE(messages.lines.empty());
        auto expected = span(0x3000, 252);
        expected.insert(expected.begin(), {0x2000, 0x2001});
        EXPECT_EQ(presentAddresses(*image), expected);
        for (int i = 0; i < 252; ++i) ASSERT_EQ(image->imageData[0x3000 + i], data[static_cast<std::size_t>(i)]);
    }
}

TEST_F(Loader, RunPastFFFFLeavesLowAddressesAlone) {
    load("S105FFFF1234B6\nS9\n");
    EXPECT_EQ(image->imageData[0xFFFF], 0x12);
    EXPECT_EQ(image->presentFlags[0x0000], 0);
    EXPECT_EQ(image->imageData[0x0000], 0xFF);
}

TEST_F(Loader, OpenErrorForMissingFileAndDirectory) {
    for (const std::string& name : {std::string("/nonexistent/teldo/x.s19"), testing::TempDir()}) {
        messages.lines.clear();
        label.setText(name.c_str());
        EXPECT_EQ(loadS19(ctx), 1) << name;
        EXPECT_EQ(messages.lines, (std::vector<std::string>{"File open error: " + name})) << name;
    }
}

TEST_F(Loader, LongPathIsBoundedInMessage) {
    const std::string name = "/nonexistent/" + std::string(2 * kMessageTextSize, 'p');
    label.setText(name.c_str());
    EXPECT_EQ(loadS19(ctx), 1);
    ASSERT_EQ(messages.lines.size(), 1u);
    const std::string expected = ("File open error: " + name).substr(0, kMessageTextSize - 1);
    EXPECT_EQ(messages.lines[0], expected);
}

}  // namespace
}  // namespace teldo
