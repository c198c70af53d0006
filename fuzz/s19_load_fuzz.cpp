// A whole .s19 file of any content through the desktop loader (line reader, record grammar,
// image), then the memory-map check and the range report on whatever was loaded. The file
// label is a path longer than the message buffer, so every message is cut, never overrun.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "download/page_range.h"
#include "fuzz/fuzz_check.h"
#include "image/firmware_image.h"

using teldo::fuzz::require;

namespace {

class CheckedLines final : public teldo::LineSink {
public:
    void addLine(const char* line) override {
        require(line != nullptr, "null message");
        require(std::strlen(line) < teldo::kMessageTextSize, "message longer than its buffer");
        ++count_;
    }
    int count() const { return count_; }
private:
    int count_ = 0;
};

const std::string& longPath() {
    static const std::string path = "/" + std::string(teldo::kMessageTextSize, 'p') + ".s19";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // fmemopen refuses an empty buffer; /dev/null is the empty file.
    std::FILE* file = size == 0 ? std::fopen("/dev/null", "r")
                                : fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr) return 0;

    static teldo::FirmwareImage image;
    teldo::ClearTable(image);
    std::memset(image.infoFlags, 0, sizeof image.infoFlags);
    teldo::StringText label;
    label.setText(longPath().c_str());
    CheckedLines messages;
    teldo::ImageContext ctx{image, label, messages};

    std::size_t lines = 0;
    teldo::RecordPass pass;
    while (teldo::loadS19rec(ctx, file, pass) == 0) {
        ++lines;
        require(lines <= size, "more lines than bytes");
    }
    std::fclose(file);
    require(messages.count() <= 1, "more than one loader message");

    for (int address = 0; address < teldo::kImageSize; ++address) {
        if (image.presentFlags[address] == 0) {
            require(image.imageData[address] == 0xFF, "a byte changed without its present flag");
        }
        require(image.infoFlags[address] == 0, "the loader touched infoFlags");
    }

    const bool breach = teldo::CheckBuff(image, label.text(), messages);
    bool needed[teldo::kPageCount];
    const teldo::PageRange range =
        teldo::scanPages(image, teldo::TransferMode::FileDownload, needed);
    if (range.count > 0) {
        require(range.startPage <= range.endPage, "range starts after its end");
        require(needed[range.startPage], "start page not needed");
        teldo::reportRange(range, messages);
    }
    (void)breach;
    return 0;
}
