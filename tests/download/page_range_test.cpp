// Needed pages to the reported range: start page 32, the page-64 rule, 510/511 never the end.
#include "download/page_range.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace teldo {
namespace {

// Keeps its own copy of each line as a string, so the reporter may build its lines in one buffer
// and reuse it.
class Lines final : public LineSink {
public:
    void addLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// startPage, endPage and count are what the scan returns; report holds the lines printed from
// them. An empty report means that only the scan is checked.
struct RangeCase {
    const char* name;
    std::vector<std::pair<int, int>> pages;  // inclusive page ranges with one present byte each
    int startPage, endPage, count;
    std::vector<std::string> report;
};

// GoogleTest calls this to print the parameter of a failing case; the name is more useful than a
// dump of the struct's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class Range : public testing::TestWithParam<RangeCase> {};

TEST_P(Range, ScanAndReport) {
    const RangeCase& c = GetParam();
    auto image = std::make_unique<FirmwareImage>();
    std::vector<bool> want(kPageCount, false);
    for (const auto& [from, to] : c.pages) {
        for (int p = from; p <= to; ++p) {
            // The marked byte moves with the page number: offset 64 in page 64, offset 127, the
            // last one, in page 127. A scan that looks only at a page's first bytes would fail.
            image->presentFlags[p * kPageSize + (p % kPageSize)] = 1;
            want[p] = true;
        }
    }
    // Left uninitialised, so the scan itself has to write false for pages that are not needed; the
    // loop below checks all entries.
    bool needed[kPageCount];
    const PageRange range = scanPages(*image, TransferMode::FileDownload, needed);
    EXPECT_EQ(range.startPage, c.startPage);
    EXPECT_EQ(range.endPage, c.endPage);
    EXPECT_EQ(range.count, c.count);
    for (int p = 0; p < kPageCount; ++p) ASSERT_EQ(needed[p], want[p]) << "page " << p;
    if (c.report.empty()) return;
    Lines out;
    reportRange(range, out);
    EXPECT_EQ(out.lines, c.report);
}

// The start moves to page 64 when that is the second needed page: {0, 64} starts at 64, but {62,
// 63, 64...} stays at 62. Size comes from the range, gaps included, while count holds the needed
// pages: {40, 65, 66} spans 27 pages, so 3456 bytes, with a count of 3. The lambda supplies the
// test names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, Range,
    testing::Values(
        RangeCase{"Application", {{64, 127}}, 64, 127, 64,
                  {"Start address: 2000", "End address: 3FFF", "Size: 8192 Byte (14%)"}},
        RangeCase{"InfoPageAlone", {{62, 62}}, 62, 62, 1,
                  {"Start address: 1F00", "End address: 1F7F", "Size: 128 Byte (1%)"}},
        RangeCase{"InfoPageAndFullFlash", {{62, 62}, {64, 507}}, 64, 507, 445,
                  {"Start address: 2000", "End address: FDFF", "Size: 56832 Byte (100%)"}},
        RangeCase{"TwoPagesBelowKeepStart", {{62, 63}, {64, 127}}, 62, 127, 66,
                  {"Start address: 1F00", "End address: 3FFF", "Size: 8448 Byte (14%)"}},
        RangeCase{"OnePageFarBelowAlsoGivesWay", {{0, 0}, {64, 64}}, 64, 64, 2,
                  {"Start address: 2000", "End address: 207F", "Size: 128 Byte (1%)"}},
        RangeCase{"FirstNeededPageNot64", {{40, 40}, {65, 66}}, 40, 66, 3,
                  {"Start address: 1400", "End address: 217F", "Size: 3456 Byte (6%)"}},
        RangeCase{"Page511NeverTheEnd", {{64, 127}, {511, 511}}, 64, 127, 65,
                  {"Start address: 2000", "End address: 3FFF", "Size: 8192 Byte (14%)"}},
        RangeCase{"Page510NeverTheEnd", {{64, 64}, {510, 511}}, 64, 64, 3,
                  {"Start address: 2000", "End address: 207F", "Size: 128 Byte (1%)"}},
        RangeCase{"OnlyTopPagesKeepInitialEnd", {{510, 511}}, 510, 511, 2,
                  {"Start address: FF00", "End address: FFFF", "Size: 256 Byte (1%)"}},
        RangeCase{"PercentAbove100", {{0, 509}}, 0, 509, 510,
                  {"Start address: 0000", "End address: FEFF", "Size: 65280 Byte (114%)"}},
        RangeCase{"Nothing", {}, 32, 511, 0, {}}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(Range, InfoModesUseInfoFlags) {
    auto image = std::make_unique<FirmwareImage>();
    // 2000 lies in page 64 and 1F00 in page 62. Each flag table marks a different page, so the
    // result tells which table the scan read.
    image->presentFlags[0x2000] = 1;
    image->infoFlags[0x1F00] = 1;
    bool needed[kPageCount];
    const PageRange range = scanPages(*image, TransferMode::InfoWrite, needed);
    EXPECT_EQ(range.count, 1);
    EXPECT_EQ(range.startPage, kInfoPage);
    EXPECT_TRUE(needed[kInfoPage]);
    EXPECT_FALSE(needed[64]);
}

}  // namespace
}  // namespace teldo
