// The Windows backend of the port layer: the comm driver's own calls.
//
//   CreateFile        \\.\COMn (TELDO_COM<n> may name another device), read and write,
//                     no sharing, an existing device, overlapped; the wide call, since
//                     a device name is UTF-8 text here.
//   GetCommConfig, GetCommProperties: asked, not used, each must succeed.
//   SetupComm         1000-byte queues both ways.
//   GetCommState / SetCommState: the driver's block with 8N1 (from formatFlags), binary,
//                     no flow control of any kind, DTR and RTS held inactive.
//   SetCommTimeouts   reads: 10 ms between bytes, 1 ms per byte, no constant (prompt
//                     reads: 1 ms between bytes); writes: 10 ms per byte plus 40 ms.
//
// The read carries an event so that a wake (a frame posted while the reader is idle)
// ends it at once: the read is cancelled and whatever it had brought is kept.
//
// Wine 8 (measured): a read that times out empty fails with ERROR_TIMEOUT where Windows
// succeeds with 0 bytes, so ERROR_TIMEOUT is an empty read. Wine never completes reads
// in the (MAXDWORD, 0, 0) and (MAXDWORD, MAXDWORD, t) modes; neither is used.
#include <windows.h>
// The ANSI calls are named as such; OpenStep::CreateFile is ours.
#undef CreateFile

#include "link/serial_port.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "image/host_names.h"
#include "link/com_path.h"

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

HANDLE invalidHandle() { return INVALID_HANDLE_VALUE; }

int lastError() { return static_cast<int>(GetLastError()); }


}  // namespace

void raiseReaderPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

struct SerialPort::Backend {
    Backend()
        : wakeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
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
    std::atomic<bool> wakeOnPost{true};
    std::atomic<bool> promptReads{false};
    std::atomic<int> actualRate{0};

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
void SerialPort::setPromptReads(bool prompt) {
    Backend& b = *backend_;
    b.promptReads.store(prompt, std::memory_order_relaxed);
    if (b.open()) b.applyTimeouts(b.handle.load(std::memory_order_acquire));
}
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
    actualRate.store(GetCommState(port, &applied) ? static_cast<int>(applied.BaudRate) : rate,
                     std::memory_order_relaxed);

    failedStep = OpenStep::SetCommTimeouts;
    if (!applyTimeouts(port)) return error = lastError(), false;
    error = 0;
    return true;
}

bool SerialPort::Backend::applyTimeouts(HANDLE port) const {
    COMMTIMEOUTS timeouts{};
    if (promptReads.load(std::memory_order_relaxed)) {
        // A reply ends the read within a millisecond of its last byte; an empty one lasts
        // as long as the plain mode's. Not the MAXDWORD modes: Wine never ends those.
        timeouts.ReadIntervalTimeout = kPromptIntervalMs;
        timeouts.ReadTotalTimeoutMultiplier = kReadPerByteMs;
        timeouts.ReadTotalTimeoutConstant = 0;
    } else {
        timeouts.ReadIntervalTimeout = kReadIntervalMs;
        timeouts.ReadTotalTimeoutMultiplier = kReadPerByteMs;
        timeouts.ReadTotalTimeoutConstant = 0;
    }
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

// The driver must be done with the bytes before they go.
void SerialPort::Backend::finishWriteLocked(HANDLE port) {
    if (!writing) return;
    CancelIoEx(port, &writeBlock);
    DWORD done = 0;
    GetOverlappedResult(port, &writeBlock, &done, TRUE);
    writing = false;
}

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

ReadResult SerialPort::read(std::uint8_t* out, int max) {
    Backend& b = *backend_;
    std::lock_guard<std::mutex> gate(b.readGate);
    if (!b.open()) return {0, ERROR_INVALID_HANDLE};
    const HANDLE port = b.handle.load(std::memory_order_acquire);
    {
        std::lock_guard<std::mutex> lock(b.writeMutex);
        if (b.queueCount > 0 && b.writeDoneLocked(port)) b.startWriteLocked(port);
    }
    if (b.readEvent == nullptr) return {0, lastError()};
    OVERLAPPED block{};
    block.hEvent = b.readEvent;
    ResetEvent(b.readEvent);
    DWORD count = 0;
    if (ReadFile(port, out, static_cast<DWORD>(max), &count, &block))
        return {static_cast<int>(count), 0};
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        // An empty read that timed out at once (Wine) brings nothing and is no failure.
        return error == ERROR_TIMEOUT ? ReadResult{0, 0} : ReadResult{0, static_cast<int>(error)};
    }
    const bool wakeable = b.wakeOnPost.load(std::memory_order_relaxed) && b.wakeEvent != nullptr;
    const HANDLE events[2] = {b.readEvent, b.wakeEvent};
    const DWORD woke = WaitForMultipleObjects(wakeable ? 2 : 1, events, FALSE, kReadGiveUpMs);
    if (woke != WAIT_OBJECT_0) CancelIoEx(port, &block);
    if (woke == WAIT_OBJECT_0 + 1) clearWake();
    // Waiting here is bounded: the read has completed, or was just cancelled.
    if (GetOverlappedResult(port, &block, &count, TRUE)) return {static_cast<int>(count), 0};
    error = GetLastError();
    if (error == ERROR_TIMEOUT || error == ERROR_OPERATION_ABORTED || count > 0)
        return {static_cast<int>(count), 0};
    return {0, static_cast<int>(error)};
}

void SerialPort::describeFailure(PortFailure& failure) const {
    const Backend& b = *backend_;
    std::lock_guard<std::mutex> text(b.textMutex);
    failure.com = b.com;
    std::memcpy(failure.device, b.path, sizeof failure.device);
    failure.holder = PortHolder{};
}

ReadResult SerialPort::read(std::uint8_t* out, int max, ReadWatch& watch) {
    const ReadResult result = read(out, max);
    if (result.count > 0) watch.bytesCame(out, result.count);
    return result;
}

void SerialPort::wake() {
    if (backend_->wakeEvent != nullptr) SetEvent(backend_->wakeEvent);
}

void SerialPort::clearWake() {
    if (backend_->wakeEvent != nullptr) ResetEvent(backend_->wakeEvent);
}

void SerialPort::idleWait(int ms) {
    const DWORD wait = ms > 0 ? static_cast<DWORD>(ms) : 0;
    if (backend_->wakeEvent == nullptr) {
        Sleep(wait);
        return;
    }
    if (WaitForSingleObject(backend_->wakeEvent, wait) == WAIT_OBJECT_0) clearWake();
}

}  // namespace teldo
