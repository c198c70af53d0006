#include "win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>

#include "desktop/hwinfoform.h"
#include "link/com_path.h"
#include "win32/hwinfo_dialog.h"
#include "win32/ui_metrics.h"

namespace teldo::win32 {
namespace {

const wchar_t kClass[] = L"TeldoDLForm";
const wchar_t kCaption[] = L"Zelvic DO908 Vurivazevi  V2.20";
const wchar_t kProgramName[] = L"teldowin";
constexpr UINT kFirstActivation = WM_APP + 10;
constexpr UINT_PTR kTimer1 = 1;

enum ControlId : int {
    kLabel1 = 101, kLabel2, kLabel3, kButton1, kProgressBar1, kRadioGroup1, kListBox1,
    kHWInfo1 = 201, kN768001, kN576001, kN384001, kN192001, kN96001, kRepeat1, kChangeFile1, kExit1,
};

// A control's place in the design (96 DPI, client pixels).
struct Box {
    int x, y, width, height;
};
constexpr Box kLabel3Box{7, 7, 25, 13};
constexpr Box kLabel1Box{33, 7, 234, 13};
constexpr Box kLabel2Box{273, 7, 92, 13};
constexpr Box kProgressBox{7, 33, 282, 13};
constexpr Box kButtonBox{7, 26, 282, 21};
constexpr Box kRadioBox{296, 26, 65, 300};  // the drop-down list's height included
constexpr Box kListBox{7, 65, 354, 72};

// No exception leaves a window procedure: it is shown in the error box, the program goes on.
void showException(HWND owner) {
    std::string text = "Unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    MessageBoxW(owner, wide(text.c_str()).c_str(), kProgramName, MB_OK | MB_ICONERROR);
}

}  // namespace

MainWindow::MainWindow(SerialLink& link, FirmwareImage& image, std::atomic<TransferMode>& mode,
                       const std::string& filesFolder) {
    registerWindowClass(kClass, windowProc);
    // A file dropped on the window is chosen as a pick.
    window_ = CreateWindowExW(WS_EX_ACCEPTFILES, kClass, kCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                              100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    dpi_ = windowDpi(window_);
    makeFonts();
    buildControls();
    buildMenu();
    setPlacement(kDesignPlacement);
    timer1_ = std::make_unique<WindowTimer>(window_, kTimer1);
    form_ = std::make_unique<TDLForm>(DesktopFronts{*this, *this, *this, *timer1_, settings_}, link,
                                      image, mode, filesFolder);
}

MainWindow::~MainWindow() {
    // The decisions go first: winding a connection down enables the port selector.
    form_.reset();
    DestroyWindow(window_);
    DestroyMenu(popupMenu1_);
    DeleteObject(font_);
    DeleteObject(bold_);
}

void MainWindow::setHWInfoDialog(HWInfoDialog* dialog) {
    hwInfoDialog_ = dialog;
    form_->setHWInfoForm(dialog != nullptr ? &dialog->form() : nullptr);
}

void MainWindow::show() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    // Without a window manager a new window is never activated; the settings must still
    // be restored once the window is up.
    PostMessageW(window_, kFirstActivation, 0, 0);
}

void MainWindow::makeFonts() {
    if (font_ != nullptr) DeleteObject(font_);
    if (bold_ != nullptr) DeleteObject(bold_);
    font_ = dialogFont(dpi_, false);
    // One bold font for the labels and the button, as small as their boxes need.
    bold_ = fittingDialogFont(dpi_, true,
                              {{{"File:"}, kLabel3Box.width},
                               {statusCaptions(), kLabel2Box.width},
                               {{"Start", "Cancel"}, kButtonBox.width - 12}});
}

void MainWindow::buildControls() {
    const DWORD label = WS_VISIBLE | SS_NOTIFY | SS_NOPREFIX | SS_LEFTNOWORDWRAP;
    label3_ = makeControl(window_, L"STATIC", L"File:", label, kLabel3, kLabel3Box.x, kLabel3Box.y,
                          kLabel3Box.width, kLabel3Box.height, dpi_, bold_);
    // The middle of a long path gives way, so its end (the file name) stays in sight.
    label1_ = makeControl(window_, L"STATIC", L"", WS_VISIBLE | SS_NOTIFY | SS_NOPREFIX | SS_PATHELLIPSIS,
                          kLabel1, kLabel1Box.x, kLabel1Box.y, kLabel1Box.width, kLabel1Box.height, dpi_, bold_);
    // Takes its clicks too (and does nothing with them): only the free area opens the menu.
    label2_ = makeControl(window_, L"STATIC", L"", label, kLabel2, kLabel2Box.x, kLabel2Box.y,
                          kLabel2Box.width, kLabel2Box.height, dpi_, bold_);
    button1_ = makeControl(window_, L"BUTTON", L"Start", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kButton1,
                           kButtonBox.x, kButtonBox.y, kButtonBox.width, kButtonBox.height, dpi_, bold_);
    progressBar1_ = makeControl(window_, PROGRESS_CLASSW, L"", WS_VISIBLE, kProgressBar1, kProgressBox.x,
                                kProgressBox.y, kProgressBox.width, kProgressBox.height, dpi_, nullptr);
    SendMessageW(progressBar1_, PBM_SETRANGE32, 0, 100);
    SendMessageW(progressBar1_, PBM_SETPOS, 100, 0);
    radioGroup1_ = makeControl(window_, L"COMBOBOX", L"", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                               kRadioGroup1, kRadioBox.x, kRadioBox.y, kRadioBox.width, kRadioBox.height, dpi_, font_);
    for (int port = 1; port <= kMaxComPort; ++port)
        SendMessageW(radioGroup1_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(("Com" + std::to_string(port)).c_str()).c_str()));
    listBox1_ = makeControl(window_, L"EDIT", L"",
                            WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                            kListBox1, kListBox.x, kListBox.y, kListBox.width, kListBox.height, dpi_, font_,
                            WS_EX_CLIENTEDGE);
    SendMessageW(listBox1_, EM_SETLIMITTEXT, 0, 0);
    // The button above the bar: until the first activation both are shown, the button on top.
    SetWindowPos(progressBar1_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(label1_);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, 2000);
}

