// The S-record grammar shared by both programs. Freestanding-safe: no library beyond
// <stdint.h>, no exceptions, so the 16-bit DOS build compiles it as it is.
#pragma once
#include <stdint.h>

namespace teldo {

// A record line holds up to 1023 characters before its line end: the longest S1 record
// (count 0xFF, 514 characters) with blanks between its fields. The buffer adds the line end
// and the terminating zero.
constexpr int kRecordLineChars = 1023;
constexpr int kRecordLineLimit = kRecordLineChars + 2;

// Where a data record's bytes go. `address` is load address + byte index, not wrapped:
// the destination decides what an address past 0xFFFF means.
class RecordSink {
public:
    // false: the byte has no place; the record is then bad (nothing more is stored).
    virtual bool store(uint32_t address, uint8_t value) = 0;
protected:
    ~RecordSink() = default;
};

enum class RecordOutcome : uint8_t {
    Continue,      // S0, a good S1 record or a matching count record: go on
    End,           // S9: the load ends here
    Bad,           // breaks the grammar or its checksum, or a line too long to be a record
    NoTerminator,  // the file ended before an S9 record (only from reading a file)
};

// What one pass over a file has read so far.
struct RecordPass {
    uint32_t dataRecords = 0;  // S1 records read: what an S5 or S6 record counts
    bool ended = false;        // the S9 record was reached: the file was read whole
};

int hextodig(int ch);
// Reads the pair at text; 0 and value/sum updated, or 1 and both unchanged.
int getb(const char* text, uint8_t& value, uint8_t& sum);

// Removes every blank, CR and LF from a line, wherever it stands.
void removeRecordFillers(char* line);

// One line as read (image/text_line.h reads it), edited in place (blanks, CR and LF removed).
// Count records (S5, S6) are checked against pass.dataRecords.
RecordOutcome applyRecordLine(char* line, RecordSink& sink, RecordPass& pass);

}  // namespace teldo
