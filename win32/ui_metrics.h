// What the Win32 windows share: design pixels (96 DPI) scaled for a window's monitor, the
// system's dialog font, and UTF-8 <-> UTF-16 for the desktop layer's texts.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace teldo::win32 {

// The DPI of the monitor the window is on (96 before it has one).
UINT windowDpi(HWND window);
inline int scaled(int designPixels, UINT dpi) { return MulDiv(designPixels, static_cast<int>(dpi), 96); }

// The system's message font at this DPI, bold or not; at `points` instead of its own size
// when points > 0. The caller deletes it.
HFONT dialogFont(UINT dpi, bool bold, int points = 0);

// Every caption a box can show, and the box's room for text in design pixels.
struct CaptionBox {
    std::vector<std::string> captions;  // UTF-8
    int width;
};
// dialogFont(dpi, bold), a pixel smaller at a time only where a caption would not fit its
// box otherwise (the boxes are the design's, the system's font may be wider).
HFONT fittingDialogFont(UINT dpi, bool bold, const std::vector<CaptionBox>& boxes);

// A top-level window class with the program's icon and the dialog background.
void registerWindowClass(const wchar_t* name, WNDPROC procedure);

// A child control at design coordinates.
HWND makeControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style,
                 int id, int x, int y, int width, int height, UINT dpi, HFONT font, DWORD exStyle = 0);
void placeControl(HWND control, int x, int y, int width, int height, UINT dpi);

std::wstring wide(const char* utf8);
std::string utf8(const wchar_t* text);
// The window's text as UTF-8.
std::string windowText(HWND window);

}  // namespace teldo::win32
