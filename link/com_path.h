// COM n -> device path, the same for every program:
//   1. $TELDO_COM<n> when set and not empty;
//   2. else the value COM<n> of the [Ports] group of the settings file (settingsFilePath);
//   3. else /dev/ttyS<n-1> (\\.\COMn on Windows).
// The path is handed back as written (a /dev/serial/by-id link stays a link), except that on
// Windows a bare COM name is given its \\.\ form, without which COM10 and up cannot be opened.
#pragma once

namespace teldo {

constexpr int kMaxComPort = 16;  // the desktop programs' selector: "Com1" to "Com16"
// The COM numbers a command line takes: Windows names COM1 to COM255.
#ifdef _WIN32
constexpr int kMaxComNumber = 255;
#else
constexpr int kMaxComNumber = kMaxComPort;
#endif
constexpr int kDevicePathSize = 256;

// The desktop program's settings file: $TELDO_SETTINGS when set and not empty, else
// $XDG_CONFIG_HOME/teldo/teldowin.ini, else $HOME/.config/teldo/teldowin.ini; on Windows
// %APPDATA%\teldo\teldowin.ini. false when out is too small or there is no such folder.
bool settingsFilePath(char* out, int size);

// Writes the path into out (size bytes). false when n is outside 1..kMaxComNumber or out
// is too small.
bool comDevicePath(int n, char* out, int size);

// The COM number of a device name "COMn" or "\\.\COMn" (any case), 0 for any other name.
int comNumberOf(const char* name);

// "COM3 = /dev/ttyUSB0", with " (not found)" when nothing answers to that name now, or
// with the USB adapter behind it: "COM3 = /dev/ttyUSB0: FTDI FT232R USB UART, serial
// A50285BI". false when n is outside 1..16. sysRoot is "/sys" but for tests.
bool describeComPort(int n, char* out, int size, const char* sysRoot = "/sys");

}  // namespace teldo
