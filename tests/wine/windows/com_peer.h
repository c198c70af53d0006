// The far end of a port-layer test on Windows: the harness (tests/wine) maps COM1 and COM2
// to two pseudo-terminals and copies bytes between them, so COM2, opened here with plain
// blocking calls, is the other end of the wire the link opens as COM1.
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace teldo::test {

class ComPeer {
public:
    ComPeer() {
        handle_ = CreateFileA("\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) return;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ok_ = GetCommState(handle_, &dcb) != 0;
        dcb.BaudRate = 38400;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        ok_ = ok_ && SetCommState(handle_, &dcb) != 0;
        PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~ComPeer() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ComPeer(const ComPeer&) = delete;
    ComPeer& operator=(const ComPeer&) = delete;

    bool ok() const { return ok_; }
    // COM n of the link is the harness's COM1.
    void mapTo(int com) const {
        const std::string name = "TELDO_COM" + std::to_string(com);
        _putenv_s(name.c_str(), "\\\\.\\COM1");
    }

    bool send(const std::vector<std::uint8_t>& bytes) const {
        DWORD done = 0;
        return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
               done == bytes.size();
    }

    // Returns as soon as `count` have come, or what came within timeoutMs.
    std::vector<std::uint8_t> receive(std::size_t count, int timeoutMs = 5000) const {
        std::vector<std::uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            const auto chunk = readFor(count - got.size(), 20);
            got.insert(got.end(), chunk.begin(), chunk.end());
        }
        return got;
    }

    // Everything that is there now, waiting at most quietMs for more.
    std::vector<std::uint8_t> drain(int quietMs = 50) const {
        std::vector<std::uint8_t> got;
        for (;;) {
            const auto chunk = readFor(4096, quietMs);
            if (chunk.empty()) break;
            got.insert(got.end(), chunk.begin(), chunk.end());
        }
        return got;
    }

private:
    // One read of up to max bytes that ends after ms.
    std::vector<std::uint8_t> readFor(std::size_t max, int ms) const {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
        SetCommTimeouts(handle_, &timeouts);
        std::vector<std::uint8_t> buffer(max);
        DWORD n = 0;
        // A read that times out empty fails with ERROR_TIMEOUT under Wine: nothing came.
        if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(max), &n, nullptr)) n = 0;
        buffer.resize(n);
        return buffer;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool ok_ = false;
};

}  // namespace teldo::test
