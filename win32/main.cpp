// teldowin.exe: the main window, the hidden data-stream window and the HW info dialog over
// the program's link, firmware image and TransferMode, then the message loop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "download/file_locations.h"
#include "download/transfer_replies.h"
#include "image/host_names.h"
#include "teldo_version.h"
#include "win32/hwinfo_dialog.h"
#include "win32/main_window.h"
#include "win32/port_error_box.h"
#include "win32/serial_window.h"
#include "win32/ui_metrics.h"

namespace {

constexpr char kUsage[] = "Usage: teldowin [[--] FILE.s19]\n       teldowin --help | --version\n";
constexpr char kHelp[] =
    "Usage: teldowin [[--] FILE.s19]\n"
    "       teldowin --help | --version\n"
    "\n"
    "Puts firmware into a 68HC908 microcontroller with a resident serial loader. FILE, when\n"
    "given, is chosen as if picked with \"File:\" (and stored as the File setting).\n"
    "Settings: the registry key HKEY_CURRENT_USER\\Software\\Zelvic908 (read from\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvic908 while the user has none). TELDO.his and\n"
    "TELDO.txt are kept beside the program, or in %LOCALAPPDATA%\\teldo when the program's\n"
    "folder is not writable.\n";

// A GUI program has no console: the text goes to the standard stream when there is one
// (a redirection, a terminal under Wine), else into a box.
void tell(const char* text, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    if (GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE) != nullptr && _fileno(stream) >= 0 &&
        std::fputs(text, stream) >= 0 && std::fflush(stream) == 0)
        return;
    MessageBoxW(nullptr, teldo::win32::wide(text).c_str(), L"teldowin", MB_OK | (error ? MB_ICONERROR : 0));
}

int runWindows(const std::string& startupFile) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    std::atomic<teldo::TransferMode> transferMode{teldo::TransferMode::FileDownload};
    // 192 KiB, zero at start (imageData too, until the first ClearTable).
    const auto firmwareImage = std::make_unique<teldo::FirmwareImage>();
    const teldo::TransferModeReplies replies(transferMode);
    teldo::SerialLink serialLink(replies);
    teldo::win32::PortErrorBox portErrorBox(serialLink);
    teldo::ErrorReporterScope reporter(serialLink, portErrorBox);
    // Destroyed in reverse: the dialog, the data-stream window, then the main window,
    // which stops a pending connection and closes the port before the box goes.
    teldo::win32::MainWindow DLForm(serialLink, *firmwareImage, transferMode,
                                    teldo::filesFolder(teldo::programFolder()));
    teldo::win32::SerialStreamWindow SerialForm(serialLink);
    teldo::win32::HWInfoDialog HWInfoForm(DLForm, *firmwareImage, transferMode);
    DLForm.setHWInfoDialog(&HWInfoForm);
    if (!startupFile.empty()) DLForm.dl().setStartupFile(teldo::absoluteName(startupFile.c_str()));
    DLForm.show();
    MSG message;
    int status = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) break;
        if (DLForm.preTranslate(message) || HWInfoForm.preTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DLForm.setHWInfoDialog(nullptr);
    return status;
}

int teldowinMain(int argc, char** argv) {
    int first = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;  // a file name follows, whatever it reads
        if (std::strcmp(argv[i], "--help") == 0) {
            tell(kHelp, false);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            tell((std::string("teldowin ") + teldo::kVersion + "\n").c_str(), false);
            return 0;
        }
    }
    const bool separated = argc > 1 && std::strcmp(argv[1], "--") == 0;
    if (separated) first = 2;
    if (argc - first > 1 || (!separated && argc > 1 && argv[1][0] == '-')) {
        tell(kUsage, true);
        return 2;
    }
    try {
        return runWindows(argc > first ? argv[first] : "");
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, teldo::win32::wide(e.what()).c_str(), L"teldowin", MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxW(nullptr, L"Unknown exception", L"teldowin", MB_OK | MB_ICONERROR);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return teldo::runWithUtf8Arguments(argc, argv, teldowinMain); }
