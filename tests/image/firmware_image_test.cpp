// Memory-map check, FillTable, page map and CanOpenFile.
#include "download/transfer_mode.h"
#include "image/firmware_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>
#include <string>
#include <vector>

#include "image/text_file.h"
#include "image_fixture.h"
#include "tests/common/temp_dir.h"

namespace teldo {
namespace {

using test::ImageFixture;
using test::Lines;
using test::TempFile;

const char kFile[] = "/fw/app.s19";

// Builds the expected text word for word, so the odd grammar is part of the check. %04X pads to
// four digits: 0x0100 prints as 0100.
std::string noAddress(int address) {
    char text[120];
    std::snprintf(text, sizeof text, "S19 Error in file '%s' ! Address isn't exists at address %04X !", kFile, address);
    return text;
}
std::string vectorMissing(int address) {
    char text[120];
    std::snprintf(text, sizeof text, "S19 Error in file '%s' ! Start vector isn't exists at address %04X !", kFile, address);
    return text;
}
std::string vectorPresent(int address) {
    char text[120];
    std::snprintf(text, sizeof text, "S19 Error in file '%s' ! Start vector is exists at address %04X !", kFile, address);
    return text;
}

// One memory layout and the messages it must give, in order. An empty message list means that the
// layout is accepted.
struct MapCase {
    const char* name;
    std::vector<std::pair<int, int>> present;  // inclusive address ranges
    std::vector<std::string> messages;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class MemoryMap : public testing::TestWithParam<MapCase>, public ImageFixture {};

// Starts from an erased image and sets presence flags alone, since the map rules ask which
// addresses are loaded and not what they hold.
TEST_P(MemoryMap, OneMessagePerBreachInAddressOrder) {
    ClearTable(*image);
    for (const auto& [from, to] : GetParam().present) {
        for (int a = from; a <= to; ++a) image->presentFlags[a] = 1;
    }
    Lines out;
    // CheckBuff returns true when it found a breach, so the result must be the opposite of an
    // empty message list.
    EXPECT_EQ(CheckBuff(*image, kFile, out), !GetParam().messages.empty());
    EXPECT_EQ(out.lines, GetParam().messages);
}

// Reserved addresses are reported byte by byte and not merged into ranges: 0x0100 to 0x01FF gives
// 256 messages.
std::vector<std::string> addressRun(int from, int to) {
    std::vector<std::string> out;
    for (int a = from; a <= to; ++a) out.push_back(noAddress(a));
    return out;
}

// The two start vector bytes that must be present. Cases that include them show their own breach
// without an added missing-vector message.
const std::pair<int, int> kVector{0x2000, 0x2001};

// Reserved bytes give a message each, while a vector word gives one, at its first offending byte.
// With nothing loaded, both 0x2000 and 0x2001 are missing, yet only 0x2000 is reported. The edge
// cases load the last address on either side of a limit: 0x0FFF is refused and 0x1000 passes,
// 0xFDFF passes and 0xFE00 is refused. In AllRulesAscending, 0xFFCB to 0xFFD5 gives two messages:
// 0xFFCB is reserved, 0xFFCC to 0xFFD3 are free, and 0xFFD4 with 0xFFD5 is one vector word.
INSTANTIATE_TEST_SUITE_P(
    Rules, MemoryMap,
    testing::Values(
        MapCase{"NothingLoaded", {}, {vectorMissing(0x2000)}},
        MapCase{"OnlyLowVectorByte", {{0x2000, 0x2000}}, {vectorMissing(0x2001)}},
        MapCase{"OnlyHighVectorByteReportedAt2000", {{0x2001, 0x2001}}, {vectorMissing(0x2000)}},
        MapCase{"FreeAddressesPass",
                {kVector, {0x1000, 0x1000}, {0x1FFF, 0x1FFF}, {0x2002, 0x2002}, {0xFDFF, 0xFDFF},
                 {0xFFCC, 0xFFD3}, {0xFFD8, 0xFFF5}, {0xFFF8, 0xFFFD}},
                {}},
        MapCase{"LowRangeEveryByte", {kVector, {0x0100, 0x01FF}}, addressRun(0x0100, 0x01FF)},
        MapCase{"LowRangeEdges", {kVector, {0x0000, 0x0000}, {0x0FFF, 0x0FFF}}, {noAddress(0x0000), noAddress(0x0FFF)}},
        MapCase{"HighRangeEdges", {kVector, {0xFE00, 0xFE00}, {0xFFCB, 0xFFCB}}, {noAddress(0xFE00), noAddress(0xFFCB)}},
        MapCase{"WholeWordAtEvenAddress", {kVector, {0xFFFE, 0xFFFF}}, {vectorPresent(0xFFFE)}},
        MapCase{"OddByteAlone", {kVector, {0xFFFF, 0xFFFF}}, {vectorPresent(0xFFFF)}},
        MapCase{"EachVectorWord",
                {kVector, {0xFFD4, 0xFFD5}, {0xFFD7, 0xFFD7}, {0xFFF6, 0xFFF6}, {0xFFFE, 0xFFFF}},
                {vectorPresent(0xFFD4), vectorPresent(0xFFD7), vectorPresent(0xFFF6), vectorPresent(0xFFFE)}},
        MapCase{"AllRulesAscending",
                {{0x0FFE, 0x0FFE}, {0x2001, 0x2001}, {0xFFCB, 0xFFD5}},
                {noAddress(0x0FFE), vectorMissing(0x2000), noAddress(0xFFCB), vectorPresent(0xFFD4)}}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// The name alone is twice the message size, so the text has to be cut. It keeps kMessageTextSize -
// 1 characters, which leaves room for the terminating zero, and its beginning stays intact. The
// erased image gives exactly one message, the missing start vector.
TEST(MemoryMapMessage, LongFileNameIsBounded) {
    ImageFixture f;
    ClearTable(*f.image);
    const std::string name(2 * kMessageTextSize, 'n');
    Lines out;
    EXPECT_TRUE(CheckBuff(*f.image, name.c_str(), out));
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].size(), kMessageTextSize - 1);
    EXPECT_EQ(out.lines[0].rfind("S19 Error in file 'nnn", 0), 0u);
}

TEST(ClearTable, ErasesDataAndPresenceButNotInfoFlags) {
    ImageFixture f;
    f.image->imageData[0x1234] = 0x12;
    f.image->presentFlags[0x1234] = 1;
    // The info flags are a separate table with its own life: loading or clearing a file must not
    // drop what was marked for the info page.
    f.image->infoFlags[0x1F00] = 1;
    ClearTable(*f.image);
    for (int a = 0; a < kImageSize; ++a) {
        ASSERT_EQ(f.image->imageData[a], 0xFF) << a;
        ASSERT_EQ(f.image->presentFlags[a], 0) << a;
    }
    EXPECT_EQ(f.image->infoFlags[0x1F00], 1);
}

// ---- FillTable ----

class Fill : public testing::Test, public ImageFixture {
protected:
    // FillTable takes the path from the label, so the label must be set before the call. It is
    // also where the verdict shows: the path stays for an accepted file and is blanked for a
    // refused one.
    void fill(const std::string& bytes) {
        file_.reset();  // its name is the same: the old one goes first
        file_ = std::make_unique<TempFile>("in.s19", bytes);
        label.setText(file_->path().c_str());
        FillTable(ctx, transferMode);
    }
    std::string path() const { return file_->path(); }
    // Erased means 0xFF in the data and zero in the presence flags. Both are checked, because a
    // stale flag would still mark its page for download.
    bool imageErased() const {
        for (int a = 0; a < kImageSize; ++a) {
            if (image->imageData[a] != 0xFF || image->presentFlags[a] != 0) return false;
        }
        return true;
    }
    std::atomic<TransferMode> transferMode{TransferMode::FileDownload};
    std::unique_ptr<TempFile> file_;
};

// The mode is set to InfoWrite first, so that the reset to FileDownload can be seen. The record's
// checksum is the complement of the byte sum: 05+20+00+20+10 = 55, which gives AA.
TEST_F(Fill, AcceptedFileKeepsImageAndLabelAndResetsMode) {
    transferMode = TransferMode::InfoWrite;
    fill("S10520002010AA\nS9\n");
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(std::string(label.text()), path());
    EXPECT_EQ(image->imageData[0x2000], 0x20);
    EXPECT_EQ(image->imageData[0x2002], 0xFF);  // cleared before the load
    EXPECT_EQ(transferMode.load(), TransferMode::FileDownload);
}

// A file that does not load whole is refused as a map breach is, and the map check (which
// would judge a part) is not run: the reserved byte at 0x0100 gives no message.
TEST_F(Fill, FileThatDoesNotLoadWholeIsRefused) {
    // The first tail has a wrong checksum: 05+21+00+12+34 = 6C needs 93, not 95. The second has
    // the right one but no S9 record. Both follow two good records, so the erased image shows that
    // the part already read was dropped.
    for (const char* tail : {"S1052100123495\nS9\n", "S1052100123493\n"}) {
        messages.lines.clear();
        fill(std::string("S10520002010AA\nS1040100AA50\n") + tail);
        const bool bad = std::string(tail).find("S9") != std::string::npos;
        EXPECT_EQ(messages.lines, (std::vector<std::string>{bad ? "Bad object record format in file " + path() + " "
                                                                : "No terminator record in object file: " + path()}));
        EXPECT_EQ(std::string(label.text()), "");
        EXPECT_TRUE(imageErased());
        EXPECT_EQ(transferMode.load(), TransferMode::FileDownload);
    }
}

// The record itself is valid and its addresses are free. The load succeeds and the map check
// refuses the file, which must erase the image again.
TEST_F(Fill, NoStartVectorRejectsWithOneMessage) {
    fill("S1052100123493\nS9\n");
    const std::string expected = "S19 Error in file '" + path() + "' ! Start vector isn't exists at address 2000 !";
    EXPECT_EQ(messages.lines, (std::vector<std::string>{expected}));
    EXPECT_EQ(std::string(label.text()), "");
    EXPECT_TRUE(imageErased());
}

// An empty file has no start vector either, but that message must not appear: the map check runs
// only after a complete load.
TEST_F(Fill, EmptyFileGivesOnlyTheLoaderMessage) {
    fill("");
    EXPECT_EQ(messages.lines, (std::vector<std::string>{"No terminator record in object file: " + path()}));
    EXPECT_EQ(std::string(label.text()), "");
    EXPECT_TRUE(imageErased());
}

// The label can hold a hint instead of a path. The image, its info flags and the mode must then
// survive, or a pending info write would lose its page.
TEST_F(Fill, LabelNamingNoFileIsBlankedAndNothingElseChanges) {
    image->imageData[0x1F00] = 0x42;
    image->infoFlags[0x1F00] = 1;
    transferMode = TransferMode::InfoWrite;
    for (const char* text : {"Set the ID, then press Start", ""}) {
        label.setText(text);
        FillTable(ctx, transferMode);
        EXPECT_EQ(std::string(label.text()), "");
        EXPECT_TRUE(messages.lines.empty());
        EXPECT_EQ(image->imageData[0x1F00], 0x42);
        EXPECT_EQ(transferMode.load(), TransferMode::InfoWrite);
        EXPECT_TRUE(KellLetolteni(*image, transferMode.load(), kInfoPage));
    }
}

// ---- KellLetolteni ----

TEST(KellLetolteni, ModeSelectsFlagTableAndEveryByteOfPageCounts) {
    ImageFixture f;
    // Pages are 128 bytes long, so these flags lie at 0x20FF and 0x3200. Marking a last and a
    // first byte, then asking for pages 64, 66 and 99 too, catches a scan that starts or stops one
    // byte off.
    f.image->presentFlags[65 * 128 + 127] = 1;  // last byte of page 65
    f.image->presentFlags[100 * 128] = 1;       // first byte of page 100
    f.image->infoFlags[0x1F00] = 1;
    f.image->infoFlags[0x1F01] = 1;
    struct Case {
        TransferMode mode;
        int page;
        bool needed;
    };
    // File mode looks at presentFlags and both info modes at infoFlags, so a page marked in one
    // table must not count in the other. Page -1 and page kPageCount lie outside the image and
    // must give false.
    const Case cases[] = {
        {TransferMode::FileDownload, 65, true},  {TransferMode::FileDownload, 66, false},
        {TransferMode::FileDownload, 64, false}, {TransferMode::FileDownload, 100, true},
        {TransferMode::FileDownload, 99, false}, {TransferMode::FileDownload, kInfoPage, false},
        {TransferMode::InfoWrite, kInfoPage, true}, {TransferMode::InfoWrite, 65, false},
        {TransferMode::InfoRead, kInfoPage, true},  {TransferMode::InfoRead, 100, false},
        {TransferMode::FileDownload, -1, false}, {TransferMode::FileDownload, kPageCount, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KellLetolteni(*f.image, c.mode, c.page), c.needed)
            << "mode " << static_cast<int>(c.mode) << " page " << c.page;
    }
    // Each true adds one. The two info flags share a page, so the sum is 1 and not 2.
    int infoPages = 0;
    for (int p = 0; p < kPageCount; ++p) infoPages += KellLetolteni(*f.image, TransferMode::InfoWrite, p);
    EXPECT_EQ(infoPages, 1);
}

TEST(CanOpenFile, OnlyReadableFiles) {
    TempFile file("x.s19", "S9\n");
    EXPECT_TRUE(CanOpenFile(file.path().c_str()));
    EXPECT_FALSE(CanOpenFile(""));
    EXPECT_FALSE(CanOpenFile(nullptr));
    EXPECT_FALSE(CanOpenFile("/nonexistent/teldo/x.s19"));
    // A folder exists and may be readable, but it must not pass as a file.
    EXPECT_FALSE(CanOpenFile(testing::TempDir().c_str()));
}

// Only a regular file opens (through a symbolic link too), and a pipe without a writer is
// refused at once instead of waiting for one. The file that opens reads blocking again.
TEST(OpenTextFile, OnlyRegularFilesAndNeverWaits) {
    test::TempDir dir;
    const std::string regular = dir.write("fw.s19", "S9\n");
    const std::string link = dir.path("link.s19");
    const std::string pipe = dir.path("pipe.s19");
    ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The expected errno tells the refusals apart: ENODEV for a pipe or a device, EISDIR for a
    // folder and ENOENT for a missing name.
    const struct {
        std::string name;
        int error;  // 0: opens
    } cases[] = {{regular, 0}, {link, 0}, {pipe, ENODEV}, {"/dev/null", ENODEV}, {dir.path(), EISDIR},
                 {dir.path("missing.s19"), ENOENT}};
    for (const auto& c : cases) {
        // Cleared so that an error left by the previous case cannot satisfy the comparison below.
        errno = 0;
        std::FILE* file = openTextFile(c.name.c_str());
        if (c.error == 0) {
            ASSERT_NE(file, nullptr) << c.name;
            // Opening without waiting needs O_NONBLOCK, but the flag must be gone from the stream
            // handed back.
            EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0) << c.name;
            EXPECT_EQ(std::fgetc(file), 'S');
            std::fclose(file);
        } else {
            EXPECT_EQ(file, nullptr) << c.name;
            EXPECT_EQ(errno, c.error) << c.name;
            if (file != nullptr) std::fclose(file);
        }
        EXPECT_EQ(CanOpenFile(c.name.c_str()), c.error == 0) << c.name;
    }
}

}  // namespace
}  // namespace teldo
