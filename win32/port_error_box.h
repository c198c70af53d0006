// The port layer's error boxes on Windows, the Win32 front of PortErrorQueue
// (desktop/port_error_queue.h says who waits for what): system message boxes owned by no
// window. One the GUI thread must not wait for runs on a thread of its own, so the windows
// keep working while it is open.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "desktop/port_error_queue.h"

namespace teldo::win32 {

class PortErrorBox final : public PortErrorReporter, public PortBoxFront {
public:
    // On the GUI thread.
    explicit PortErrorBox(const SerialLink& link);
    ~PortErrorBox();
    PortErrorBox(const PortErrorBox&) = delete;
    PortErrorBox& operator=(const PortErrorBox&) = delete;

    void showPortError(const PortFailure& failure) override { queue_->showPortError(failure); }

    // PortBoxFront.
    bool onGuiThread() const override { return GetCurrentThreadId() == guiThread_; }
    void wakeGuiThread() override;
    void showAndWait(const char* caption, const char* body) override;
    void showWithoutWaiting(const char* caption, const char* body) override;
    void showModalLater(const char* caption, const char* body) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void dismissOpenBox();

    DWORD guiThread_;
    HWND receiver_ = nullptr;  // message-only, on the GUI thread
    std::thread boxThread_;    // the box shown without waiting
    std::atomic<DWORD> boxThreadId_{0};
    std::deque<std::pair<std::string, std::string>> later_;  // GUI thread only
    std::unique_ptr<PortErrorQueue> queue_;
};

}  // namespace teldo::win32
