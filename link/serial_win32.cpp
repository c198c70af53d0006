// The Windows backend of the port layer: the comm driver's own calls.
//
//   CreateFile        \\.\COMn (TELDO_COM<n> may name another device), read and write,
//                     no sharing, an existing device, overlapped; the wide call, since
//                     a device name is UTF-8 text here.
//   GetCommConfig, GetCommProperties: asked, not used, each must succeed.
//   SetupComm         1000-byte queues both ways.
//   GetCommState / SetCommState: the driver's block with 8N1 (from formatFlags), binary,
//                     no flow control of any kind, DTR and RTS held inactive.
//   SetCommTimeouts   writes: 10 ms per byte plus 40 ms. Reads: the link's time-outs (10 ms
//                     between bytes, 1 ms per byte, no constant; prompt reads: 1 ms between
//                     bytes) are kept by the reader itself, as on POSIX: the read in the
//                     driver's hands waits for the next byte, or for the rest of the reply
//                     the link awaits, and what the driver holds behind it is taken at once,
//                     so the receive thread has a reply at its last byte. The driver's own
//                     read time-outs would hand a read over only whole, after its interval.
//
// A wake (a frame posted while the reader is idle) ends a read at once, or lets the watch
// send the next frame from inside it; whatever the read had brought is kept.
//
// Each call below that reaches the comm driver is a round trip to the wineserver under
// Wine 8 (0.1 to 0.3 ms each on a loaded machine), and so is each completion, so the path
// from a reply's last byte to the next frame makes as few as it can, in ways that hold on
// Windows as well: a reply is awaited in one read, not one per byte; after a reply the
// link takes the next frame before the next read is given to the driver (no wake, no
// cancel); a one-byte read outlives the read that began it; ReadFile resets its event
// itself, as Windows documents; a read of bytes already queued has no event to set; a
// wake is an atomic flag with a self-resetting event, so clearing or taking one costs no
// call. Measured on the paced simulator at 115200 (Wine 8): a page took 1.5 ms beyond the
// wire with one read per byte and a wake per frame, 0.6 ms now, of which 0.13 ms from the
// reply to the next frame's write and about 0.4 ms from a reply's last byte to its read's
// completion, which no Win32 call avoids on an overlapped handle.
//
// Wine 8 (measured): a read with a 1 ms interval ends about 1.4 ms after its last byte;
// WaitCommEvent completes every few milliseconds with nothing to report, so it is not
// used. A cancelled read completes with the bytes it had, as on Windows.
//
// Wine 8 (measured): a read that times out empty fails with ERROR_TIMEOUT where Windows
// succeeds with 0 bytes, so ERROR_TIMEOUT is an empty read. Wine never completes reads
// in the (MAXDWORD, 0, 0) and (MAXDWORD, MAXDWORD, t) modes; neither is used.
#include <windows.h>
// The ANSI calls are named as such; OpenStep::CreateFile is ours.
#undef CreateFile

#include "link/serial_port.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "image/host_names.h"
#include "link/com_path.h"
#include "link/monotonic_clock.h"

