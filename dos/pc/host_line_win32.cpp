#include "dos/pc/host_line_win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace teldo::pc {

namespace {

constexpr uint32_t kUartClock = 115200;
// A read ends 1 ms after its last byte; with nothing arriving it stays pending. Wine
// never completes overlapped reads in the MAXDWORD modes, so those are not used.
constexpr DWORD kReadIntervalMs = 1;

int asWaitFd(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

}  // namespace

struct HostLine::Io {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    OVERLAPPED read{};
    bool reading = false;
    OVERLAPPED write{};
    HANDLE writeEvent = nullptr;
    bool writing = false;
};

HostLine::~HostLine() { close(); }

int HostLine::open(const char* path) {
    close();
    const HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadIntervalMs;
    if (!GetCommState(port, &dcb) || !SetCommTimeouts(port, &timeouts)) {
        const int error = static_cast<int>(GetLastError());
        CloseHandle(port);
        return error;
    }
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = dcb.fInX = FALSE;
    dcb.fErrorChar = dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    (void)SetCommState(port, &dcb);  // the UART's own programming follows
    // Bytes left in the driver from an earlier user are not ours.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    io_ = new Io;
    io_->port = port;
    io_->readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    io_->writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    dead_ = io_->readEvent == nullptr || io_->writeEvent == nullptr || !startRead();
    return 0;
}

void HostLine::failureText(int com, const char* path, int error, char* out, int size) const {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    DWORD end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
    snprintf(out, static_cast<size_t>(size), "COM%d = %s: %.*s", com, path, static_cast<int>(end),
             length > 0 && text != nullptr ? text : "");
    if (text != nullptr) LocalFree(text);
}

void HostLine::close() {
    if (io_ == nullptr) return;
    flush();
    for (OVERLAPPED* block : {&io_->read, &io_->write}) {
        if ((block == &io_->read && !io_->reading) || (block == &io_->write && !io_->writing)) continue;
        CancelIoEx(io_->port, block);
        DWORD ignored = 0;
        GetOverlappedResult(io_->port, block, &ignored, TRUE);
    }
    CloseHandle(io_->port);
    for (HANDLE event : {io_->readEvent, io_->writeEvent}) {
        if (event != nullptr) CloseHandle(event);
    }
    delete io_;
    io_ = nullptr;
}

// One read stays pending while the line lives; true while that holds.
bool HostLine::startRead() {
    io_->read = OVERLAPPED{};
    io_->read.hEvent = io_->readEvent;
    ResetEvent(io_->readEvent);
    DWORD count = 0;
    const bool done = ReadFile(io_->port, in_, sizeof in_, &count, &io_->read) != 0;
    io_->reading = done || GetLastError() == ERROR_IO_PENDING;
    if (done) SetEvent(io_->readEvent);  // its bytes are collected at the next service
    return io_->reading;
}

void HostLine::setFormat(uint16_t divisor, uint8_t format) {
    if (io_ == nullptr || (divisor == divisor_ && format == format_)) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(io_->port, &dcb)) return;
    dcb.BaudRate = kUartClock / (divisor == 0 ? 65536u : divisor);
    // LCR: bits 0-1 word length, bit 2 stop bits, bit 3 parity on, bit 4 even, bit 5 stick.
    dcb.ByteSize = static_cast<BYTE>(5 + (format & 0x03));
    dcb.StopBits = (format & 0x04) == 0 ? ONESTOPBIT : ((format & 0x03) == 0 ? ONE5STOPBITS : TWOSTOPBITS);
    if ((format & 0x08) == 0) {
        dcb.Parity = NOPARITY;
    } else if ((format & 0x20) != 0) {
        dcb.Parity = (format & 0x10) != 0 ? SPACEPARITY : MARKPARITY;
    } else {
        dcb.Parity = (format & 0x10) != 0 ? EVENPARITY : ODDPARITY;
    }
    if (!SetCommState(io_->port, &dcb)) return;  // keeps the last setting that took
    divisor_ = divisor;
    format_ = format;
}

void HostLine::setBreak(bool on) {
    if (io_ == nullptr) return;
    (void)(on ? SetCommBreak(io_->port) : ClearCommBreak(io_->port));
}

void HostLine::setModemControl(bool dtr, bool rts) {
    if (io_ == nullptr) return;
    // A pseudo-terminal behind Wine has no modem lines; nothing else depends on them.
    (void)EscapeCommFunction(io_->port, dtr ? SETDTR : CLRDTR);
    (void)EscapeCommFunction(io_->port, rts ? SETRTS : CLRRTS);
}

void HostLine::transmit(uint8_t byte) {
    if (io_ == nullptr || dead_) return;
    if (outCount_ == kOutCapacity) return;  // the host has stopped taking bytes: lost
    out_[outCount_++] = byte;
}

void HostLine::flush() {
    if (io_ == nullptr || dead_ || outCount_ == 0) return;
    DWORD done = 0;
    // The bytes before must be out first; at the line rate that is a few byte times.
    if (io_->writing) GetOverlappedResult(io_->port, &io_->write, &done, TRUE);
    io_->writing = false;
    memcpy(flight_, out_, static_cast<size_t>(outCount_));
    io_->write = OVERLAPPED{};
    io_->write.hEvent = io_->writeEvent;
    const DWORD count = static_cast<DWORD>(outCount_);
    outCount_ = 0;
    if (WriteFile(io_->port, flight_, count, &done, &io_->write)) return;
    if (GetLastError() == ERROR_IO_PENDING) {
        io_->writing = true;
    } else {
        dead_ = true;
    }
}

int HostLine::waitFd() const { return io_ == nullptr || dead_ ? -1 : asWaitFd(io_->readEvent); }

short HostLine::waitEvents(const Uart&) const { return io_ != nullptr && io_->reading ? POLLIN : 0; }

void HostLine::service(short revents, Nanos now, Uart& uart) {
    if ((revents & POLLIN) == 0 || io_ == nullptr || !io_->reading) return;
    DWORD count = 0;
    if (!GetOverlappedResult(io_->port, &io_->read, &count, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return;
        // An empty read that timed out (Wine) is no failure; anything else is a lost device.
        if (error != ERROR_TIMEOUT && error != ERROR_OPERATION_ABORTED) {
            io_->reading = false;
            dead_ = true;
            return;
        }
        count = 0;
    }
    // Bytes that waited in the driver came in one after another, the last by now: stamp
    // them so, and the UART does not space them out a second time.
    Nanos at = now - static_cast<Nanos>(count > 0 ? count - 1 : 0) * uart.byteTime();
    for (DWORD i = 0; i < count; ++i) {
        (void)uart.receive(in_[i], 0, at < now ? at : now);
        at += uart.byteTime();
    }
    if (!startRead()) dead_ = true;
}

}  // namespace teldo::pc
