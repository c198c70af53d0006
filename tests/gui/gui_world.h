// One teldowin world for a test: the three windows over their own link and image, a
// settings file and a history folder in a fresh temporary folder, and optionally
// hc908-sim on a pseudo-terminal as COM1. The windows' timers are stopped, so a test
// drives every tick itself; message boxes are recorded and answered at once.
#pragma once
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "download/transfer_replies.h"
#include "gui/hwinfo_dialog.h"
#include "gui/main_window.h"
#include "gui/port_error_box.h"
#include "gui/serial_window.h"
#include "gui/settings.h"
#include "tests/gui/settings_access.h"
#include "sim/sim.h"

namespace teldo::test {

constexpr int kSimBaud = 38400;  // the rate teldowin opens at by default: replies keep to it

struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QString firstButton;
    Qt::WindowModality modality = Qt::NonModal;
    int othersVisible = 0;  // message boxes on screen beside it when it came up
};

inline int visibleMessageBoxes() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) ++count;
    }
    return count;
}

// Every box the program shows passes here; by default it is answered with its first button.
class Boxes {
public:
    static std::vector<ShownBox>& shown() {
        static std::vector<ShownBox> boxes;
        return boxes;
    }
    static bool& answer() {
        static bool on = true;
        return on;
    }
    static void hook(QMessageBox& box) {
        ShownBox seen;
        seen.caption = box.windowTitle();
        seen.text = box.text();
        seen.icon = box.icon();
        seen.buttons = static_cast<int>(box.buttons().size());
        if (!box.buttons().isEmpty()) seen.firstButton = box.buttons().first()->text();
        seen.modality = box.windowModality();
        seen.othersVisible = visibleMessageBoxes() - 1;
        shown().push_back(seen);
        if (answer()) box.accept();
    }
    static void reset() {
        shown().clear();
        answer() = true;
        setBoxHook(&Boxes::hook);
    }
};

inline QString dataFile(const char* name) {
    return QStringLiteral(TELDO_TEST_DATA "/") + QLatin1String(name);
}

class GuiWorld {
public:
    explicit GuiWorld(bool withSimulator = true, sim::Options options = {}) {
        Boxes::reset();
        qputenv("TELDO_SETTINGS", (dir.path() + "/teldowin.ini").toLocal8Bit());
        if (withSimulator) {
            options.baud = kSimBaud;
            sim = std::make_unique<sim::Simulator>(options);
            std::string error;
            simReady = sim->openPseudoTerminal(error) && sim->start(error);
            simError = error;
            if (simReady) qputenv("TELDO_COM1", QByteArray::fromStdString(sim->linePath()));
        }
        ClearTable(*image);
        std::memset(image->infoFlags, 0, sizeof image->infoFlags);
        link.setErrorReporter(&box);
        form = std::make_unique<MainWindow>(link, *image, mode, folder());
        serial = std::make_unique<SerialStreamWindow>(link);
        hwInfo = std::make_unique<HWInfoDialog>(*form, *image, mode);
        form->setHWInfoDialog(hwInfo.get());
        box.setParentWindow(form.get());  // as the program centres its boxes
        timersWereRunning = form->Timer1()->isActive() && serial->Timer1()->isActive();
        form->Timer1()->stop();
        serial->Timer1()->stop();
    }
    ~GuiWorld() {
        if (form) form->setHWInfoDialog(nullptr);
        hwInfo.reset();
        serial.reset();
        form.reset();  // stops a pending connection
        link.setErrorReporter(nullptr);
        if (sim) sim->stop();
    }
    GuiWorld(const GuiWorld&) = delete;
    GuiWorld& operator=(const GuiWorld&) = delete;

    std::string folder() const { return (dir.path() + "/").toStdString(); }
    QString path(const char* name) const { return dir.path() + "/" + QLatin1String(name); }

    // Shows the main window and waits for its first activation (LoadDesktop).
    bool showAndActivate() {
        form->show();
        form->activateWindow();
        // A box shown by the activation takes the activation away again; the handler ran.
        return QTest::qWaitFor([this] { return form->dl().activatedOnce(); }, 5000);
    }

    void tick(int times = 1) {
        for (int i = 0; i < times; ++i) form->dl().Timer1Timer();
    }

    // The handshake timer's ticks until the simulated loader answers.
    bool awaitConnection() {
        for (int tick = 0; tick < 5; ++tick) {
            serial->form().Timer1Timer();
            if (QTest::qWaitFor([this] { return link.linkState() == LinkState::Connected; }, 1000))
                return true;
        }
        return false;
    }

    // Chooses `file` through the open dialog, as a user would.
    void chooseFile(const QString& file) {
        QFileDialog* dialog = form->OpenDialog1();
        QTimer::singleShot(0, dialog, [dialog, file] {
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept
        });
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });  // never hang
        form->dl().Label1Click();
    }

    // The next widget that Tab moves to.
    static QWidget* nextTabStop(QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && (!(next->focusPolicy() & Qt::TabFocus) || next->isHidden()))
            next = next->nextInFocusChain();
        return next;
    }

    QStringList lines() const { return form->messageLines(); }
    QString status() const { return form->Label2()->text(); }
    bool buttonShown() const { return !form->Button1()->isHidden(); }
    bool progressShown() const { return !form->ProgressBar1()->isHidden(); }
    QString buttonCaption() const { return form->Button1()->text(); }

    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> sim;
    bool simReady = false;
    std::string simError;
    std::atomic<TransferMode> mode{TransferMode::FileDownload};  // the program's own
    TransferModeReplies replies{mode};
    SerialLink link{replies};
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    PortErrorBox box{link};
    std::unique_ptr<MainWindow> form;
    std::unique_ptr<SerialStreamWindow> serial;
    std::unique_ptr<HWInfoDialog> hwInfo;
    bool timersWereRunning = false;
};

// The file label's caption (what a pick or a failed load leaves there), and the status.
inline void setFileCaption(MainWindow& form, const QString& caption) {
    form.dl().setFileCaption(caption.toStdString());
}
inline void setStatusCaption(MainWindow& form, const QString& caption) {
    form.dl().setStatusCaption(caption.toStdString());
}

// An activated window with the two-page file loaded by its first tick.
inline void loadTwoPages(GuiWorld& w) {
    QVERIFY2(w.simReady, w.simError.c_str());
    QVERIFY(w.showAndActivate());
    setFileCaption(*w.form, dataFile("two_pages.s19"));
    w.tick();
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
}

}  // namespace teldo::test
