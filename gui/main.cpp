// teldowin: the main window, the hidden data-stream window and the HW info dialog over
// the program's link, firmware image and TransferMode, then the message loop.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <QApplication>
#include <QIcon>

#include "download/transfer_replies.h"
#include "download/file_locations.h"
#include "gui/hwinfo_dialog.h"
#include "gui/main_window.h"
#include "gui/port_error_box.h"
#include "gui/serial_window.h"
#include "teldo_version.h"

namespace {

constexpr char kUsage[] = "Usage: teldowin [[--] FILE.s19]\n       teldowin --help | --version\n";
constexpr char kHelp[] =
    "Usage: teldowin [[--] FILE.s19]\n"
    "       teldowin --help | --version\n"
    "\n"
    "Puts firmware into a 68HC908 microcontroller with a resident serial loader. FILE, when\n"
    "given, is chosen as if picked with \"File:\" (and stored as the File setting).\n"
    "COM n is the device in $TELDO_COM<n>, else COM<n> of the settings file's [Ports]\n"
    "group, else /dev/ttyS<n-1>. Settings: the INI file\n"
    "$TELDO_SETTINGS, else ~/.config/teldo/teldowin.ini. TELDO.his and TELDO.txt are kept\n"
    "beside the program, or in $XDG_STATE_HOME/teldo (~/.local/state/teldo) when the\n"
    "program's folder is not writable.\n";

// --help and --version work without a display, so they are answered before the
// application object (which needs one) exists. -1: go on.
int answerWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;  // a file name follows, whatever it reads
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("teldowin %s\n", teldo::kVersion);
            return 0;
        }
    }
    return -1;
}

QString exceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

// An exception that leaves a handler is shown in the error box; the program goes on.
class Application final : public QApplication {
public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            teldo::showErrorBox(nullptr, exceptionText(std::current_exception()));
            return false;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = answerWithoutWindow(argc, argv); answered >= 0) return answered;
    Application app(argc, argv);  // takes the toolkit's own options out of argv
    QStringList arguments = QApplication::arguments().mid(1);
    const bool separated = !arguments.isEmpty() && arguments.first() == QLatin1String("--");
    if (separated) arguments.removeFirst();
    if (arguments.size() > 1 || (!separated && !arguments.isEmpty() && arguments.first().startsWith('-'))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("teldowin"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/teldowin.png")));
    int status = 0;
    try {
        std::atomic<teldo::TransferMode> transferMode{teldo::TransferMode::FileDownload};
        // 192 KiB, zero at start (imageData too, until the first ClearTable).
        const auto firmwareImage = std::make_unique<teldo::FirmwareImage>();
        const teldo::TransferModeReplies replies(transferMode);
        teldo::SerialLink serialLink(replies);
        teldo::PortErrorBox portErrorBox(serialLink);
        teldo::ErrorReporterScope reporter(serialLink, portErrorBox);
        // Destroyed in reverse: the dialog, the data-stream window, then the main window,
        // which stops a pending connection and closes the port before the box goes.
        teldo::MainWindow DLForm(serialLink, *firmwareImage, transferMode,
                                 teldo::filesFolder(teldo::programFolder()));
        teldo::SerialStreamWindow SerialForm(serialLink);
        teldo::HWInfoDialog HWInfoForm(DLForm, *firmwareImage, transferMode);
        DLForm.setHWInfoDialog(&HWInfoForm);
        portErrorBox.setParentWindow(&DLForm);
        if (!arguments.isEmpty()) DLForm.setStartupFile(arguments.first());
        DLForm.show();
        status = QApplication::exec();
        DLForm.setHWInfoDialog(nullptr);
    } catch (...) {
        teldo::showErrorBox(nullptr, exceptionText(std::current_exception()));
        return 0;
    }
    return status;
}
