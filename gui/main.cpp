// teldowin: the main window, the hidden data-stream window and the HW info dialog over
// the program's link, firmware image and TransferMode, then the message loop.
#include <atomic>
#include <exception>
#include <memory>

#include <QApplication>
#include <QIcon>

#include "download/transfer_replies.h"
#include "gui/dlform.h"
#include "gui/file_locations.h"
#include "gui/hwinfoform.h"
#include "gui/port_error_box.h"
#include "gui/serialform.h"

namespace {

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

// Keeps the link's reporter only as long as the box exists.
class ReporterGuard {
public:
    ReporterGuard(teldo::SerialLink& link, teldo::PortErrorReporter& reporter) : link_(link) {
        link_.setErrorReporter(&reporter);
    }
    ~ReporterGuard() { link_.setErrorReporter(nullptr); }
    ReporterGuard(const ReporterGuard&) = delete;
    ReporterGuard& operator=(const ReporterGuard&) = delete;
private:
    teldo::SerialLink& link_;
};

}  // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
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
        ReporterGuard reporter(serialLink, portErrorBox);
        // Destroyed in reverse: the dialog, the data-stream window, then the main window,
        // which stops a pending connection and closes the port before the box goes.
        teldo::TDLForm DLForm(serialLink, *firmwareImage, transferMode, teldo::programFolder());
        teldo::TSerialForm SerialForm(serialLink);
        teldo::THWInfoForm HWInfoForm(DLForm, *firmwareImage, transferMode);
        DLForm.setHWInfoForm(&HWInfoForm);
        DLForm.show();
        status = QApplication::exec();
        DLForm.setHWInfoForm(nullptr);
    } catch (...) {
        teldo::showErrorBox(nullptr, exceptionText(std::current_exception()));
        return 0;
    }
    return status;
}
