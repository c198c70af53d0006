#include "image/firmware_image.h"

#include <cstring>

#include "image/ihex.h"
#include "image/srec.h"
#include "image/text_file.h"
#include "image/text_line.h"

namespace teldo {

namespace {

constexpr uint32_t kLastAddress = 0xFFFF;

// The desktop destination: the whole 16-bit space, nothing beyond it.
class ImageRecordSink final : public RecordSink {
public:
    explicit ImageRecordSink(FirmwareImage& image) : image_(image) {}
    bool store(uint32_t address, uint8_t value) override {
        // A record running past 0xFFFF becomes bad at its first byte without a place.
        if (address > kLastAddress) return false;
        // Bytes go in before the record's checksum is tested, so a bad record can leave data
        // behind. Three bytes at 0xFFFE store two, then fail on the third. A repeated address
        // keeps the last byte.
        image_.imageData[address] = value;
        image_.presentFlags[address] = 1;
        return true;
    }
private:
    FirmwareImage& image_;
};

void report(LineSink& messages, const char* format, const char* fileName, int address) {
    MessageText message;
    messages.addLine(message.format(format, fileName, address));
}

void report(LineSink& messages, const char* format, const char* fileName) {
    MessageText message;
    messages.addLine(message.format(format, fileName));
}

// Either byte of one of the loader's vector words.
bool isLoaderVector(int address) {
    for (const uint16_t word : kLoaderVectors)
        if (address == word || address == word + 1) return true;
    return false;
}

bool anyFlag(const std::uint8_t* flags, int page) {
    const std::uint8_t* first = flags + page * kPageSize;
    for (int i = 0; i < kPageSize; ++i) {
        if (first[i] != 0) return true;
    }
    return false;
}

}  // namespace

// 0xFF is also a legal data byte, so only presentFlags tells a loaded byte from a blank one.
// infoFlags is left alone.
void ClearTable(FirmwareImage& image) {
    std::memset(image.imageData, 0xFF, sizeof image.imageData);
    std::memset(image.presentFlags, 0, sizeof image.presentFlags);
}

bool CheckBuff(const FirmwareImage& image, const char* fileName, LineSink& messages) {
    static const char kNoSuchAddress[] =
        "S19 Error in file '%s' ! Address isn't exists at address %04X !";
    static const char kStartVectorMissing[] =
        "S19 Error in file '%s' ! Start vector isn't exists at address %04X !";
    static const char kVectorPresent[] =
        "S19 Error in file '%s' ! Start vector is exists at address %04X !";

    bool breach = false;
    for (int address = 0; address < kImageSize; ++address) {
        const bool present = image.presentFlags[address] != 0;
        if (address < kFlashStart || (address >= kLoaderStart && address <= kNoFileDataEnd)) {
            if (present) {
                report(messages, kNoSuchAddress, fileName, address);
                breach = true;
            }
        } else if (address == kApplicationStart || address == kApplicationStart + 1) {
            if (!present) {
                report(messages, kStartVectorMissing, fileName, address);
                breach = true;
                address = kApplicationStart + 1;  // one message per vector word
            }
        } else if (isLoaderVector(address)) {
            if (present) {
                report(messages, kVectorPresent, fileName, address);
                breach = true;
                address |= 1;  // skip the odd byte of the word
            }
        }
    }
    return breach;
}

bool LoadTable(ImageContext& ctx, FileFormats formats) {
    if (!CanOpenFile(ctx.fileLabel.text())) {
        ctx.fileLabel.setText("");
        return false;
    }
    ClearTable(ctx.image);
    // A file loads whole or not at all; the map check of a part would only mislead.
    if (loadFirmwareFile(ctx, formats) != 0 || CheckBuff(ctx.image, ctx.fileLabel.text(), ctx.messages)) {
        ClearTable(ctx.image);
        ctx.fileLabel.setText("");
    }
    return true;
}

bool pageFlagged(const std::uint8_t* flags, int page) {
    if (page < 0 || page >= kPageCount) return false;
    return anyFlag(flags, page);
}

bool CanOpenFile(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    std::FILE* file = openTextFile(name);
    if (file == nullptr) return false;
    return std::fclose(file) == 0;
}

namespace {

// 0 to go on, 1 to stop, with the loader's message for a bad record or a missing end.
int recordStep(ImageContext& ctx, RecordOutcome outcome) {
    switch (outcome) {
    case RecordOutcome::Continue:
        return 0;
    case RecordOutcome::End:
        return 1;
    case RecordOutcome::NoTerminator:
        report(ctx.messages, "No terminator record in object file: %s", ctx.fileLabel.text());
        return 1;
    case RecordOutcome::Bad:
        break;
    }
    report(ctx.messages, "Bad object record format in file %s ", ctx.fileLabel.text());
    return 1;
}

RecordOutcome readHexRecord(std::FILE* file, char* line, RecordSink& sink, HexPass& pass) {
    switch (readRecordLine(line, kRecordLineLimit, file)) {
    case LineRead::Line: return applyHexRecordLine(line, sink, pass);
    case LineRead::TooLong: return RecordOutcome::Bad;
    case LineRead::End: break;
    }
    return RecordOutcome::NoTerminator;
}

// True when the file's first character opens an Intel HEX record; the file stays where it was.
bool startsAsIntelHex(std::FILE* file) {
    const int first = std::getc(file);
    if (first == EOF) return false;
    std::ungetc(first, file);
    return first == ':';
}

bool loadIntelHex(ImageContext& ctx, std::FILE* file) {
    char line[kRecordLineLimit];
    ImageRecordSink sink(ctx.image);
    HexPass pass;
    while (recordStep(ctx, readHexRecord(file, line, sink, pass)) == 0) {
    }
    return pass.ended;
}

}  // namespace

int loadS19rec(ImageContext& ctx, std::FILE* file, RecordPass& pass) {
    char line[kRecordLineLimit];
    ImageRecordSink sink(ctx.image);
    return recordStep(ctx, readRecord(file, line, sink, pass));
}

int loadS19(ImageContext& ctx) { return loadFirmwareFile(ctx, FileFormats::SRecord); }

int loadFirmwareFile(ImageContext& ctx, FileFormats formats) {
    std::FILE* file = openTextFile(ctx.fileLabel.text());
    if (file == nullptr) {
        report(ctx.messages, "File open error: %s", ctx.fileLabel.text());
        return 1;
    }
    bool whole = false;
    if (formats == FileFormats::SRecordOrIntelHex && startsAsIntelHex(file)) {
        whole = loadIntelHex(ctx, file);
    } else {
        RecordPass pass;
        while (loadS19rec(ctx, file, pass) == 0) {
        }
        whole = pass.ended;
    }
    if (std::fclose(file) != 0) {
        report(ctx.messages, "Cannot close file: %s", ctx.fileLabel.text());
        return 1;
    }
    return whole ? 0 : 1;
}

}  // namespace teldo
