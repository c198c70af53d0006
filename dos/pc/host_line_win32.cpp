// HostLine on a Windows COM port.
#include "dos/pc/host_line.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "dos/platform.h"
#include "link/com_path.h"

namespace teldo {

namespace pc {

namespace {

constexpr uint32_t kUartClock = 115200;
// A read ends 1 ms after its last byte; with nothing arriving it stays pending. Wine
// never completes overlapped reads in the MAXDWORD modes, so those are not used.
constexpr DWORD kReadIntervalMs = 1;

constexpr int kOutCapacity = 4096;
constexpr int kReadChunk = 256;

int asWaitFd(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

}  // namespace

struct HostLine::Backend {
    bool startRead();
    void flush();
    void close();
    bool isOpen() const { return port != INVALID_HANDLE_VALUE; }

    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    OVERLAPPED read{};
    bool reading = false;
    OVERLAPPED write{};
    HANDLE writeEvent = nullptr;
    bool writing = false;
    bool dead = false;   // the device went away: no more waiting on it
    uint16_t divisor = 0;
    uint8_t format = 0xFF;
    uint8_t in[kReadChunk] = {};
    uint8_t out[kOutCapacity] = {};
    uint8_t flight[kOutCapacity] = {};  // the driver reads a write's bytes until it is done
    int outCount = 0;
};

void closeHostLinesForExit() {}

HostLine::HostLine() : backend_(std::make_unique<Backend>()) {}

HostLine::~HostLine() { backend_->close(); }

bool HostLine::isOpen() const { return backend_->isOpen(); }

int HostLine::open(const char* path) {
    Backend& b = *backend_;
    b.close();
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
    b.port = port;
    b.readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    b.writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    b.dead = b.readEvent == nullptr || b.writeEvent == nullptr || !b.startRead();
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

void HostLine::Backend::close() {
    if (!isOpen()) return;
    flush();
    for (OVERLAPPED* block : {&read, &write}) {
        if ((block == &read && !reading) || (block == &write && !writing)) continue;
        CancelIoEx(port, block);
        DWORD ignored = 0;
        GetOverlappedResult(port, block, &ignored, TRUE);
    }
    CloseHandle(port);
    for (HANDLE event : {readEvent, writeEvent}) {
        if (event != nullptr) CloseHandle(event);
    }
    port = INVALID_HANDLE_VALUE;
    readEvent = writeEvent = nullptr;
    reading = writing = false;
    dead = false;
    divisor = 0;
    format = 0xFF;
    outCount = 0;
}

// One read stays pending while the line lives; true while that holds.
bool HostLine::Backend::startRead() {
    read = OVERLAPPED{};
    read.hEvent = readEvent;
    ResetEvent(readEvent);
    DWORD count = 0;
    const bool done = ReadFile(port, in, sizeof in, &count, &read) != 0;
    reading = done || GetLastError() == ERROR_IO_PENDING;
    if (done) SetEvent(readEvent);  // its bytes are collected at the next service
    return reading;
}

void HostLine::setFormat(uint16_t divisor, uint8_t format) {
    Backend& b = *backend_;
    if (!b.isOpen() || (divisor == b.divisor && format == b.format)) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(b.port, &dcb)) return;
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
    if (!SetCommState(b.port, &dcb)) return;  // keeps the last setting that took
    b.divisor = divisor;
    b.format = format;
}

void HostLine::setBreak(bool on) {
    if (!backend_->isOpen()) return;
    (void)(on ? SetCommBreak(backend_->port) : ClearCommBreak(backend_->port));
}

void HostLine::setModemControl(bool dtr, bool rts) {
    if (!backend_->isOpen()) return;
    // A pseudo-terminal behind Wine has no modem lines; nothing else depends on them.
    (void)EscapeCommFunction(backend_->port, dtr ? SETDTR : CLRDTR);
    (void)EscapeCommFunction(backend_->port, rts ? SETRTS : CLRRTS);
}

void HostLine::transmit(uint8_t byte) {
    Backend& b = *backend_;
    if (!b.isOpen() || b.dead) return;
    if (b.outCount == kOutCapacity) return;  // the host has stopped taking bytes: lost
    b.out[b.outCount++] = byte;
}

void HostLine::flush() { backend_->flush(); }

void HostLine::Backend::flush() {
    if (!isOpen() || dead || outCount == 0) return;
    DWORD done = 0;
    // The bytes before must be out first; at the line rate that is a few byte times.
    if (writing) GetOverlappedResult(port, &write, &done, TRUE);
    writing = false;
    memcpy(flight, out, static_cast<size_t>(outCount));
    write = OVERLAPPED{};
    write.hEvent = writeEvent;
    const DWORD count = static_cast<DWORD>(outCount);
    outCount = 0;
    if (WriteFile(port, flight, count, &done, &write)) return;
    if (GetLastError() == ERROR_IO_PENDING) {
        writing = true;
    } else {
        dead = true;
    }
}

int HostLine::waitFd() const {
    return !backend_->isOpen() || backend_->dead ? -1 : asWaitFd(backend_->readEvent);
}

short HostLine::waitEvents(const Uart&) const { return backend_->isOpen() && backend_->reading ? POLLIN : 0; }

void HostLine::service(short revents, Nanos now, Uart& uart) {
    Backend& b = *backend_;
    if ((revents & POLLIN) == 0 || !b.isOpen() || !b.reading) return;
    DWORD count = 0;
    if (!GetOverlappedResult(b.port, &b.read, &count, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return;
        // An empty read that timed out (Wine) is no failure; anything else is a lost device.
        if (error != ERROR_TIMEOUT && error != ERROR_OPERATION_ABORTED) {
            b.reading = false;
            b.dead = true;
            return;
        }
        count = 0;
    }
    // Bytes that waited in the driver came in one after another, the last by now: stamp
    // them so, and the UART does not space them out a second time.
    Nanos at = now - static_cast<Nanos>(count > 0 ? count - 1 : 0) * uart.byteTime();
    for (DWORD i = 0; i < count; ++i) {
        (void)uart.receive(b.in[i], 0, at < now ? at : now);
        at += uart.byteTime();
    }
    if (!b.startRead()) b.dead = true;
}

}  // namespace pc

void printComHelp() {
    char settings[kDevicePathSize];
    if (!settingsFilePath(settings, sizeof settings)) settings[0] = '\0';
    printf("COM1 is the port named by TELDO_COM1 (such as \\\\.\\COM5), else COM1 in the [Ports]\n"
           "group of teldowin's settings file (%%TELDO_SETTINGS%%, here %s),\n"
           "else \\\\.\\COM1.\n"
           "A port that another program holds is refused; standard error says why.\n",
           settings);
}

}  // namespace teldo
