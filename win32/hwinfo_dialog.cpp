#include "win32/hwinfo_dialog.h"

#include <exception>

#include "desktop/dlform.h"
#include "win32/main_window.h"
#include "win32/ui_metrics.h"

namespace teldo::win32 {
namespace {

const wchar_t kClass[] = L"TeldoHWInfoForm";
enum ControlId : int { kLabel1 = 101, kIDEdit, kCommentMemo, kGetBtn, kSetBtn };

}  // namespace

HWInfoDialog::HWInfoDialog(MainWindow& main, FirmwareImage& image, std::atomic<TransferMode>& mode) {
    registerWindowClass(kClass, windowProc);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // Owned by no window: the main window stays usable beside it and neither hides the other.
    window_ = CreateWindowExW(0, kClass, L"HW info", style, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    const UINT dpi = windowDpi(window_);
    RECT frame{scaled(366, dpi), scaled(163, dpi), scaled(366 + 365, dpi), scaled(163 + 308, dpi)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    SetWindowPos(window_, nullptr, scaled(366, dpi), scaled(163, dpi), frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    font_ = dialogFont(dpi, false);
    labelFont_ = dialogFont(dpi, true, 10);
    label1_ = makeControl(window_, L"STATIC", L"ID", WS_VISIBLE | SS_NOPREFIX, kLabel1, 8, 8, 25, 17, dpi, labelFont_);
    idEdit_ = makeControl(window_, L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, kIDEdit, 32, 8, 33, 21,
                          dpi, font_, WS_EX_CLIENTEDGE);
    getBtn_ = makeControl(window_, L"BUTTON", L"Get", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, kGetBtn, 8, 248,
                          75, 25, dpi, font_);
    setBtn_ = makeControl(window_, L"BUTTON", L"Set", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kSetBtn, 272, 248,
                          75, 25, dpi, font_);
    // Tab moves on to the next control, never into the text.
    commentMemo_ = makeControl(window_, L"EDIT", L"",
                               WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                               kCommentMemo, 8, 32, 337, 201, dpi, font_, WS_EX_CLIENTEDGE);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    form_ = std::make_unique<THWInfoForm>(*this, main, main.dl(), image, mode);
}

HWInfoDialog::~HWInfoDialog() {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    form_.reset();
    DestroyWindow(window_);
    DeleteObject(font_);
    DeleteObject(labelFont_);
}

LRESULT CALLBACK HWInfoDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HWInfoDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->form_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->handle(message, wParam, lParam);
    } catch (const std::exception& e) {
        MessageBoxW(window, wide(e.what()).c_str(), L"teldowin", MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxW(window, L"Unknown exception", L"teldowin", MB_OK | MB_ICONERROR);
    }
    return 0;
}

LRESULT HWInfoDialog::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SHOWWINDOW:
            // lParam 0: ShowWindow, not a window coming back from the task bar.
            if (lParam == 0) {
                if (wParam != FALSE) {
                    form_->FormShow();
                } else {
                    form_->FormHide();
                }
            }
            break;
        case WM_CLOSE: ShowWindow(window_, SW_HIDE); return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED || LOWORD(wParam) == IDOK) {
                if (LOWORD(wParam) == kGetBtn || LOWORD(wParam) == IDOK) form_->GetBtnClick();
                if (LOWORD(wParam) == kSetBtn) form_->SetBtnClick();
            }
            return 0;
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

bool HWInfoDialog::preTranslate(MSG& message) {
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
    // Esc does not close this window (only its close box does); it gives up a pending
    // connection, as it does in the main window.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
        try {
            form_->FormKeyDown(kVkEscape);
        } catch (...) {
        }
        return true;
    }
    // Enter in the memo is a new line, not Get.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && message.hwnd == commentMemo_) return false;
    return IsDialogMessageW(window_, &message) != FALSE;
}

void HWInfoDialog::show() {
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

void HWInfoDialog::raise() {
    // Minimized, it is visible but not on screen: bring it back first.
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window_);
}

std::string HWInfoDialog::idText() const { return windowText(idEdit_); }

void HWInfoDialog::clearComment() { SetWindowTextW(commentMemo_, L""); }

void HWInfoDialog::appendComment(const char* bytes) {
    // Bytes of the target, one character each, as a line of their own.
    std::wstring text;
    if (GetWindowTextLengthW(commentMemo_) > 0) text = L"\r\n";
    for (const char* at = bytes != nullptr ? bytes : ""; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '\n' && (at == bytes || at[-1] != '\r')) text += L'\r';
        text += static_cast<wchar_t>(byte);
    }
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(commentMemo_));
    SendMessageW(commentMemo_, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(commentMemo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace teldo::win32