void MainWindow::buildMenu() {
    popupMenu1_ = CreatePopupMenu();
    baud1_ = CreatePopupMenu();
    AppendMenuW(popupMenu1_, MF_STRING, kHWInfo1, L"&HW Info");
    AppendMenuW(baud1_, MF_STRING, kN768001, L"&76800");
    AppendMenuW(baud1_, MF_STRING, kN576001, L"&57600");
    AppendMenuW(baud1_, MF_STRING, kN384001, L"&38400");
    AppendMenuW(baud1_, MF_STRING, kN192001, L"&19200");
    AppendMenuW(baud1_, MF_STRING, kN96001, L"&9600");
    AppendMenuW(popupMenu1_, MF_POPUP, reinterpret_cast<UINT_PTR>(baud1_), L"&Baud");
    AppendMenuW(popupMenu1_, MF_STRING, kRepeat1, L"&Repeat");
    AppendMenuW(popupMenu1_, MF_STRING, kChangeFile1, L"&Change File\tCtrl+O");
    AppendMenuW(popupMenu1_, MF_STRING, kExit1, L"&Exit");
}

void MainWindow::layout() {
    placeControl(label3_, kLabel3Box.x, kLabel3Box.y, kLabel3Box.width, kLabel3Box.height, dpi_);
    placeControl(label1_, kLabel1Box.x, kLabel1Box.y, kLabel1Box.width, kLabel1Box.height, dpi_);
    placeControl(label2_, kLabel2Box.x, kLabel2Box.y, kLabel2Box.width, kLabel2Box.height, dpi_);
    placeControl(button1_, kButtonBox.x, kButtonBox.y, kButtonBox.width, kButtonBox.height, dpi_);
    placeControl(progressBar1_, kProgressBox.x, kProgressBox.y, kProgressBox.width, kProgressBox.height, dpi_);
    placeControl(radioGroup1_, kRadioBox.x, kRadioBox.y, kRadioBox.width, kRadioBox.height, dpi_);
    // The message list takes what the window has beyond its design size; the other
    // controls keep their places.
    RECT client{};
    GetClientRect(window_, &client);
    const int width = std::max(scaled(kListBox.width, dpi_), static_cast<int>(client.right) - scaled(22, dpi_));
    const int height = std::max(scaled(kListBox.height, dpi_), static_cast<int>(client.bottom) - scaled(103, dpi_));
    SetWindowPos(listBox1_, nullptr, scaled(kListBox.x, dpi_), scaled(kListBox.y, dpi_), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Events -----------------------------------------------------------------------------

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->form_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        showException(window);
        return 0;
    }
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kFirstActivation: form_->FormActivate(); return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(window_, kFirstActivation, 0, 0);
            break;
        case WM_TIMER:
            if (wParam == kTimer1) form_->Timer1Timer();
            return 0;
        case WM_COMMAND: command(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_CLOSE:
            // Accepted: the loop ends; the window goes with this object, after the decisions.
            if (form_->FormCloseQuery()) {
                ShowWindow(window_, SW_HIDE);
                PostQuitMessage(0);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            form_->FormMouseDown(message == WM_RBUTTONDOWN   ? MouseButton::Right
                                 : message == WM_LBUTTONDOWN ? MouseButton::Left
                                                             : MouseButton::Middle,
                                 GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_CONTEXTMENU:
            // The menu key and Shift+F10; a right click came as WM_RBUTTONDOWN.
            if (lParam == -1) form_->FormContextMenuKey();
            return 0;
        case WM_DROPFILES: dropped(reinterpret_cast<HDROP>(wParam)); return 0;
        case WM_SIZE: layout(); return 0;
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            makeFonts();
            for (HWND bold : {label1_, label2_, label3_, button1_})
                SendMessageW(bold, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), TRUE);
            for (HWND plain : {radioGroup1_, listBox1_})
                SendMessageW(plain, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            layout();
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::dropped(HDROP drop) {
    // One file, as the Qt front takes it; more than one is no choice.
    std::wstring path;
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        path.resize(DragQueryFileW(drop, 0, nullptr, 0) + 1);
        path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
    }
    DragFinish(drop);
    if (!path.empty()) form_->FileDropped(utf8(path.c_str()));
}

void MainWindow::command(int id, int code) {
    switch (id) {
        case kLabel1:
            if (code == STN_CLICKED) form_->Label1Click();
            break;
        case kLabel3:
            if (code == STN_CLICKED) form_->Label3Click();
            break;
        case kButton1:
            if (code == BN_CLICKED) form_->Button1Click();
            break;
        case kHWInfo1: form_->HWInfo1Click(); break;
        case kN768001: form_->N768001Click(); break;
        case kN576001: form_->N576001Click(); break;
        case kN384001: form_->N384001Click(); break;
        case kN192001: form_->N192001Click(); break;
        case kN96001: form_->N96001Click(); break;
        case kRepeat1: form_->Repeat1Click(); break;
        case kChangeFile1: form_->ChangeFile1Click(); break;
        case kExit1: form_->Exit1Click(); break;
        default: break;
    }
}

bool MainWindow::preTranslate(MSG& message) {
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
    try {
        if (message.message == WM_KEYDOWN) {
            const auto key = static_cast<std::uint16_t>(message.wParam);
            // Esc gives up a pending connection whichever control has the focus.
            if (key == VK_ESCAPE) {
                form_->Button1KeyDown(kVkEscape);
                return true;
            }
            // Enter on the focused button is a click, as Space is.
            if (key == VK_RETURN && message.hwnd == button1_) {
                form_->Button1Click();
                return true;
            }
            if (key == 'O' && GetKeyState(VK_CONTROL) < 0) {
                form_->ChangeFile1Click();
                return true;
            }
            if (key == VK_APPS || (key == VK_F10 && GetKeyState(VK_SHIFT) < 0)) {
                form_->FormContextMenuKey();
                return true;
            }
            if (message.hwnd == button1_) form_->Button1KeyDown(key);
        } else if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
            form_->FormContextMenuKey();
            return true;
        }
    } catch (...) {
        showException(window_);
        return true;
    }
    return IsDialogMessageW(window_, &message) != FALSE;
}

// ---- MainWindowFront --------------------------------------------------------------------

HWND MainWindow::control(Control which) const {
    switch (which) {
        case Control::Label1: return label1_;
        case Control::Label2: return label2_;
        case Control::Label3: return label3_;
        case Control::Button1: return button1_;
        case Control::ProgressBar1: return progressBar1_;
        case Control::RadioGroup1: return radioGroup1_;
    }
    return nullptr;
}

void MainWindow::setCaption(Control which, const char* text) {
    if (which == Control::ProgressBar1 || which == Control::RadioGroup1) return;
    const std::wstring caption = wide(text);
    SetWindowTextW(control(which), caption.c_str());
    if (which == Control::Label1) {
        label1Tip_ = caption;  // the whole path, however it is shortened
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(label1_);
        tool.lpszText = label1Tip_.data();
        SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void MainWindow::setVisible(Control which, bool visible) {
    ShowWindow(control(which), visible ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::setEnabled(Control which, bool enabled) { EnableWindow(control(which), enabled ? TRUE : FALSE); }

void MainWindow::repaintNow(Control which) {
    // Invalidated only: the run's next wait paints it (handleEventsDuringRun takes paint
    // messages), while its frame is on the wire, instead of before the frame leaves.
    // The bar lies in the button's place: the whole place is painted, the bar with it.
    if (which == Control::ProgressBar1) {
        RECT place{scaled(kButtonBox.x, dpi_), scaled(kButtonBox.y, dpi_),
                   scaled(kButtonBox.x + kButtonBox.width, dpi_), scaled(kButtonBox.y + kButtonBox.height, dpi_)};
        RedrawWindow(window_, &place, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return;
    }
    RedrawWindow(control(which), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

void MainWindow::clearLines() {
    SetWindowTextW(listBox1_, L"");
    lines_.clear();
}

void MainWindow::addLine(const char* line) {
    const std::string text = line != nullptr ? line : "";
    const std::wstring shown = wide(((lines_.empty() ? "" : "\r\n") + text).c_str());
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(listBox1_));
    SendMessageW(listBox1_, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(listBox1_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(shown.c_str()));
    lines_.push_back(text);
}

void MainWindow::setProgressMaximum(int maximum) {
    SendMessageW(progressBar1_, PBM_SETRANGE32, 0, std::max(maximum, 1));
}

void MainWindow::setProgressPosition(int position) {
    SendMessageW(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int MainWindow::portIndex() const {
    const LRESULT index = SendMessageW(radioGroup1_, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void MainWindow::setPortIndex(int index) {
    SendMessageW(radioGroup1_, CB_SETCURSEL, index >= 0 && index < kMaxComPort ? index : -1, 0);
}

void MainWindow::setChecked(MenuItem item, bool checked) {
    UINT id = 0;
    switch (item) {
        case MenuItem::N768001: id = kN768001; break;
        case MenuItem::N576001: id = kN576001; break;
        case MenuItem::N384001: id = kN384001; break;
        case MenuItem::N192001: id = kN192001; break;
        case MenuItem::N96001: id = kN96001; break;
        case MenuItem::Repeat1: id = kRepeat1; break;
    }
    CheckMenuItem(popupMenu1_, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// The client area on the desktop: the frame around it is the system's (or the window
// manager's), so a stored placement comes back where it was whatever the frame is.
// The size is at 96 DPI, as stored and designed, and the monitor's pixels in the window;
// the place is the screen's. So a stored size means the same window at any DPI.
Placement MainWindow::placement() const {
    RECT client{};
    GetClientRect(window_, &client);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    return {static_cast<int>(origin.x), static_cast<int>(origin.y), MulDiv(client.right, 96, static_cast<int>(dpi_)),
            MulDiv(client.bottom, 96, static_cast<int>(dpi_))};
}

void MainWindow::setPlacement(const Placement& p) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    RECT frame{p.left, p.top, p.left + scaled(p.width, dpi_), p.top + scaled(p.height, dpi_)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi_);
    SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A window manager may put the frame elsewhere than asked: what counts is the client area.
    const Placement now = placement();
    if (now.left != p.left || now.top != p.top)
        SetWindowPos(window_, nullptr, frame.left + p.left - now.left, frame.top + p.top - now.top, 0, 0,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

Placement MainWindow::desktopArea() const {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void MainWindow::popupMenu(int x, int y) {
    POINT at{x, y};  // client coordinates: the menu opens at the pointer, not a frame higher
    ClientToScreen(window_, &at);
    TrackPopupMenu(popupMenu1_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
}

void MainWindow::handleEventsDuringRun() {
    // Paint, posted (timers, the port box's wake) and sent messages; clicks and keys wait
    // for the end of the run, except Esc, which stops it.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DispatchMessageW(&message);
    }
    if (PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && message.wParam == VK_ESCAPE &&
        PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
        form_->Button1KeyDown(kVkEscape);
}

// ---- Boxes and the open dialog ----------------------------------------------------------

void MainWindow::errorBox(const char* text) {
    MessageBoxW(window_, wide(text).c_str(), kProgramName, MB_OK | MB_ICONERROR);
}

void MainWindow::dialogBox(const char* caption, const char* text) {
    // Owned by the dialog: the main window stays usable.
    HWND owner = hwInfoDialog_ != nullptr ? hwInfoDialog_->handle() : window_;
    MessageBoxW(owner, wide(text).c_str(), wide(caption).c_str(), MB_OK);
}

bool MainWindow::run(const std::string& folder, std::string& chosen) {
    std::vector<wchar_t> file(32768, L'\0');
    // The last file's name, selected: typing replaces it.
    const std::size_t slash = lastPick_.find_last_of(L"\\/");
    const std::wstring lastName = slash == std::wstring::npos ? lastPick_ : lastPick_.substr(slash + 1);
    std::copy(lastName.begin(), lastName.end(), file.begin());
    const std::wstring initialFolder = wide(folder.c_str());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"Lettoltheto motorola fajl\0*.s19\0Minden fajl\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) return false;
    lastPick_ = file.data();
    chosen = utf8(file.data());
    return true;
}

}  // namespace teldo::win32
