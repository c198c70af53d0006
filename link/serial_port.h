// The platform side of the port layer: one device opened the way the link needs it
// (exclusive, raw, an exact rate, no flow control), read with the link's time-outs and
// written without waiting. Each backend is one file that defines SerialPort::Backend and
// the members below: serial_posix.cpp for Linux; the build picks one.
//
// Threads: open and close run on the GUI thread; read on the receive thread; write on
// either (never both at once, but the bytes a write leaves behind are finished by the
// reader). close waits for a read in progress, so a descriptor is never closed under it.
#pragma once
#include <cstdint>
#include <memory>

#include "link/port_failure.h"

namespace teldo {

constexpr int kTxQueueSize = 1000;  // bytes the port keeps for a write the driver took in part

constexpr int kDtrLine = 0;
constexpr int kRtsLine = 1;

// Read time-outs in the comm driver's terms. A read of n bytes completes when n bytes
// have come, when more than intervalMs pass between two bytes, or when
// n * totalMultiplierMs + totalConstantMs have passed in all. Zero switches a limit off.
struct ReadTimeouts {
    int intervalMs = 10;
    int totalMultiplierMs = 1;
    int totalConstantMs = 0;
};

// Nanoseconds a read may still wait: it began at startNs, asked for `requested` bytes,
// has `received`, the last of them at lastByteNs. 0 when the read is complete;
// INT64_MAX when no limit applies.
std::int64_t readTimeLeftNs(const ReadTimeouts& timeouts, int requested, int received,
                            std::int64_t startNs, std::int64_t lastByteNs, std::int64_t nowNs);

// Runs the calling thread one step above normal priority when the system allows it.
void raiseReaderPriority();

struct ReadResult {
    int count;  // bytes placed in the buffer
    int error;  // 0, or the system's error code
};

// Follows a read as it goes, so the receive thread can take a reply at its last byte
// instead of at the end of the read.
class ReadWatch {
public:
    // bytes[0..count) have just come (they are also in the read's buffer).
    virtual void bytesCame(const std::uint8_t* bytes, int count) = 0;
    // A wake came and was cleared: true ends the read, false reads on with its time-outs.
    virtual bool endOnWake() = 0;
    // The read ends by this monotonic time (ns) at the latest; INT64_MAX: only its time-outs.
    virtual std::int64_t endByNs() const = 0;
    // How many bytes are awaited: the rest of a reply, or 1 when nothing in particular is.
    // A driver that hands a read over only whole (Win32) waits for that many in one read,
    // instead of one read for each.
    virtual int bytesAwaited() const { return 1; }
    // A read is about to be put in the driver's hands (Win32), which a wake then has to
    // end or wait out: the moment for the watch to take a frame that is about to come.
    virtual void beforeDriverRead() {}
protected:
    ~ReadWatch() = default;
};

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // false with the failing step and its error code. A failure at the device open
    // leaves the invalid handle held; a later one leaves the device open, as it was.
    bool open(int port, std::uint8_t formatFlags, int rate, OpenStep& failedStep, int& error);
    // The same for a device named by its path instead of a COM number.
    bool openPath(const char* path, std::uint8_t formatFlags, int rate, OpenStep& failedStep,
                  int& error);
    bool held() const;
    // Closes at once (no pause); false with the error when the close failed.
    bool close(int& error);

    bool write(const std::uint8_t* buffer, int count);
    // Raises (true) or drops one modem line: which is TIOCM_DTR or TIOCM_RTS's meaning,
    // kDtrLine or kRtsLine. A device without modem lines (a pseudo-terminal) takes it as
    // done; false with the error otherwise.
    bool setModemLine(int which, bool raised, int& error);
    // One read of up to `max` bytes with the link's time-outs. Ends early when woken.
    ReadResult read(std::uint8_t* out, int max);
    // The same, followed by `watch`. Where the driver hands over a read only whole (Win32),
    // the watch sees its bytes when the bytes it awaits have come, or at the end.
    ReadResult read(std::uint8_t* out, int max, ReadWatch& watch);

    void wake();        // ends a read or an idle wait in progress
    void clearWake();   // forgets wakes made so far
    void idleWait(int ms);
    void setWakeOnPost(bool wake);
    bool wakeOnPost() const;
    // The driver's MAXDWORD interval mode: a read ends as soon as bytes have come.
    void setPromptReads(bool prompt);
    int actualRate() const;  // 0 when no port is held
    // Fills in what the failure with this code concerns: the COM number and device of the
    // last open, and who holds the device when that is why it failed.
    void describeFailure(PortFailure& failure) const;

private:
    struct Backend;  // the platform's handles, transmit queue and locks
    std::unique_ptr<Backend> backend_;
};

}  // namespace teldo
