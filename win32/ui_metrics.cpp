#include "win32/ui_metrics.h"

#include <vector>

#include "image/host_names.h"

namespace teldo::win32 {

UINT windowDpi(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : 96;
}

namespace {

LOGFONTW messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        font = metrics.lfMessageFont;
    } else if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
        font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(GetDpiForSystem()));
    } else {
        lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
        font.lfHeight = -scaled(11, dpi);
    }
    return font;
}

bool captionsFit(HDC context, HFONT font, const std::vector<CaptionBox>& boxes, UINT dpi) {
    const HGDIOBJ before = SelectObject(context, font);
    bool fits = true;
    for (const CaptionBox& box : boxes) {
        for (const std::string& caption : box.captions) {
            const std::wstring text = wide(caption.c_str());
            SIZE size{};
            GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
            if (size.cx > scaled(box.width, dpi)) fits = false;
        }
    }
    SelectObject(context, before);
    return fits;
}

}  // namespace

HFONT fittingDialogFont(UINT dpi, bool bold, const std::vector<CaptionBox>& boxes) {
    LOGFONTW font = messageFont(dpi);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    const LONG full = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    const HDC context = GetDC(nullptr);
    HFONT made = nullptr;
    for (LONG height = full; height >= full * 2 / 3 && height > 0; --height) {
        if (made != nullptr) DeleteObject(made);
        font.lfHeight = -height;
        made = CreateFontIndirectW(&font);
        if (captionsFit(context, made, boxes, dpi)) break;
    }
    ReleaseDC(nullptr, context);
    return made;
}

HFONT dialogFont(UINT dpi, bool bold, int points) {
    LOGFONTW font = messageFont(dpi);
    if (points > 0) font.lfHeight = -MulDiv(points, static_cast<int>(dpi), 72);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    return CreateFontIndirectW(&font);
}

void registerWindowClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

HWND makeControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                 int x, int y, int width, int height, UINT dpi, HFONT font, DWORD exStyle) {
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | style, scaled(x, dpi),
                                   scaled(y, dpi), scaled(width, dpi), scaled(height, dpi), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr && font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void placeControl(HWND control, int x, int y, int width, int height, UINT dpi) {
    SetWindowPos(control, nullptr, scaled(x, dpi), scaled(y, dpi), scaled(width, dpi),
                 scaled(height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring wide(const char* text) { return wideText(text != nullptr ? text : ""); }

std::string utf8(const wchar_t* text) { return utf8Text(text); }

std::string windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    return utf8Text(text.data());
}

}  // namespace teldo::win32
