// The Intel HEX grammar line by line, and which programs' loads take it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "download/transfer_mode.h"
#include "image/firmware_image.h"
#include "image/ihex.h"
#include "image_fixture.h"

namespace teldo {
namespace {

using test::ImageFixture;
using test::TempFile;

// The 16-bit space, like the program's image; records what was stored where.
class MapSink final : public RecordSink {
public:
    // Refusing an address makes the record bad, but bytes stored before it stay in the map. The
    // table's "past FFFF" case relies on this.
    bool store(uint32_t address, uint8_t value) override {
        if (address > 0xFFFF) return false;
        bytes[address] = value;
        return true;
    }
    std::map<uint32_t, uint8_t> bytes;
};

// One record line with the state around it. baseBefore stands for what earlier records set and
// baseAfter for what later ones would see, so each line can be tested without a whole file.
struct LineCase {
    const char* name;
    const char* line;
    uint32_t baseBefore;
    RecordOutcome outcome;
    std::map<uint32_t, uint8_t> stored;
    uint32_t baseAfter;
};

TEST(IntelHexRecord, Table) {
    // The checksum brings the byte sum to zero modulo 256: 02+20+00+00+20+10 = 52, so the first
    // case ends in AE. A segment base counts in units of 16 bytes: 0300 gives 0x3000, and data at
    // 0010 then lands at 0x3010. In "past FFFF" the checksum is right, so AA is stored at 0xFFFF
    // before the next byte, at 0x10000, is refused.
    const LineCase cases[] = {
        {"data", ":022000002010AE\n", 0, RecordOutcome::Continue, {{0x2000, 0x20}, {0x2001, 0x10}}, 0},
        {"lower case, blanks, CR LF", ":02 2000 00 abcd 66\r\n", 0, RecordOutcome::Continue,
         {{0x2000, 0xAB}, {0x2001, 0xCD}}, 0},
        {"data at the segment base", ":0100100000EF", 0x3000, RecordOutcome::Continue, {{0x3010, 0x00}}, 0x3000},
        {"no data", ":0000000000", 0, RecordOutcome::Continue, {}, 0},
        // A wrong checksum stores nothing: the record is checked whole first.
        {"checksum", ":022000002010AF", 0, RecordOutcome::Bad, {}, 0},
        {"short", ":02200000201", 0, RecordOutcome::Bad, {}, 0},
        {"characters after the checksum", ":022000002010AEXY", 0, RecordOutcome::Bad, {}, 0},
        {"no colon", "022000002010AE", 0, RecordOutcome::Bad, {}, 0},
        {"empty", "\n", 0, RecordOutcome::Bad, {}, 0},
        {"S-record", "S1052000123494", 0, RecordOutcome::Bad, {}, 0},
        {"past FFFF", ":02FFFF00AA5501", 0, RecordOutcome::Bad, {{0xFFFF, 0xAA}}, 0},
        {"segment base", ":020000020300F9", 0, RecordOutcome::Continue, {}, 0x3000},
        {"segment base of 2 bytes only", ":0100000203FA", 0, RecordOutcome::Bad, {}, 0},
        {"linear base 0", ":020000040000FA", 0x3000, RecordOutcome::Continue, {}, 0},
        {"linear base above 64 KiB", ":020000040001F9", 0, RecordOutcome::Bad, {}, 0},
        {"segment start, ignored", ":0400000300002000D9", 0, RecordOutcome::Continue, {}, 0},
        {"linear start, ignored", ":0400000500002000D7", 0, RecordOutcome::Continue, {}, 0},
        {"linear start of 2 bytes", ":020000050000F9", 0, RecordOutcome::Bad, {}, 0},
        {"unknown type", ":00000006FA", 0, RecordOutcome::Bad, {}, 0},
        {"end with data", ":0100000100FE", 0, RecordOutcome::Bad, {}, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        char line[kRecordLineLimit];
        std::snprintf(line, sizeof line, "%s", c.line);
        MapSink sink;
        HexPass pass;
        pass.base = c.baseBefore;
        EXPECT_EQ(applyHexRecordLine(line, sink, pass), c.outcome);
        EXPECT_EQ(sink.bytes, c.stored);
        EXPECT_EQ(pass.base, c.baseAfter);
        // No line in this table may end the pass, not even the end record that wrongly carries
        // data.
        EXPECT_FALSE(pass.ended);
    }
}

TEST(IntelHexRecord, EndRecordEndsThePass) {
    char line[] = ":00000001FF\n";
    MapSink sink;
    HexPass pass;
    EXPECT_EQ(applyHexRecordLine(line, sink, pass), RecordOutcome::End);
    EXPECT_TRUE(pass.ended);
}

// Counts flags rather than data bytes, because 0xFF is a valid loaded value and looks the same as
// erased memory.
int presentCount(const FirmwareImage& image) {
    int n = 0;
    for (int a = 0; a < kImageSize; ++a) n += image.presentFlags[a] != 0;
    return n;
}

class HexLoad : public testing::Test, public ImageFixture {
protected:
    // FillTable on `bytes`; true when the file was kept.
    bool fill(const std::string& bytes, FileFormats formats) {
        file_.reset();
        file_ = std::make_unique<TempFile>("in.hex", bytes);
        label.setText(file_->path().c_str());
        // Cleared on each call, so the messages belong to the latest file alone.
        messages.lines.clear();
        std::atomic<TransferMode> mode{TransferMode::InfoRead};
        FillTable(ctx, mode, formats);
        // FillTable blanks the label when it refuses a file, so a label that still has text means
        // the file was kept.
        return label.text()[0] != '\0';
    }
    std::string path() const { return file_->path(); }
    std::unique_ptr<TempFile> file_;
};

// Both texts hold the same four bytes: 20 10 at 0x2000 and AA 55 at 0x2100. The checksums differ
// because Intel HEX uses the two's complement and S-records the one's complement, so AA 55 ends in
// DE here and in DA there.
constexpr char kHexApp[] = ":022000002010AE\n:02210000AA55DE\n:00000001FF\n";
constexpr char kSrecApp[] = "S10520002010AA\nS1052100AA55DA\nS9\n";

TEST_F(HexLoad, KnownByContentWhereTakenAndABadRecordForTheDesktopProgram) {
    ASSERT_TRUE(fill(kHexApp, FileFormats::SRecordOrIntelHex));
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(presentCount(*image), 4);
    EXPECT_EQ(image->imageData[0x2101], 0x55);

    // The file is still called in.hex, so accepting S-records here shows that the content decides
    // and not the extension.
    ASSERT_TRUE(fill(kSrecApp, FileFormats::SRecordOrIntelHex));
    EXPECT_EQ(presentCount(*image), 4);
    EXPECT_EQ(image->imageData[0x2100], 0xAA);

    EXPECT_FALSE(fill(kHexApp, FileFormats::SRecord));
    EXPECT_EQ(messages.lines, std::vector<std::string>{"Bad object record format in file " + path() + " "});
}

// Good records before a bad one or a missing end record leave nothing behind.
TEST_F(HexLoad, LoadsWholeOrNotAtAll) {
    // The first text has DF where the sum needs DE; the second lacks the end record. Both begin
    // with a good record, so a count of 0 shows that its two bytes were removed.
    for (const char* text : {":022000002010AE\n:02210000AA55DF\n:00000001FF\n",
                             ":022000002010AE\n:02210000AA55DE\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fill(text, FileFormats::SRecordOrIntelHex));
        EXPECT_EQ(messages.lines.size(), 1u);
        EXPECT_EQ(presentCount(*image), 0);
    }
    // The memory map is checked as for S-records: no start vector at 0x2000.
    EXPECT_FALSE(fill(":02210000AA55DE\n:00000001FF\n", FileFormats::SRecordOrIntelHex));
    // This file loads whole, so the refusal comes from the map check. Its message says S19 for
    // Intel HEX input too.
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], "S19 Error in file '" + path() + "' ! Start vector isn't exists at address 2000 !");
}

}  // namespace
}  // namespace teldo
