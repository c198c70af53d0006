#include "win32/serial_window.h"

#include "win32/ui_metrics.h"

namespace teldo::win32 {
namespace {

const wchar_t kClass[] = L"TeldoSerialForm";
constexpr UINT_PTR kTimer1 = 1;

}  // namespace

SerialStreamWindow::SerialStreamWindow(SerialLink& link) {
    registerWindowClass(kClass, windowProc);
    window_ = CreateWindowExW(0, kClass, L"Serial Data Stream", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const UINT dpi = windowDpi(window_);
    LOGFONTW fixed{};
    GetObjectW(GetStockObject(ANSI_FIXED_FONT), sizeof fixed, &fixed);
    fixed.lfWeight = FW_BOLD;
    fixed.lfHeight = -scaled(12, dpi);
    font_ = CreateFontIndirectW(&fixed);
    RECT client{};
    GetClientRect(window_, &client);
    echoMemo_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                0, 0, client.right, client.bottom, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    SendMessageW(echoMemo_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    timer1_ = std::make_unique<WindowTimer>(window_, kTimer1);
    form_ = std::make_unique<TSerialForm>(*this, *timer1_, link);
}

SerialStreamWindow::~SerialStreamWindow() {
    form_.reset();
    DestroyWindow(window_);
    DeleteObject(font_);
}

LRESULT CALLBACK SerialStreamWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SerialStreamWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->form_ != nullptr) {
        switch (message) {
            case WM_TIMER:
                if (wParam == kTimer1) self->form_->Timer1Timer();
                return 0;
            case WM_CLOSE: self->form_->FormCloseQuery(); return 0;
            case WM_SIZE:
                MoveWindow(self->echoMemo_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
                return 0;
            default: break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace teldo::win32
