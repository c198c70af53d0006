// A Timer of the desktop layer: SetTimer on the window that owns it, whose WM_TIMER with
// this id calls the owner's tick handler.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "desktop/front.h"

namespace teldo::win32 {

class WindowTimer final : public Timer {
public:
    WindowTimer(HWND window, UINT_PTR id) : window_(window), id_(id) {}
    void start(int intervalMs) override { SetTimer(window_, id_, static_cast<UINT>(intervalMs), nullptr); }
    void stop() override { KillTimer(window_, id_); }
    UINT_PTR id() const { return id_; }
private:
    HWND window_;
    UINT_PTR id_;
};

}  // namespace teldo::win32
