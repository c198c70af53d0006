// Record lines as a DOS text-mode stream reads them, on any host. Built into TELDO.EXE too,
// so both builds of teldo and the desktop loader read a file the same way.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "image/srec.h"

namespace teldo {

enum class LineRead : uint8_t {
    Line,     // one line in buf, its line end ('\n') included when it had one
    TooLong,  // more than size - 2 characters before the line end; read to its end, not kept
    End,      // end of file (or a read error) before any character
};

// A CR LF pair is one '\n' (a lone CR stays); a Ctrl-Z ends the file for good.
LineRead readRecordLine(char* buf, int size, FILE* file);

// The next line of `file` through the record grammar, in `line` (kRecordLineLimit bytes).
// NoTerminator at the end of the file; a line too long for a record is Bad.
RecordOutcome readRecord(FILE* file, char* line, RecordSink& sink, RecordPass& pass);

}  // namespace teldo
