// A failure of the serial port as a value: the step that failed, the system's error code,
// the device, and who holds it when that is why. The link reports it; each program words
// it its own way (teldowin in its error box, the command-line tools in a plain line).
#pragma once
#include <cstdint>

#include "link/com_path.h"

namespace teldo {

constexpr int kHolderNameSize = 32;

// A process that holds a device: pid 0 when none is known, -1 when something holds it that
// names no process (a lock file that is no regular file, a lock taken from another PID
// namespace).
struct PortHolder {
    int pid = 0;
    char name[kHolderNameSize] = {};
};

enum class PortStep : std::uint8_t { Open, Configure, Read, Write, ModemLine };

// The calls of OpenPort in the comm driver's terms, each with its own failure: CreateFile
// is the open, the others configure the device.
enum class OpenStep : std::uint8_t {
    CreateFile,
    GetCommConfig,
    GetCommProperties,
    SetupComm,
    GetCommState,
    SetCommState,
    SetCommTimeouts,
};

struct PortFailure {
    PortStep step = PortStep::Open;
    OpenStep call = OpenStep::CreateFile;  // for Open and Configure: which call
    int code = 0;                          // errno, or the Win32 error code
    int com = -1;                          // the COM number, -1 when a path named the device
    char device[kDevicePathSize] = {};     // empty when the COM number names none
    PortHolder holder;                     // pid 0: not known, or not why it failed
};

// The system's text for an error code (strerror_r, FormatMessage), at most size - 1
// characters.
void systemErrorText(int code, char* out, int size);
// What the user can do about an error, where the system has advice (joining the dialout
// group for EACCES on Linux); "" otherwise.
const char* portErrorAdvice(int code);

// "COM3 = /dev/ttyUSB0: Device or resource busy (held by minicom, pid 1234)", the device
// alone when no COM number named it; the advice on a line of its own when multiLine,
// else after ". ".
void portFailureText(const PortFailure& failure, bool multiLine, char* out, int size);

// The command-line tools' line: "/dev/ttyUSB0: cannot open: No such file or directory",
// with " (held by minicom, pid 812)" when that is known.
void portFailureLine(const PortFailure& failure, char* out, int size);
// "open", "configure", "read", "write", "modem line": the step as the JSON names it.
const char* portStepName(PortStep step);
// The failure's reason: the system's text and the holder when known.
void portFailureReason(const PortFailure& failure, char* out, int size);

}  // namespace teldo
