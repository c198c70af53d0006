// The Win32 front of THWInfoForm, the HW info dialog: the ID field, the text box for the
// block read back, and the Get and Set buttons. Not modal; closing it only hides it.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <memory>

#include "desktop/hwinfoform.h"

namespace teldo::win32 {

class MainWindow;

class HWInfoDialog final : public HWInfoFront {
public:
    HWInfoDialog(MainWindow& main, FirmwareImage& image, std::atomic<TransferMode>& mode);
    ~HWInfoDialog();
    HWInfoDialog(const HWInfoDialog&) = delete;
    HWInfoDialog& operator=(const HWInfoDialog&) = delete;

    THWInfoForm& form() { return *form_; }
    HWND handle() const { return window_; }
    // Esc and the dialog keys (Tab, Enter on the default button). True: taken.
    bool preTranslate(MSG& message);

    // HWInfoFront.
    void show() override;
    void raise() override;
    void hide() override { ShowWindow(window_, SW_HIDE); }
    std::string idText() const override;
    void clearComment() override;
    void appendComment(const char* bytes) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND label1_ = nullptr;
    HWND idEdit_ = nullptr;
    HWND commentMemo_ = nullptr;
    HWND getBtn_ = nullptr;
    HWND setBtn_ = nullptr;
    HFONT font_ = nullptr;
    HFONT labelFont_ = nullptr;
    std::unique_ptr<THWInfoForm> form_;
};

}  // namespace teldo::win32
