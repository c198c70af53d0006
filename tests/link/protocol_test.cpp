// Frames, checksum and the byte-at-a-time recognisers of the loader protocol.
#include "link/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace teldo {
namespace {

using Bytes = std::vector<uint8_t>;

// A page number becomes a byte address, page * 128, sent high byte first. Page 63 gives 8064 =
// 0x1F80, so frame[2] is 0x1F and frame[3] is 0x80.
TEST(Frames, PageAddressBytes) {
    struct Case {
        int page;
        uint8_t high, low;
    };
    // The low byte is 0x00 for even pages and 0x80 for odd ones. Page 511 gives 0xFF80, the last
    // page start that fits in 16 bits.
    for (const Case& c : {Case{0, 0x00, 0x00}, Case{1, 0x00, 0x80}, Case{62, 0x1F, 0x00},
                          Case{63, 0x1F, 0x80}, Case{64, 0x20, 0x00}, Case{511, 0xFF, 0x80}}) {
        std::array<uint8_t, kPageWriteLength> frame{};
        const std::array<uint8_t, kFramePageSize> data{};
        ASSERT_EQ(buildPageWrite(frame.data(), c.page, data.data()), kPageWriteLength);
        EXPECT_EQ(frame[2], c.high) << c.page;
        EXPECT_EQ(frame[3], c.low) << c.page;
    }
}

// The checksum sits at index 132, behind two header bytes, two address bytes and 128 data bytes.
TEST(Frames, PageWriteLayoutAndChecksum) {
    std::array<uint8_t, kFramePageSize> erased;
    // All 0xFF makes the sum overflow a byte many times: 128 * 0xFF = 0x7F80, plus 0x20 is 0x7FA0,
    // of which only 0xA0 is sent.
    erased.fill(0xFF);
    std::array<uint8_t, kPageWriteLength> frame{};
    buildPageWrite(frame.data(), 64, erased.data());
    EXPECT_EQ(frame[0], 0x55);
    EXPECT_EQ(frame[1], 0xAA);
    EXPECT_EQ(frame[2], 0x20);
    EXPECT_EQ(frame[3], 0x00);
    for (int i = 0; i < kFramePageSize; ++i) ASSERT_EQ(frame[4 + i], 0xFF) << i;
    EXPECT_EQ(frame[132], 0xA0);  // (0x20 + 0x00 + 128 * 0xFF) & 0xFF

    // Data goes out as it is, header-like bytes included; the header is never summed.
    std::array<uint8_t, kFramePageSize> data;
    for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<uint8_t>(i);
    data[0] = 0x55;
    data[1] = 0xAA;
    data[2] = kHandshakeRequestByte;
    buildPageWrite(frame.data(), 63, data.data());
    for (int i = 0; i < kFramePageSize; ++i) ASSERT_EQ(frame[4 + i], data[i]) << i;
    // The sum starts with the two address bytes of page 63 and stays wider than a byte until the
    // final mask.
    unsigned sum = 0x1F + 0x80;
    for (uint8_t b : data) sum += b;
    EXPECT_EQ(frame[132], sum & 0xFF);
}

// A block read carries no data, so its checksum covers the address alone: 0x1F + 0x80 = 0x9F for
// the high block.
TEST(Frames, BlockReadsOfInformationBlock) {
    std::array<uint8_t, kBlockReadLength> frame{};
    ASSERT_EQ(buildBlockRead(frame.data(), kInfoBlockLow), kBlockReadLength);
    EXPECT_EQ(frame, (std::array<uint8_t, 5>{0x55, 0xAA, 0x1F, 0x00, 0x1F}));
    buildBlockRead(frame.data(), kInfoBlockHigh);
    EXPECT_EQ(frame, (std::array<uint8_t, 5>{0x55, 0xAA, 0x1F, 0x80, 0x9F}));
}

// The two bytes must differ, or a line that echoes the requests would pass for a target that
// answers.
TEST(Frames, HandshakeConstants) {
    EXPECT_NE(kHandshakeRequestByte, kHandshakeAnswerByte);
    for (int i = 0; i < kHandshakeLength; ++i) {
        EXPECT_EQ(kHandshakeRequest[i], kHandshakeRequestByte);
        EXPECT_EQ(kHandshakeAnswer[i], kHandshakeAnswerByte);
    }
}

// The numbers are fixed because pageResultOf hands the target's status byte on as a result;
// renumbering one would change what a reply means.
TEST(PageResultCodes, Values) {
    EXPECT_EQ(Ok, 0);
    EXPECT_EQ(ChecksumError, 1);
    EXPECT_EQ(AddressError, 2);
    EXPECT_EQ(PlcTimeout, 3);
    EXPECT_EQ(AnswerAddressMismatch, 4);
    EXPECT_EQ(PcTimeout, 5);
    EXPECT_EQ(Busy, 6);
}

// The index (1-based) of every byte at which feed() reported completion.
template <typename Recognizer>
std::vector<int> completions(Recognizer& r, const Bytes& stream) {
    // Feeding goes on after a completion, so one stream can yield several entries. The recogniser
    // is taken by reference and keeps its state, which lets callers read the address, status or
    // data afterwards.
    std::vector<int> at;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (r.feed(stream[i])) at.push_back(static_cast<int>(i + 1));
    }
    return at;
}

