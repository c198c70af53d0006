// The Intel HEX grammar (":LLAAAATT...CC"), for the programs that take more than S-records.
// Freestanding-safe like the S-record grammar beside it.
#pragma once
#include <stdint.h>

#include "image/srec.h"

namespace teldo {

// What one pass over an Intel HEX file has read so far.
struct HexPass {
    uint32_t base = 0;   // from the last 02 (segment × 16) or 04 record
    bool ended = false;  // the 01 record was reached: the file was read whole
};

// One line as read, edited in place like an S-record line. 00 data, 01 end, 02 segment and
// 04 linear base (upper address 0 only: the target has 64 KiB); 03 and 05 (start addresses)
// are checked and ignored. Every record's checksum and its type's length are checked.
RecordOutcome applyHexRecordLine(char* line, RecordSink& sink, HexPass& pass);

}  // namespace teldo
