// The record grammar on single lines, and the DOS-style line reader.
#include "image/srec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/text_line.h"

namespace teldo {
namespace {

using Stored = std::vector<std::pair<uint32_t, uint8_t>>;

// Records every store; refuses addresses from `limit` on, as a destination may.
class RecordingSink final : public RecordSink {
public:
    // The default limit admits every 16-bit address. A lower one imitates a full destination, a
    // higher one shows addresses that run past 0xFFFF.
    explicit RecordingSink(uint32_t limit = 0x10000) : limit_(limit) {}
    bool store(uint32_t address, uint8_t value) override {
        if (address >= limit_) return false;
        stored.emplace_back(address, value);
        return true;
    }
    Stored stored;
private:
    uint32_t limit_;
};

TEST(Hextodig, DigitsOfBothCasesAndZeroForAnythingElse) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(hextodig(digits[i]), values[i]) << digits[i];
    // These are the characters next to the digit ranges, such as '/' before '0' and ':' after '9'.
    // 0xC1 and -63 are the same byte seen as unsigned and as signed char. A result of 0 is also
    // what '0' gives, so callers cannot detect a bad digit from it.
    for (int ch : std::initializer_list<int>{'g', 'G', '/', ':', '@', '`', ' ', 0, 0xC1, -63}) EXPECT_EQ(hextodig(ch), 0) << ch;
}

TEST(Getb, ReadsPairAndAddsToSumModulo256) {
    uint8_t value = 0;
    // Chosen to overflow: 0xF0 + 0xAB is 0x19B, of which the 8-bit sum keeps 0x9B.
    uint8_t sum = 0xF0;
    EXPECT_EQ(getb("aB", value, sum), 0);
    EXPECT_EQ(value, 0xAB);
    EXPECT_EQ(sum, static_cast<uint8_t>(0xF0 + 0xAB));
}

// A failed read returns 1 and touches neither output. The text "0G" shows why both digits must be
// checked before anything is written, and the one-character text "0" that the terminator counts as
// a bad digit. One literal is split after \xC1 because a hex escape would otherwise swallow the
// digit that follows it.
TEST(Getb, NonDigitLeavesValueAndSumUnchanged) {
    // "\xC1" is a character code of 128 or more: never a digit, even where char is signed.
    for (const char* text : {"G0", "0G", "0", "", " 1", "1 ", "\xC1" "1", "1\xC1", "0x"}) {
        // Arbitrary non-zero start values, so that an output wrongly reset to zero is noticed too.
        uint8_t value = 0x5A;
        uint8_t sum = 0x33;
        EXPECT_EQ(getb(text, value, sum), 1) << text;
        EXPECT_EQ(value, 0x5A) << text;
        EXPECT_EQ(sum, 0x33) << text;
    }
}

// A line, the verdict on it and the bytes that reach the sink. The last two are separate because a
// bad record may already have stored some of its data.
struct LineCase {
    const char* name;
    const char* line;
    RecordOutcome outcome;
    Stored stored;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RecordLine : public testing::TestWithParam<LineCase> {};

TEST_P(RecordLine, OutcomeAndStoredBytes) {
    const LineCase& c = GetParam();
    // applyRecordLine takes a writable buffer, so the literal is copied first.
    std::string buffer = c.line;
    RecordingSink sink;
    RecordPass pass;
    pass.dataRecords = 2;  // what the count records below count
    EXPECT_EQ(applyRecordLine(buffer.data(), sink, pass), c.outcome);
    // The pass must be marked as ended by an S9 line and by no other, a bad line included.
    EXPECT_EQ(pass.ended, c.outcome == RecordOutcome::End);
    EXPECT_EQ(sink.stored, c.stored);
}

const RecordOutcome kGo = RecordOutcome::Continue;
const RecordOutcome kEnd = RecordOutcome::End;
const RecordOutcome kBad = RecordOutcome::Bad;

// In a correct record the count, address, data and checksum bytes add up to 0xFF modulo 256:
// 05+20+00+12+34 is 0x6B, and 0x6B + 0x94 = 0xFF. Data bytes are stored as they are read, before
// the checksum is known, so WrongChecksumAfterData still lists both. Space, CR and LF are skipped
// wherever they stand, a tab is not. Several bad count records carry a correct checksum, so that
// only the intended rule can refuse them: in S604010002F8 the count is 0x010002, not 2.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RecordLine,
    testing::Values(
        LineCase{"Data", "S1052000123494\n", kGo, {{0x2000, 0x12}, {0x2001, 0x34}}},
        LineCase{"BlanksBetweenFields", "S1 05 2000 12 34 94\n", kGo, {{0x2000, 0x12}, {0x2001, 0x34}}},
        LineCase{"CrLfAndBlanksAnywhere", " S\r1052 000\r\n1234 94 \r\n", kGo, {{0x2000, 0x12}, {0x2001, 0x34}}},
        LineCase{"LowerCaseDigits", "S1052000abcd62\n", kGo, {{0x2000, 0xAB}, {0x2001, 0xCD}}},
        LineCase{"CountThreeNoData", "S1030000FC\n", kGo, {}},
        LineCase{"TrailingCharactersIgnored", "S1030000FCXY\n", kGo, {}},
        LineCase{"CountBelowThreeReadsChecksumAtOnce", "S1020000FD", kGo, {}},
        LineCase{"WrongChecksumAfterData", "S1052000123495\n", kBad, {{0x2000, 0x12}, {0x2001, 0x34}}},
        LineCase{"ChecksumMissing", "S10520001234\n", kBad, {{0x2000, 0x12}, {0x2001, 0x34}}},
        LineCase{"ChecksumHalf", "S105200012349\n", kBad, {{0x2000, 0x12}, {0x2001, 0x34}}},
        LineCase{"DataCutShort", "S10520001\n", kBad, {}},
        LineCase{"BadDigitInData", "S10520001G3494\n", kBad, {}},
        LineCase{"BadDigitInSecondByte", "S1052000123G94\n", kBad, {{0x2000, 0x12}}},
        LineCase{"BadDigitInCount", "S1G52000123494\n", kBad, {}},
        LineCase{"AddressCutShort", "S10520\n", kBad, {}},
        LineCase{"TabIsNotABlank", "S1\t052000123494\n", kBad, {}},
        LineCase{"HeaderIgnoredUnchecked", "S0 anything at all, not hex\n", kGo, {}},
        LineCase{"EndRecordUnchecked", "S9zz\n", kEnd, {}},
        LineCase{"EndRecordAlone", "S9\n", kEnd, {}},
        LineCase{"S2", "S2060020001234A3\n", kBad, {}},
        LineCase{"S3", "S30700002000123492\n", kBad, {}},
        LineCase{"S5MatchingCount", "S5030002FA\n", kGo, {}},
        LineCase{"S5LowerCaseAndBlanks", "S5 03 0002 fa\n", kGo, {}},
        LineCase{"S5CountTooHigh", "S5030003F9\n", kBad, {}},
        LineCase{"S5BadChecksum", "S5030002FB\n", kBad, {}},
        LineCase{"S5NotHex", "S503000GFA\n", kBad, {}},
        LineCase{"S5ChecksumMissing", "S5030002\n", kBad, {}},
        LineCase{"S5WrongLength", "S504000200F9\n", kBad, {}},
        LineCase{"S5TrailingIgnored", "S5030002FAxx\n", kGo, {}},
        LineCase{"S6MatchingCount", "S604000002F9\n", kGo, {}},
        LineCase{"S6HighByteCounts", "S604010002F8\n", kBad, {}},
        LineCase{"S6BadChecksum", "S604000002F8\n", kBad, {}},
        LineCase{"S7", "S70500002000DA\n", kBad, {}},
        LineCase{"S8", "S804002000DB\n", kBad, {}},
        LineCase{"LowerCaseS", "s1052000123494\n", kBad, {}},
        LineCase{"OtherFirstCharacter", "X1052000123494\n", kBad, {}},
        LineCase{"EmptyLine", "\n", kBad, {}},
        LineCase{"OnlyBlanks", "   \r\n", kBad, {}},
        LineCase{"SAlone", "S\n", kBad, {}},
        LineCase{"NothingAtAll", "", kBad, {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(RecordLine, RefusedByteEndsRecordAsBad) {
    // Destination full from 0x2001: the first byte is kept, the refused one makes the record bad.
    std::string line = "S1052000123494";
    // Accepts 0x2000 and refuses 0x2001. The checksum is right, so the refusal alone makes the
    // record bad.
    RecordingSink sink(0x2001);
    RecordPass pass;
    EXPECT_EQ(applyRecordLine(line.data(), sink, pass), RecordOutcome::Bad);
    EXPECT_EQ(sink.stored, (Stored{{0x2000, 0x12}}));
}

TEST(RecordLine, AddressesPassedUnwrappedToDestination) {
    std::string line = "S105FFFF1234B6";
    // The raised limit lets the sink take 0x10000. Were the address wrapped to 16 bits, the second
    // byte would show up at 0x0000; keeping it out of range is left to the destination.
    RecordingSink sink(0x20000);
    RecordPass pass;
    EXPECT_EQ(applyRecordLine(line.data(), sink, pass), RecordOutcome::Continue);
    EXPECT_EQ(sink.stored, (Stored{{0xFFFF, 0x12}, {0x10000, 0x34}}));
}

// Count records compare with the S1 records of the pass so far, whatever they stored.
TEST(RecordLine, CountRecordCountsTheDataRecordsBeforeIt) {
    RecordingSink sink;
    RecordPass pass;
    // The S0 header does not count, and S1030000FC counts although it carries no data. That makes
    // two S1 records when the S5 arrives, and the last line brings the total to three.
    for (const char* text : {"S0030000FC", "S1030000FC", "S1052000123494", "S5030002FA", "S1030000FC"}) {
        std::string line = text;
        ASSERT_EQ(applyRecordLine(line.data(), sink, pass), RecordOutcome::Continue) << text;
    }
    EXPECT_EQ(pass.dataRecords, 3u);
    std::string stale = "S5030002FA";  // two S1 records no longer
    EXPECT_EQ(applyRecordLine(stale.data(), sink, pass), RecordOutcome::Bad);
    // The refused S5 has not changed the count, so an S6 that says 3 still matches.
    std::string s6 = "S604000003F8";
    EXPECT_EQ(applyRecordLine(s6.data(), sink, pass), RecordOutcome::Continue);
}

// ---- readRecordLine ----

class TextLineFile {
public:
    // std::tmpfile opens in binary mode, so CR and Ctrl-Z reach the reader as written, and the
    // file vanishes when closed. The rewind is required between writing to a stream and reading
    // from it.
    explicit TextLineFile(const std::string& bytes) : file_(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
    }
    ~TextLineFile() { std::fclose(file_); }
    TextLineFile(const TextLineFile&) = delete;
    TextLineFile& operator=(const TextLineFile&) = delete;
    // Every line as read with the record line limit, until end of file; "<long>" for a line
    // too long to be a record.
    std::vector<std::string> lines() {
        // Reads on from the current position without rewinding, so a second call shows whether the
        // end is lasting.
        std::vector<std::string> out;
        char buf[kRecordLineLimit];
        for (;;) {
            const LineRead read = readRecordLine(buf, sizeof buf, file_);
            if (read == LineRead::End) break;
            // For a line that is too long the buffer is not looked at; only the verdict is
            // recorded.
            out.emplace_back(read == LineRead::TooLong ? "<long>" : buf);
        }
        return out;
    }
    std::FILE* get() { return file_; }
private:
    std::FILE* file_;
};

struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextLine : public testing::TestWithParam<TextCase> {};

TEST_P(TextLine, ReadsLikeDosTextMode) {
    TextLineFile file(GetParam().bytes);
    EXPECT_EQ(file.lines(), GetParam().lines);
}

// The longest line accepted and one character more. The line end is not part of the limit, so the
// buffer must have room for 1023 characters, the newline and the terminating zero.
const std::string k1023(1023, 'A');
const std::string k1024(1024, 'B');

// A CR is dropped only directly before an LF, which is why "a\r\r\n" keeps its first one. A line
// that is too long is consumed up to its end, so S9 after it is read as a line of its own and not
// as a leftover piece. Ctrl-Z in mid-line hands out what came before it, without a newline.
INSTANTIATE_TEST_SUITE_P(
    Reader, TextLine,
    testing::Values(
        TextCase{"Empty", "", {}},
        TextCase{"LfLines", "ab\ncd\n", {"ab\n", "cd\n"}},
        TextCase{"CrLfIsOneLineEnd", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
        TextCase{"LastLineWithoutEnd", "ab\ncd", {"ab\n", "cd"}},
        TextCase{"LoneCrStays", "a\rb\n\r", {"a\rb\n", "\r"}},
        TextCase{"CrCrLf", "a\r\r\n", {"a\r\n"}},
        TextCase{"EmptyLines", "\n\r\n\n", {"\n", "\n", "\n"}},
        TextCase{"LongestLineWhole", k1023 + "\r\nS9\n", {k1023 + "\n", "S9\n"}},
        TextCase{"LongestLineAtEndOfFile", k1023, {k1023}},
        TextCase{"OneMoreIsTooLongNotSplit", k1024 + "\r\nS9\n", {"<long>", "S9\n"}},
        TextCase{"TooLongAtEndOfFile", k1024, {"<long>"}},
        TextCase{"CtrlZEndsTheFile", "S1\nS9\x1A\nS5\n", {"S1\n", "S9"}},
        TextCase{"CtrlZAtLineStart", "ab\n\x1AS9\n", {"ab\n"}},
        TextCase{"CtrlZAfterCr", "ab\r\x1A\n", {"ab\r"}},
        TextCase{"CtrlZInsideATooLongLine", k1024 + "\x1A" + "S9\n", {"<long>"}}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TextLine, EndOfFileAndCtrlZStayEnded) {
    TextLineFile file("x\n\x1Ay\n");
    EXPECT_EQ(file.lines().size(), 1u);
    // The second call on the same stream must find nothing. A reader that merely skipped the
    // Ctrl-Z would return "y" here.
    EXPECT_TRUE(file.lines().empty());
}

}  // namespace
}  // namespace teldo