// Only answer bytes are counted; others neither add to the count nor clear it. In A Q A A A the
// fourth answer is the fifth byte, hence {5}.
TEST(Handshake, StreamCases) {
    const uint8_t A = kHandshakeAnswerByte;
    const uint8_t Q = kHandshakeRequestByte;
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> done;
    };
    const Case cases[] = {
        {"FourAnswers", {A, A, A, A}, {4}},
        {"RequestByteDroppedInBetween", {A, Q, A, A, A}, {5}},
        {"OtherBytesDoNotResetCount", {0x00, A, 0xFF, A, 0x55, A, 0xAA, A}, {8}},
        {"ThreeAreNotEnough", {A, A, A, Q, Q, Q, Q}, {}},
        {"EchoOfRequestsAlone", {Q, Q, Q, Q, Q, Q, Q, Q}, {}},
    };
    for (const Case& c : cases) {
        // A fresh recogniser for each case, since the count carries over from byte to byte.
        HandshakeRecognizer r;
        EXPECT_EQ(completions(r, c.stream), c.done) << c.name;
    }
}

// Where done is empty, address and status are mere fillers and are not compared.
struct ReplyCase {
    const char* name;
    Bytes stream;
    std::vector<int> done;  // bytes that completed a reply
    uint16_t address;       // of the last reply
    uint8_t status;
};

// A byte that fails as the second header byte is used up, not tried again as a first one. In AA AA
// 55 the second AA is lost, so the 55 starts nothing and the reply is missed; the next full AA 55
// is found again.
TEST(StatusReplies, StreamCases) {
    const ReplyCase cases[] = {
        {"Plain", {0xAA, 0x55, 0x20, 0x00, 0x00}, {5}, 0x2000, 0},
        {"LeadingByteDropped", {0x12, 0xAA, 0x55, 0x20, 0x00, 0x00}, {6}, 0x2000, 0},
        {"SecondAAIsFailedHeaderByte", {0xAA, 0xAA, 0x55, 0x20, 0x00, 0x00}, {}, 0, 0},
        {"ResyncAfterFailedHeader", {0xAA, 0xAA, 0x55, 0xAA, 0x55, 0x20, 0x80, 0x07}, {8}, 0x2080, 7},
        {"BrokenHeaderThenReply", {0xAA, 0x00, 0xAA, 0x55, 0xFF, 0x80, 0x03}, {7}, 0xFF80, 3},
        {"HeaderBytesInsideAreData", {0xAA, 0x55, 0xAA, 0x55, 0xAA}, {5}, 0xAA55, 0xAA},
        {"BackToBack", {0xAA, 0x55, 0x1F, 0x00, 0x01, 0xAA, 0x55, 0x1F, 0x80, 0x02}, {5, 10}, 0x1F80, 2},
        {"Unfinished", {0xAA, 0x55, 0x20, 0x00}, {}, 0, 0},
    };
    for (const ReplyCase& c : cases) {
        ReplyRecognizer r(ReplyMode::Status);
        EXPECT_EQ(completions(r, c.stream), c.done) << c.name;
        if (!c.done.empty()) {
            EXPECT_EQ(r.address(), c.address) << c.name;
            EXPECT_EQ(r.status(), static_cast<TargetStatus>(c.status)) << c.name;
            // Back to idle after the last byte, so the next reply can follow without a reset.
            EXPECT_TRUE(r.idle()) << c.name;
        }
    }
}