namespace teldo {

namespace {

constexpr DWORD kQueueBytes = 1000;
constexpr DWORD kReadIntervalMs = 10;
constexpr DWORD kReadPerByteMs = 1;
constexpr DWORD kPromptIntervalMs = 1;
constexpr DWORD kWritePerByteMs = 10;
constexpr DWORD kWriteConstantMs = 40;
// A read the driver does not end by its time-outs (a driver that ignores them) is given
// up after this long, so the reader never hangs.
constexpr DWORD kReadGiveUpMs = 2000;
constexpr int kPendingReadBytes = 160;  // a block reply whole

HANDLE invalidHandle() { return INVALID_HANDLE_VALUE; }

int lastError() { return static_cast<int>(GetLastError()); }

// The driver must be done with an operation's bytes before they, or the handle, go.
void finishIo(HANDLE port, OVERLAPPED& block, bool& busy) {
    if (!busy) return;
    CancelIoEx(port, &block);
    DWORD done = 0;
    GetOverlappedResult(port, &block, &done, TRUE);
    busy = false;
}


}  // namespace

void raiseReaderPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

struct SerialPort::Backend {
    // The wake event resets itself and wakePending says whether a wake is owed: a clear or
    // a taken wake is then no call into the system (each one a server round trip under
    // Wine), and a stale signal left by a cleared wake only costs one empty pass.
    Backend()
        : wakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          readEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          writeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Backend() {
        for (HANDLE event : {wakeEvent, readEvent, writeEvent}) {
            if (event != nullptr) CloseHandle(event);
        }
    }
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // nullptr: no port; INVALID_HANDLE_VALUE: a failed open, held until the next close.
    bool held() const { return handle.load(std::memory_order_acquire) != nullptr; }
    bool open() const {
        const HANDLE h = handle.load(std::memory_order_acquire);
        return h != nullptr && h != invalidHandle();
    }
    bool configure(HANDLE port, std::uint8_t formatFlags, int rate, OpenStep& failedStep, int& error);
    ReadResult followedRead(HANDLE port, std::uint8_t* out, int max, ReadWatch& watch);
    int takeQueued(HANDLE port, std::uint8_t* out, int count, int& error);
    bool openNamed(const char* path, std::uint8_t formatFlags, int rate, OpenStep& failedStep,
                   int& error);
    bool applyTimeouts(HANDLE port) const;
    bool writeDoneLocked(HANDLE port);
    bool startWriteLocked(HANDLE port);
    void finishWriteLocked(HANDLE port);

    std::atomic<HANDLE> handle{nullptr};
    HANDLE wakeEvent;
    HANDLE readEvent;
    HANDLE writeEvent;
    std::atomic<bool> wakePending{false};
    std::atomic<bool> wakeOnPost{true};
    std::atomic<bool> promptReads{false};
    // The read in the driver's hands: one byte, or the bytes a reply still needs. A one-byte
    // read is left there when a read ends and taken up by the next: cancelling it would put
    // a wait for the driver (two server round trips under Wine) between a wake and the frame
    // it sends. A longer one is ended with its read, so no byte waits in it for others.
    // The reader's own, under readGate. When the thread that began it ends, Windows cancels
    // it: it then completes empty (aborted) and the next read begins another.
    OVERLAPPED byteBlock{};
    std::uint8_t pending[kPendingReadBytes] = {};
    int pendingAsked = 0;
    bool byteReading = false;
    std::atomic<int> actualRate{0};
    std::atomic<std::int64_t> byteNs{0};  // one character on the line, start and stop bits with it

    mutable std::mutex textMutex;  // what the error texts name
    int com = 0;
    char path[kDevicePathSize] = {};

