// The memory-map check and the page scan on an image whose present bytes are fuzzed: every
// two input bytes name one present address (high byte first).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "download/page_range.h"
#include "fuzz/fuzz_check.h"
#include "image/firmware_image.h"

using teldo::fuzz::require;

namespace {

// Takes the address from the end of each message and checks the walk's order.
class OrderedMessages final : public teldo::LineSink {
public:
    void addLine(const char* line) override {
        const std::size_t length = std::strlen(line);
        require(length >= 7 && std::strcmp(line + length - 2, " !") == 0, "message form");
        unsigned address = 0;
        require(std::sscanf(line + length - 6, "%4X", &address) == 1, "message address");
        require(count_ == 0 || static_cast<int>(address) > last_, "messages not ascending");
        last_ = static_cast<int>(address);
        ++count_;
    }
    int count() const { return count_; }
private:
    int count_ = 0;
    int last_ = -1;
};

class Discard final : public teldo::LineSink {
public:
    void addLine(const char* line) override { require(line[0] != '\0', "empty range line"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static teldo::FirmwareImage image;
    teldo::ClearTable(image);
    std::memset(image.infoFlags, 0, sizeof image.infoFlags);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const int address = data[i] * 256 + data[i + 1];
        image.presentFlags[address] = 1;
        image.imageData[address] = static_cast<uint8_t>(i);
    }

    OrderedMessages messages;
    const bool breach = teldo::CheckBuff(image, "f.s19", messages);
    require(breach == (messages.count() > 0), "breach without message or message without breach");
    // Each message names an address of its own, so there can never be more than all of them.
    require(messages.count() <= teldo::kImageSize, "too many messages");

    bool needed[teldo::kPageCount];
    const teldo::PageRange range =
        teldo::scanPages(image, teldo::TransferMode::FileDownload, needed);
    int count = 0;
    for (bool page : needed) count += page ? 1 : 0;
    require(count == range.count, "count differs from the needed pages");
    if (range.count > 0) {
        require(range.startPage <= range.endPage, "range starts after its end");
        Discard lines;
        teldo::reportRange(range, lines);
    }
    const teldo::PageRange info = teldo::scanPages(image, teldo::TransferMode::InfoWrite, needed);
    require(info.count == 0, "infoFlags are clear, yet InfoWrite needs a page");
    return 0;
}
