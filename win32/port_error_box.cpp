#include "win32/port_error_box.h"

#include "win32/ui_metrics.h"

namespace teldo::win32 {
namespace {

constexpr UINT kShowWaiting = WM_APP + 1;
constexpr UINT kBoxDismissed = WM_APP + 2;
constexpr UINT kShowLater = WM_APP + 3;
const wchar_t kReceiverClass[] = L"TeldoPortErrorBox";

int showBox(const std::string& caption, const std::string& body, UINT extra) {
    return MessageBoxW(nullptr, wide(body.c_str()).c_str(), wide(caption.c_str()).c_str(),
                       MB_OK | MB_ICONERROR | extra);
}

}  // namespace

PortErrorBox::PortErrorBox(const SerialLink& link) : guiThread_(GetCurrentThreadId()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kReceiverClass;
    RegisterClassExW(&windowClass);
    receiver_ = CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(receiver_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    queue_ = std::make_unique<PortErrorQueue>(*this, link);
}

PortErrorBox::~PortErrorBox() {
    queue_.reset();  // a caller still waiting leaves first
    dismissOpenBox();
    if (boxThread_.joinable()) boxThread_.join();
    DestroyWindow(receiver_);
}

void PortErrorBox::dismissOpenBox() {
    const DWORD thread = boxThreadId_.load();
    if (thread == 0) return;
    EnumThreadWindows(
        thread,
        [](HWND box, LPARAM) -> BOOL {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return TRUE;
        },
        0);
}

void PortErrorBox::wakeGuiThread() { PostMessageW(receiver_, kShowWaiting, 0, 0); }

void PortErrorBox::showAndWait(const char* caption, const char* body) {
    showBox(caption, body, MB_TASKMODAL);
}

void PortErrorBox::showWithoutWaiting(const char* caption, const char* body) {
    if (boxThread_.joinable()) boxThread_.join();  // its box was dismissed before this one
    boxThread_ = std::thread([this, title = std::string(caption), text = std::string(body)] {
        boxThreadId_.store(GetCurrentThreadId());
        showBox(title, text, MB_SETFOREGROUND);
        boxThreadId_.store(0);
        PostMessageW(receiver_, kBoxDismissed, 0, 0);
    });
}

void PortErrorBox::showModalLater(const char* caption, const char* body) {
    later_.emplace_back(caption, body);
    PostMessageW(receiver_, kShowLater, 0, 0);
}

LRESULT CALLBACK PortErrorBox::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<PortErrorBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->queue_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case kShowWaiting: self->queue_->showWaiting(); return 0;
        case kBoxDismissed:
            if (self->boxThread_.joinable()) self->boxThread_.join();
            self->queue_->boxDismissed();
            return 0;
        case kShowLater:
            if (!self->later_.empty()) {
                const auto box = self->later_.front();
                self->later_.pop_front();
                showBox(box.first, box.second, MB_TASKMODAL);
            }
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace teldo::win32
