// The S-record grammar shared by both programs. Freestanding-safe: no library beyond
// <stdint.h>, no exceptions, so the 16-bit DOS build compiles it as it is.
#pragma once
#include <stdint.h>

namespace teldo {

// fgets() buffer size for one record line: 99 characters plus the terminating zero.
constexpr int kRecordLineLimit = 100;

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
    Continue,   // S0 or a good S1 record: go on with the next line
    End,        // S9: the load ends here
    Bad,        // breaks the grammar or its checksum
};

int hextodig(int ch);
// Reads the pair at text; 0 and value/sum updated, or 1 and both unchanged.
int getb(const char* text, uint8_t& value, uint8_t& sum);

// Steps 2 to 7 on one line as read (step 1 is the caller's fgets with kRecordLineLimit).
// The line is edited in place (blanks, CR and LF removed).
RecordOutcome applyRecordLine(char* line, RecordSink& sink);

}  // namespace teldo