    std::mutex readGate;    // held by a read; close takes it before closing
    std::mutex writeMutex;  // the write in flight and the bytes behind it
    OVERLAPPED writeBlock{};
    bool writing = false;   // writeBlock is in the driver's hands
    // The driver reads a write's bytes until it completes, so they are copied here:
    // the bytes in flight first, then those that wait for them.
    std::uint8_t flight[kTxQueueSize] = {};
    std::uint8_t queue[kTxQueueSize] = {};
    int queueCount = 0;
};

SerialPort::SerialPort() : backend_(std::make_unique<Backend>()) {}

SerialPort::~SerialPort() {
    int error = 0;
    if (held()) close(error);
}

bool SerialPort::held() const { return backend_->held(); }
void SerialPort::setWakeOnPost(bool wake) { backend_->wakeOnPost.store(wake, std::memory_order_relaxed); }
bool SerialPort::wakeOnPost() const { return backend_->wakeOnPost.load(std::memory_order_relaxed); }
void SerialPort::setPromptReads(bool prompt) { backend_->promptReads.store(prompt, std::memory_order_relaxed); }
int SerialPort::actualRate() const {
    return held() ? backend_->actualRate.load(std::memory_order_relaxed) : 0;
}

bool SerialPort::open(int port, std::uint8_t formatFlags, int rate, OpenStep& failedStep,
                      int& error) {
    Backend& b = *backend_;
    failedStep = OpenStep::CreateFile;
    char path[kDevicePathSize] = {};
    const bool named = comDevicePath(port, path, sizeof path);
    {
        std::lock_guard<std::mutex> text(b.textMutex);
        b.com = port;
        std::memcpy(b.path, path, sizeof path);
    }
    if (!named) {
        // What CreateFile says for \\.\COM0 and the like.
        b.handle.store(invalidHandle(), std::memory_order_release);
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    return b.openNamed(path, formatFlags, rate, failedStep, error);
}

bool SerialPort::openPath(const char* path, std::uint8_t formatFlags, int rate,
                          OpenStep& failedStep, int& error) {
    {
        std::lock_guard<std::mutex> text(backend_->textMutex);
        // The failure names the port given: its COM number too when the path is one.
        const int com = comNumberOf(path);
        backend_->com = com > 0 ? com : -1;
        std::snprintf(backend_->path, sizeof backend_->path, "%s", path != nullptr ? path : "");
    }
    return backend_->openNamed(path, formatFlags, rate, failedStep, error);
}

bool SerialPort::Backend::openNamed(const char* path, std::uint8_t formatFlags, int rate,
                                    OpenStep& failedStep, int& error) {
    Backend& b = *this;
    failedStep = OpenStep::CreateFile;
    const HANDLE h = CreateFileW(wideFileName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == invalidHandle()) {
        error = lastError();
        b.handle.store(invalidHandle(), std::memory_order_release);
        return false;
    }
    {
        std::lock_guard<std::mutex> write(b.writeMutex);
        b.writing = false;
        b.queueCount = 0;
    }
    b.byteReading = false;  // no reader runs while a port opens
    b.handle.store(h, std::memory_order_release);
    return b.configure(h, formatFlags, rate, failedStep, error);
}

bool SerialPort::Backend::configure(HANDLE port, std::uint8_t formatFlags, int rate,
                                    OpenStep& failedStep, int& error) {
    failedStep = OpenStep::GetCommConfig;
    COMMCONFIG config{};
    DWORD configSize = sizeof config;
    if (!GetCommConfig(port, &config, &configSize)) return error = lastError(), false;

    failedStep = OpenStep::GetCommProperties;
    COMMPROP properties{};
    if (!GetCommProperties(port, &properties)) return error = lastError(), false;

    failedStep = OpenStep::SetupComm;
    if (!SetupComm(port, kQueueBytes, kQueueBytes)) return error = lastError(), false;

    failedStep = OpenStep::GetCommState;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return error = lastError(), false;

    failedStep = OpenStep::SetCommState;
    if (rate <= 0) return error = ERROR_INVALID_PARAMETER, false;
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = (formatFlags & 0x01) != 0 ? 8 : 7;
    // Bits 3-4 are the driver's own codes: none, odd, even, mark.
    dcb.Parity = static_cast<BYTE>((formatFlags >> 3) & 0x03);
    dcb.StopBits = (formatFlags & 0x04) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.ErrorChar = '?';
    if (!SetCommState(port, &dcb)) return error = lastError(), false;
    DCB applied{};
    applied.DCBlength = sizeof applied;
    const int actual = GetCommState(port, &applied) ? static_cast<int>(applied.BaudRate) : rate;
    actualRate.store(actual, std::memory_order_relaxed);
    const int bits = 1 + dcb.ByteSize + (dcb.Parity != NOPARITY ? 1 : 0) + (dcb.StopBits == ONESTOPBIT ? 1 : 2);
    byteNs.store(actual > 0 ? std::int64_t{bits} * 1000000000 / actual : 0, std::memory_order_relaxed);

    failedStep = OpenStep::SetCommTimeouts;
    if (!applyTimeouts(port)) return error = lastError(), false;
    error = 0;
    return true;
}

bool SerialPort::Backend::applyTimeouts(HANDLE port) const {
    // The read time-outs are kept by the reader (followedRead): the driver's one-byte read
    // waits for its byte, bounded only so that a driver that never answers cannot hang it.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadGiveUpMs;
    timeouts.WriteTotalTimeoutMultiplier = kWritePerByteMs;
    timeouts.WriteTotalTimeoutConstant = kWriteConstantMs;
    return SetCommTimeouts(port, &timeouts) != 0;
}

bool SerialPort::close(int& error) {
    Backend& b = *backend_;
    const HANDLE previous = b.handle.exchange(nullptr, std::memory_order_acq_rel);
    if (previous == nullptr) return error = 0, true;
    wake();  // a read in progress ends now instead of at its time-out
    std::lock_guard<std::mutex> gate(b.readGate);
    std::lock_guard<std::mutex> write(b.writeMutex);
    b.actualRate.store(0, std::memory_order_relaxed);
    b.queueCount = 0;
    if (previous == invalidHandle()) return error = ERROR_INVALID_HANDLE, false;
    finishIo(previous, b.byteBlock, b.byteReading);
    b.finishWriteLocked(previous);
    if (!CloseHandle(previous)) return error = lastError(), false;
    error = 0;
    return true;
}

bool SerialPort::Backend::writeDoneLocked(HANDLE port) {
    if (!writing) return true;
    DWORD done = 0;
    if (GetOverlappedResult(port, &writeBlock, &done, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE)
        writing = false;
    return !writing;
}

// Starts the queued bytes; true when the driver finished them at once.
bool SerialPort::Backend::startWriteLocked(HANDLE port) {
    std::memcpy(flight, queue, static_cast<std::size_t>(queueCount));
    const DWORD count = static_cast<DWORD>(queueCount);
    queueCount = 0;
    writeBlock = OVERLAPPED{};
    writeBlock.hEvent = writeEvent;
    DWORD done = 0;
    if (WriteFile(port, flight, count, &done, &writeBlock)) return true;
    if (GetLastError() != ERROR_IO_PENDING) return false;  // failed: the exchange times out
    writing = true;
    return writeDoneLocked(port);
}


void SerialPort::Backend::finishWriteLocked(HANDLE port) { finishIo(port, writeBlock, writing); }

bool SerialPort::setModemLine(int which, bool raised, int& error) {
    Backend& b = *backend_;
    std::lock_guard<std::mutex> lock(b.writeMutex);
    if (!b.open()) return error = ERROR_INVALID_HANDLE, false;
    const DWORD function = which == kDtrLine ? (raised ? SETDTR : CLRDTR) : (raised ? SETRTS : CLRRTS);
    if (!EscapeCommFunction(b.handle.load(std::memory_order_acquire), function)) return error = lastError(), false;
    error = 0;
    return true;
}

bool SerialPort::write(const std::uint8_t* buffer, int count) {
    if (buffer == nullptr || count < 1 || count > kTxQueueSize) return false;
    Backend& b = *backend_;
    std::lock_guard<std::mutex> lock(b.writeMutex);
    if (!b.open()) return false;
    const HANDLE port = b.handle.load(std::memory_order_acquire);
    if (!b.writeDoneLocked(port)) {
        // Behind the write in flight, whole or not at all; the reader starts them.
        if (b.queueCount + count > kTxQueueSize) return false;
        std::memcpy(b.queue + b.queueCount, buffer, static_cast<std::size_t>(count));
        b.queueCount += count;
        return false;
    }
    std::memcpy(b.queue, buffer, static_cast<std::size_t>(count));
    b.queueCount = count;
    return b.startWriteLocked(port);
}

// Bytes the driver already holds: a read of no more than those completes at once. It has
// no event, which Wine would set (a server round trip) for a read that is done on return;
// a driver that still leaves it pending is looked at every millisecond until it is done
// (its time-outs end it), since the handle's own signal may be a write's.
int SerialPort::Backend::takeQueued(HANDLE port, std::uint8_t* out, int count, int& error) {
    OVERLAPPED block{};
    DWORD got = 0;
    if (ReadFile(port, out, static_cast<DWORD>(count), &got, &block)) return static_cast<int>(got);
    DWORD failed = GetLastError();
    if (failed == ERROR_IO_PENDING) {
        while (!HasOverlappedIoCompleted(&block)) Sleep(1);
        if (GetOverlappedResult(port, &block, &got, FALSE) || got > 0) return static_cast<int>(got);
        failed = GetLastError();
    }
    // An empty read that timed out (Wine's way of ending one) brings nothing and is no failure.
    if (failed == ERROR_TIMEOUT || failed == ERROR_OPERATION_ABORTED) return 0;
    error = static_cast<int>(failed);
    return -1;
}

// The link's read time-outs are kept here, as the POSIX backend keeps them: a read in the
// driver's hands waits for the next byte, or for all the bytes the watch awaits (the rest
// of a reply: one completion instead of one per byte), and what the driver holds behind
// them is taken at once. So the watch sees a reply at its last byte, not when the driver's
// interval ends the read. Bytes awaited together may come at the line's pace: the interval
// counts from when the last of them could have come.
ReadResult SerialPort::Backend::followedRead(HANDLE port, std::uint8_t* out, int max, ReadWatch& watch) {
    const bool wakeable = wakeOnPost.load(std::memory_order_relaxed) && wakeEvent != nullptr;
    const bool prompt = promptReads.load(std::memory_order_relaxed);
    const ReadTimeouts timeouts{static_cast<int>(prompt ? kPromptIntervalMs : kReadIntervalMs),
                                static_cast<int>(kReadPerByteMs), 0};
    const std::int64_t charNs = byteNs.load(std::memory_order_relaxed);
    const std::int64_t start = monotonicNanos();
    std::int64_t lastByte = start;
    int count = 0;
    int error = 0;
    bool& reading = byteReading;  // a read is in the driver's hands
    OVERLAPPED& block = byteBlock;
    // bytes have just been placed at out + count
    auto arrived = [&](int bytes) {
        lastByte = monotonicNanos();
        watch.bytesCame(out + count, bytes);
        count += bytes;
    };
    // The bytes of a finished read in the driver's hands; false when it failed.
    auto took = [&](DWORD got, DWORD failed) {
        reading = false;
        if (got == 0 && failed != 0 && failed != ERROR_TIMEOUT && failed != ERROR_OPERATION_ABORTED) {
            error = static_cast<int>(failed);
            return false;
        }
        const int bytes = std::min(static_cast<int>(got), max - count);
        if (bytes > 0) {
            std::memcpy(out + count, pending, static_cast<std::size_t>(bytes));
            arrived(bytes);
        }
        return true;
    };
    // Ends the read in the driver's hands with what it brought: the bytes, -1 on a failure.
    auto cancelPending = [&]() {
        CancelIoEx(port, &block);
        DWORD got = 0;
        const DWORD failed = GetOverlappedResult(port, &block, &got, TRUE) ? 0 : GetLastError();
        return took(got, failed) ? static_cast<int>(got) : -1;
    };
    for (;;) {
        COMSTAT status{};
        DWORD lineErrors = 0;
        if (!reading && !ClearCommError(port, &lineErrors, &status)) {
            error = lastError();
            break;
        }
        std::int64_t now = monotonicNanos();
        // Bytes that came after the watch's end belong to the next read.
        if (now >= watch.endByNs()) break;
        // A one-byte read left from before a frame went out: the reply it now awaits comes
        // in one completion instead, which is worth a cancel while the frame is on the wire.
        if (reading && pendingAsked == 1 && watch.bytesAwaited() > 1) {
            const int got = cancelPending();
            if (got < 0 || (got > 0 && prompt)) break;
            continue;
        }
        int asked = pendingAsked;
        if (!reading) {
            if (count >= max) break;
            asked = std::clamp(watch.bytesAwaited(), 1, std::min(max - count, kPendingReadBytes));
            // Queued bytes are taken at once when they are all that is awaited; fewer go to
            // the read below, which waits for the rest. (Only between reads in the driver's
            // hands: the driver serves reads in order.)
            if (static_cast<int>(status.cbInQue) >= asked) {
                const int got = takeQueued(port, out + count, std::min(static_cast<int>(status.cbInQue), max - count), error);
                if (got < 0) break;
                if (got > 0) {
                    arrived(got);
                    if (prompt) break;
                }
                continue;
            }
            watch.beforeDriverRead();  // may wait for a frame and send it
            now = monotonicNanos();
        }
        // Awaited together, the bytes after the next one may come a character time apart.
        const std::int64_t paced = lastByte + std::int64_t{asked - 1} * charNs;
        const std::int64_t left =
            std::min(readTimeLeftNs(timeouts, max, count, start, paced, now), watch.endByNs() - now);
        if (left <= 0) break;
        if (!reading) {
            block = OVERLAPPED{};
            // ReadFile resets the event as the read begins (and Wine's server when it
            // queues the read): no ResetEvent of our own.
            block.hEvent = readEvent;
            pendingAsked = asked;
            DWORD got = 0;
            if (ReadFile(port, pending, static_cast<DWORD>(asked), &got, &block)) {
                if (!took(got, 0)) break;
                if (got > 0 && prompt) break;
                continue;
            }
            const DWORD failed = GetLastError();
            if (failed == ERROR_TIMEOUT) continue;
            if (failed != ERROR_IO_PENDING) {
                error = static_cast<int>(failed);
                break;
            }
            reading = true;
        }
        // Bytes that wait behind a write in flight go out when it is done, as POSIX's
        // POLLOUT has them go.
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(writeMutex);
            if (queueCount > 0 && writeDoneLocked(port)) startWriteLocked(port);
            queued = queueCount > 0;
        }
        const std::int64_t ms = std::min<std::int64_t>((left + 999999) / 1000000, kReadGiveUpMs);
        HANDLE handles[3] = {readEvent, writeEvent, writeEvent};
        DWORD waited = queued ? 2 : 1;
        if (wakeable) handles[waited++] = wakeEvent;
        const DWORD woke = WaitForMultipleObjects(waited, handles, FALSE, static_cast<DWORD>(ms));
        if (woke == WAIT_OBJECT_0 + waited - 1 && wakeable) {
            // The signal of a wake already cleared is no wake.
            if (wakePending.exchange(false, std::memory_order_acq_rel) && watch.endOnWake()) break;
        } else if (woke == WAIT_OBJECT_0) {
            if (!HasOverlappedIoCompleted(&block)) {
                // The signal of an earlier read that was done on return.
                ResetEvent(readEvent);
                if (!HasOverlappedIoCompleted(&block)) continue;
            }
            DWORD got = 0;
            const DWORD failed = GetOverlappedResult(port, &block, &got, FALSE) ? 0 : GetLastError();
            if (!took(got, failed)) break;
            if (got > 0 && prompt) break;
        } else if (woke == WAIT_FAILED) {
            error = lastError();
            break;
        }
    }
    // A longer read in the driver's hands ends with this one, with what it brought so far
    // (a reply cut short, or a wake while it was awaited).
    if (reading && pendingAsked > 1) cancelPending();
    // Bytes that came before a failure are kept; the failure shows on the next read.
    if (count > 0) error = 0;
    return {count, error};
}

void SerialPort::describeFailure(PortFailure& failure) const {
    const Backend& b = *backend_;
    std::lock_guard<std::mutex> text(b.textMutex);
    failure.com = b.com;
    std::memcpy(failure.device, b.path, sizeof failure.device);
    failure.holder = PortHolder{};
}

ReadResult SerialPort::read(std::uint8_t* out, int max, ReadWatch& watch) {
    Backend& b = *backend_;
    std::lock_guard<std::mutex> gate(b.readGate);
    if (!b.open()) return {0, ERROR_INVALID_HANDLE};
    const HANDLE port = b.handle.load(std::memory_order_acquire);
    {
        std::lock_guard<std::mutex> lock(b.writeMutex);
        if (b.queueCount > 0 && b.writeDoneLocked(port)) b.startWriteLocked(port);
    }
    return b.followedRead(port, out, max, watch);
}

void SerialPort::wake() {
    backend_->wakePending.store(true, std::memory_order_release);
    if (backend_->wakeEvent != nullptr) SetEvent(backend_->wakeEvent);
}

void SerialPort::clearWake() { backend_->wakePending.store(false, std::memory_order_release); }

void SerialPort::idleWait(int ms) {
    const DWORD wait = ms > 0 ? static_cast<DWORD>(ms) : 0;
    if (backend_->wakeEvent == nullptr) {
        Sleep(wait);
        return;
    }
    if (WaitForSingleObject(backend_->wakeEvent, wait) == WAIT_OBJECT_0) clearWake();
}

}  // namespace teldo
