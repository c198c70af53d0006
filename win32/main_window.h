// The Win32 front of TDLForm, the desktop program's main window: the file label, the status
// label, the Start/Cancel button with the progress bar in its place, the COM port list,
// the message list, the pop-up menu, the open dialog and the 50 ms timer. Every event goes
// to a handler of the TDLForm it owns, which decides what the controls show.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "desktop/dlform.h"
#include "win32/registry_settings.h"
#include "win32/win32_timer.h"

namespace teldo::win32 {

class HWInfoDialog;

class MainWindow final : public MainWindowFront, public Boxes, public OpenDialog {
public:
    MainWindow(SerialLink& link, FirmwareImage& image, std::atomic<TransferMode>& mode,
               const std::string& filesFolder);
    // Winds a pending connection down: the reader is stopped and the port closed.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    TDLForm& dl() { return *form_; }
    HWND handle() const { return window_; }
    void setHWInfoDialog(HWInfoDialog* dialog);
    void show();

    // The message loop's part: keys the window handles before the controls see them (Esc,
    // Enter on Button1, Ctrl+O, the menu key) and the dialog keys (Tab). True: taken.
    bool preTranslate(MSG& message);

    // MainWindowFront.
    void setCaption(Control control, const char* text) override;
    void setVisible(Control control, bool visible) override;
    void setEnabled(Control control, bool enabled) override;
    void repaintNow(Control control) override;
    void clearLines() override;
    void addLine(const char* line) override;
    std::vector<std::string> lines() const override { return lines_; }
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int portIndex() const override;
    void setPortIndex(int index) override;
    void setChecked(MenuItem item, bool checked) override;
    Placement placement() const override;
    void setPlacement(const Placement& placement) override;
    Placement desktopArea() const override;
    void popupMenu(int x, int y) override;
    void quit() override { PostQuitMessage(0); }
    void closeSoon() override { PostMessageW(window_, WM_CLOSE, 0, 0); }
    void handleEventsDuringRun() override;

    // Boxes.
    void errorBox(const char* text) override;
    void dialogBox(const char* caption, const char* text) override;

    // OpenDialog.
    bool run(const std::string& folder, std::string& chosen) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void buildControls();
    void buildMenu();
    void makeFonts();
    void layout();
    void dropped(HDROP drop);  // WM_DROPFILES
    void command(int id, int code);
    HWND control(Control control) const;

    HWND window_ = nullptr;
    HWND label1_ = nullptr;
    HWND label2_ = nullptr;
    HWND label3_ = nullptr;
    HWND button1_ = nullptr;
    HWND progressBar1_ = nullptr;
    HWND radioGroup1_ = nullptr;
    HWND listBox1_ = nullptr;
    HWND toolTip_ = nullptr;
    HMENU popupMenu1_ = nullptr;
    HMENU baud1_ = nullptr;
    HFONT font_ = nullptr;
    HFONT bold_ = nullptr;
    UINT dpi_ = 96;
    std::wstring label1Tip_;
    std::vector<std::string> lines_;  // ListBox1's lines, as shown
    std::wstring lastPick_;           // the open dialog's last file
    HWInfoDialog* hwInfoDialog_ = nullptr;
    std::unique_ptr<WindowTimer> timer1_;
    RegistrySettings settings_;
    std::unique_ptr<TDLForm> form_;
};

}  // namespace teldo::win32
