#include "image/ihex.h"

namespace teldo {

namespace {

enum : uint8_t {
    kData = 0x00,
    kEnd = 0x01,
    kSegmentBase = 0x02,
    kSegmentStart = 0x03,
    kLinearBase = 0x04,
    kLinearStart = 0x05,
};

constexpr int kMaxRecordBytes = 255;

}  // namespace

RecordOutcome applyHexRecordLine(char* line, RecordSink& sink, HexPass& pass) {
    removeRecordFillers(line);
    if (line[0] != ':') return RecordOutcome::Bad;

    // The whole record first: nothing is stored from a record whose checksum is wrong.
    uint8_t bytes[4 + kMaxRecordBytes + 1];
    uint8_t sum = 0;
    if (getb(line + 1, bytes[0], sum) != 0) return RecordOutcome::Bad;
    const int total = 4 + bytes[0] + 1;  // count, address, type, data, checksum
    const char* pos = line + 3;
    for (int i = 1; i < total; ++i, pos += 2) {
        if (getb(pos, bytes[i], sum) != 0) return RecordOutcome::Bad;
    }
    if (*pos != '\0' || sum != 0) return RecordOutcome::Bad;

    const int length = bytes[0];
    const uint32_t offset = static_cast<uint32_t>(bytes[1]) * 256u + bytes[2];
    const uint8_t* data = bytes + 4;
    switch (bytes[3]) {
    case kData:
        for (int k = 0; k < length; ++k) {
            if (!sink.store(pass.base + offset + static_cast<uint32_t>(k), data[k])) return RecordOutcome::Bad;
        }
        return RecordOutcome::Continue;
    case kEnd:
        if (length != 0) return RecordOutcome::Bad;
        pass.ended = true;
        return RecordOutcome::End;
    case kSegmentBase:
        if (length != 2) return RecordOutcome::Bad;
        pass.base = (static_cast<uint32_t>(data[0]) * 256u + data[1]) * 16u;
        return RecordOutcome::Continue;
    case kLinearBase:
        // Anything above 64 KiB has no place in this target.
        if (length != 2 || data[0] != 0 || data[1] != 0) return RecordOutcome::Bad;
        pass.base = 0;
        return RecordOutcome::Continue;
    case kSegmentStart:
    case kLinearStart:
        return length == 4 ? RecordOutcome::Continue : RecordOutcome::Bad;
    default:
        return RecordOutcome::Bad;
    }
}

}  // namespace teldo