// The reply completes on the byte after the data, whatever its value: address and data here sum to
// 0x5F in the low byte, yet 0x9F is accepted.
TEST(BlockReplies, DataThenOneIgnoredByte) {
    Bytes stream = {0x00, 0xAA, 0x55, 0x1F, 0x80};
    for (int i = 0; i < kFramePageSize; ++i) stream.push_back(static_cast<uint8_t>(i ^ 0xAA));
    stream.push_back(0x9F);  // the final byte
    ReplyRecognizer r(ReplyMode::Block);
    EXPECT_EQ(completions(r, stream), (std::vector<int>{static_cast<int>(stream.size())}));
    EXPECT_EQ(r.address(), 0x1F80);
    for (int i = 0; i < kFramePageSize; ++i) ASSERT_EQ(r.data()[i], i ^ 0xAA) << i;

    // A status-sized reply does not complete a block reply.
    ReplyRecognizer shortOne(ReplyMode::Block);
    EXPECT_TRUE(completions(shortOne, {0xAA, 0x55, 0x1F, 0x00, 0x00}).empty());
    // The fifth byte was taken as the first data byte, so the recogniser still waits for 127 more
    // and the final one.
    EXPECT_FALSE(shortOne.idle());
}

// Replies start with AA 55, the reverse of the request header. A status reply ends with its status
// byte and has no checksum.
TEST(Frames, RepliesAsTheTargetSendsThem) {
    std::array<uint8_t, kStatusReplyLength> status{};
    ASSERT_EQ(buildStatusReply(status.data(), 0xFF80, TargetStatus::Timeout), kStatusReplyLength);
    EXPECT_EQ(status, (std::array<uint8_t, 5>{0xAA, 0x55, 0xFF, 0x80, 0x03}));
    // A status without a name must go out unchanged too.
    buildStatusReply(status.data(), 0x2000, static_cast<TargetStatus>(0xC8));
    EXPECT_EQ(status[4], 0xC8);

    std::array<uint8_t, kFramePageSize> data;
    for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<uint8_t>(i * 3);
    std::array<uint8_t, kBlockReplyLength> block{};
    ASSERT_EQ(buildBlockReply(block.data(), kInfoBlockHigh, data.data()), kBlockReplyLength);
    EXPECT_EQ((std::array<uint8_t, 4>{block[0], block[1], block[2], block[3]}),
              (std::array<uint8_t, 4>{0xAA, 0x55, 0x1F, 0x80}));
    unsigned sum = 0x1F + 0x80;
    for (int i = 0; i < kFramePageSize; ++i) {
        ASSERT_EQ(block[4 + i], data[i]) << i;
        sum += data[i];
    }
    EXPECT_EQ(block[132], sum & 0xFF);

    // What is built is what the PC recognises.
    ReplyRecognizer r(ReplyMode::Block);
    // Completion must come at the last byte built, neither earlier nor later.
    EXPECT_EQ(completions(r, Bytes(block.begin(), block.end())), (std::vector<int>{kBlockReplyLength}));
    EXPECT_EQ(r.address(), kInfoBlockHigh);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.data()));
}

// Codes without a name, such as 7 and 255, must reach the caller as they are.
TEST(PageResultCodes, TargetStatusPassesThroughUnchanged) {
    const struct {
        int status;
        int result;
    } cases[] = {{0, Ok}, {1, ChecksumError}, {2, AddressError}, {3, PlcTimeout},
                 {4, AnswerAddressMismatch}, {5, PcTimeout}, {7, 7}, {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(pageResultOf(static_cast<TargetStatus>(c.status)), c.result) << c.status;
}

TEST(Replies, ResetDropsPartialReplyAndSwitchesMode) {
    ReplyRecognizer r(ReplyMode::Block);
    // Leaves the recogniser two bytes into the data. Had reset() kept that position, the status
    // reply below would not complete at its fifth byte.
    completions(r, {0xAA, 0x55, 0x1F, 0x00, 0x41, 0x42});
    r.reset(ReplyMode::Status);
    EXPECT_TRUE(r.idle());
    EXPECT_EQ(r.mode(), ReplyMode::Status);
    EXPECT_EQ(completions(r, {0xAA, 0x55, 0x20, 0x00, 0x02}), (std::vector<int>{5}));
    EXPECT_EQ(r.status(), TargetStatus::AddressError);
}

}  // namespace
}  // namespace teldo
