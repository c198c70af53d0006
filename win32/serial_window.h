// The Win32 front of TSerialForm, the hidden "Serial Data Stream" window: its echo memo and
// the 1000 ms timer of the handshake. Closing it only hides it.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>

#include "desktop/serialform.h"
#include "win32/win32_timer.h"

namespace teldo::win32 {

class SerialStreamWindow final : public SerialWindowFront {
public:
    explicit SerialStreamWindow(SerialLink& link);
    ~SerialStreamWindow();
    SerialStreamWindow(const SerialStreamWindow&) = delete;
    SerialStreamWindow& operator=(const SerialStreamWindow&) = delete;

    // SerialWindowFront.
    void clearEchoMemo() override { SetWindowTextW(echoMemo_, L""); }
    void hide() override { ShowWindow(window_, SW_HIDE); }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND echoMemo_ = nullptr;
    HFONT font_ = nullptr;
    std::unique_ptr<WindowTimer> timer1_;
    std::unique_ptr<TSerialForm> form_;
};

}  // namespace teldo::win32
