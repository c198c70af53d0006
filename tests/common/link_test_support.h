// What the port-layer tests need on every platform: recorders for the link's callbacks,
// a bounded wait for a condition, and byte lists.
#pragma once
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/port_error_text.h"
#include "link/serial.h"

namespace teldo::test {

// Records port errors, and teldowin's box for each; called from any thread.
class RecordingReporter : public PortErrorReporter {
public:
    struct Entry {
        std::string caption;
        std::string body;
        PortFailure failure;
    };
    void showPortError(const PortFailure& failure) override {
        char body[1024];
        portErrorBody(failure, body, sizeof body);
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({portErrorCaption(failure), body, failure});
    }
    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::size_t size() const { return entries().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Records what a COM selector following the reader would be told (enabled: no reader).
class RecordingSelector : public ReaderWatcher {
public:
    void readerChanged(bool running) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(!running);
    }
    std::vector<bool> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<bool> calls_;
};

// Waits (bounded) until pred() holds; the bound only keeps a broken build from hanging.
template <typename Pred>
bool eventually(Pred pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace teldo::test
