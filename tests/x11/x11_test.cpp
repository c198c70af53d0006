// teldowin on a real X display with openbox (tests/x11/x11-run): frames, real fonts and a
// window manager, which the offscreen platform has none of.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QPushButton>
#include <QStyle>
#include <thread>

#include "tests/gui/gui_world.h"

namespace teldo::test {

class X11Test : public QObject {
    Q_OBJECT
private slots:
    void startAndCloseKeepThePlacement();
    void everyCaptionFitsItsBox();
    void closingTheDialogBeforeTheResetWritesNothing();
    void aFileMovedAwayIsNotFlashed();
    void killedSimulatorEndsTheRunAtOnce();
    void escapeStopsARun();
    void keyboardStartMenuAndChangeFile();
    void droppedFileIsChosen();
    void messageListGrowsWithTheWindow();
    void openDialogLeavesNothingOnScreenAndReopensOnTheLastName();
    void exitWithABoxOpenDoesNotHang();  // last: it tells the application to exit

private:
    // The window up, framed by openbox, with `file` loaded by a tick.
    static void showWithFile(GuiWorld& w, const QString& file) {
        QVERIFY2(w.simReady, w.simError.c_str());
        QVERIFY(w.showAndActivate());
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        setFileCaption(*w.form, file);
        w.tick();
        QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    }
};

// Get, then the dialog's close box before the board is reset: nothing is written.
void X11Test::closingTheDialogBeforeTheResetWritesNothing() {
    GuiWorld w;
    showWithFile(w, dataFile("two_pages.s19"));
    if (QTest::currentTestFailed()) return;
    w.form->HWInfo1()->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(w.hwInfo.get()));
    QTest::mouseClick(w.hwInfo->GetBtn(), Qt::LeftButton);
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    QVERIFY(w.hwInfo->close());
    QTRY_VERIFY(w.hwInfo->isHidden());
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    w.serial->form().Timer1Timer();  // the handshake timer: nothing goes out
    w.tick(3);
    QCOMPARE(w.sim->stats().pagesProgrammed, 0);
    QCOMPARE(w.sim->stats().handshakes, 0);
}

// The file moved away between Start and the reset: the run ends before any page.
void X11Test::aFileMovedAwayIsNotFlashed() {
    GuiWorld w;
    const QString file = w.path("moved.s19");
    QVERIFY(QFile::copy(dataFile("two_pages.s19"), file));
    showWithFile(w, file);
    if (QTest::currentTestFailed()) return;
    QTest::mouseClick(w.form->Button1(), Qt::LeftButton);
    QVERIFY(QFile::remove(file));
    QVERIFY(w.awaitConnection());
    w.tick();
    QVERIFY2(w.lines().contains("File open error: " + file), qPrintable(w.lines().join(u'\n')));
    QVERIFY(w.lines().contains(QStringLiteral("The download does not successful!")));
    QCOMPARE(w.status(), QStringLiteral("Error!"));
    QCOMPARE(w.sim->stats().pagesProgrammed, 0);
    // Nothing is left to send: the end-of-run display stays (its press is the cancel
    // branch), and the Start after it opens no port.
    w.tick(kCoolDownTicks);
    w.form->dl().Button1Click();
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
    w.form->dl().Button1Click();
    QCOMPARE(w.lines().last(), QStringLiteral("There is no data!"));
    QVERIFY(!w.link.portHeld());
}

// The simulator killed in the middle of a run: the run ends with the lost port, not after
// three time-outs of 5 s.
void X11Test::killedSimulatorEndsTheRunAtOnce() {
    GuiWorld w;
    QFile big(w.path("big.s19"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    for (unsigned a = 0x2000; a < 0x6000; a += 16) {
        unsigned sum = 0x13 + (a >> 8) + (a & 0xFF);
        QByteArray line = QByteArray("S113") + QByteArray::number(a, 16).toUpper().rightJustified(4, '0');
        for (int i = 0; i < 16; ++i) line += "00";
        line += QByteArray::number(~sum & 0xFF, 16).toUpper().rightJustified(2, '0') + "\n";
        big.write(line);
    }
    big.write("S9030000FC\n");
    big.close();
    showWithFile(w, big.fileName());
    if (QTest::currentTestFailed()) return;
    w.form->dl().Button1Click();
    QVERIFY(w.awaitConnection());
    QElapsedTimer sinceKill;
    QTimer::singleShot(300, w.form.get(), [&w, &sinceKill] {
        sinceKill.start();
        w.sim.reset();  // the far end gone, as a killed simulator's
    });
    w.tick();  // the run
    qInfo("the run ended %lld ms after the simulator went", static_cast<long long>(sinceKill.elapsed()));
    QCOMPARE(w.form->dl().lastOutcome().result, RunResult::PortLost);
    QCOMPARE(w.form->dl().lastOutcome().failedCount, 1);
    const QStringList lines = w.lines();
    QVERIFY2(lines[lines.size() - 3].startsWith(QStringLiteral("Serial port lost at page address ")),
             qPrintable(lines.join(u'\n')));
    QCOMPARE(lines[lines.size() - 2], QStringLiteral("The download does not successful!"));
    QVERIFY(!w.link.portHeld());
}

// Esc in the window during a run stops it at the next attempt.
void X11Test::escapeStopsARun() {
    GuiWorld w;
    showWithFile(w, dataFile("two_pages.s19"));
    if (QTest::currentTestFailed()) return;
    w.form->dl().Button1Click();
    QVERIFY(w.awaitConnection());
    QTimer::singleShot(0, w.form.get(), [&w] { QTest::keyClick(w.form.get(), Qt::Key_Escape); });
    w.tick();
    QCOMPARE(w.form->dl().lastOutcome().result, RunResult::Interrupted);
    QVERIFY(w.lines().contains(QStringLiteral("The download does not successful!")));
    QCOMPARE(w.status(), QStringLiteral("Error!"));
    QVERIFY(!w.link.portHeld());
}

void X11Test::keyboardStartMenuAndChangeFile() {
    GuiWorld w;
    showWithFile(w, dataFile("two_pages.s19"));
    if (QTest::currentTestFailed()) return;
    MainWindow& f = *w.form;
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.Button1()->setFocus();
    QTest::keyClick(f.Button1(), Qt::Key_Return);  // Enter is a click
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    QTest::keyClick(f.Button1(), Qt::Key_Enter);
    QCOMPARE(w.link.linkState(), LinkState::Idle);

    QTest::keyClick(f.Button1(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(f.PopupMenu1()->isVisible());
    f.PopupMenu1()->hide();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), f.mapToGlobal(QPoint(0, 0)));
    QCoreApplication::sendEvent(&f, &menuKey);
    QTRY_VERIFY(f.PopupMenu1()->isVisible());
    f.PopupMenu1()->hide();

    bool opened = false;
    QTimer::singleShot(0, &f, [&f, &opened] {
        opened = f.OpenDialog1()->isVisible();
        f.OpenDialog1()->reject();
    });
    QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(opened);
}

void X11Test::droppedFileIsChosen() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dataFile("two_pages.s19"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.form.get(), &drop);
    QCOMPARE(w.form->Label1()->text(), dataFile("two_pages.s19"));
    QCOMPARE(ReadRegString("File", "-"), dataFile("two_pages.s19"));
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
}

void X11Test::messageListGrowsWithTheWindow() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    QTRY_COMPARE(f.size(), QSize(542, 209));
    QCOMPARE(f.ListBox1()->geometry(), QRect(7, 65, 520, 106));
    f.resize(700, 400);
    QTRY_COMPARE(f.ListBox1()->geometry(), QRect(7, 65, 678, 297));
    QCOMPARE(f.Button1()->geometry(), QRect(7, 26, 282, 21));  // the others keep their places
    QCOMPARE(f.RadioGroup1()->geometry(), QRect(296, 26, 65, 21));
}

// Every top-level window on screen that grabs the pointer (a completion list, a menu).
static QStringList popupsOnScreen() {
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() == Qt::Popup)
            shown << QString::fromLatin1(w->metaObject()->className());
    }
    return shown;
}

// A name typed into the open dialog brings up its completion list; a pick from it leaves no
// pop-up behind to eat the next click (a real one, through the X server), and the dialog
// opens again on the picked name, selected, so typing replaces it.
void X11Test::openDialogLeavesNothingOnScreenAndReopensOnTheLastName() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (scripts/setup installs it)");
    GuiWorld w;
    const QString picked = w.path("two_pages.s19");
    QVERIFY(QFile::copy(dataFile("two_pages.s19"), picked));
    QVERIFY(QFile::copy(dataFile("two_pages.s19"), w.path("two_copies.s19")));
    QVERIFY2(w.simReady, w.simError.c_str());
    QVERIFY(w.showAndActivate());
    w.form->dl().FileDropped(picked.toStdString());  // the dialog starts in that folder
    MainWindow& f = *w.form;

    QString failure;  // what went wrong inside the dialog's own loop
    QPointer<QFileDialog> dialog = f.OpenDialog1();
    QTimer::singleShot(0, dialog, [&dialog, &failure] {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr || !QTest::qWaitForWindowActive(dialog)) {
            failure = QStringLiteral("no active dialog with a name field");
            return dialog->reject();
        }
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("two_"));
        QListView* list = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* view = qobject_cast<QListView*>(top);
                if (view != nullptr && view->isVisible() && view->model()->rowCount() == 2) list = view;
            }
            return list != nullptr;
        }, 5000);
        if (list == nullptr) {
            failure = QStringLiteral("no completion list for \"two_\"");
            return dialog->reject();
        }
        // The list takes the keys while it is up; the highlighted entry fills the field.
        for (int i = 0; i < 3 && name->text() != QStringLiteral("two_pages.s19"); ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        if (name->text() != QStringLiteral("two_pages.s19")) failure = "completed to " + name->text();
        QTest::keyClick(name, Qt::Key_Return);  // the pick
    });
    QTimer::singleShot(20000, dialog, [&dialog] { dialog->reject(); });  // never hang
    f.dl().Label1Click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(f.Label1()->text(), picked);
    QTRY_VERIFY2(popupsOnScreen().isEmpty(), qPrintable(popupsOnScreen().join(u' ')));
    QTRY_VERIFY(dialog.isNull());  // nothing of it stays to watch the folder

    // The next click, from the X server at Start's middle, starts a connection.
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const QPoint start = f.Button1()->mapToGlobal(f.Button1()->rect().center());
    QProcess click;
    click.start(QStringLiteral("xdotool"), {"mousemove", QString::number(start.x()),
                                            QString::number(start.y()), "click", "1"});
    QTRY_COMPARE(click.state(), QProcess::NotRunning);
    QCOMPARE(click.exitCode(), 0);
    QTRY_COMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    QTest::keyClick(f.Button1(), Qt::Key_Escape);
    QCOMPARE(w.link.linkState(), LinkState::Idle);

    // Open again: the last name, selected; a typed name replaces it.
    QString shown;
    QString selected;
    QString typed;
    QTimer::singleShot(0, f.OpenDialog1(), [&f, &shown, &selected, &typed] {
        QFileDialog* again = f.OpenDialog1();
        auto* name = again->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name != nullptr && QTest::qWaitForWindowActive(again) &&
            QTest::qWaitFor([name] { return name->hasFocus(); }, 5000)) {
            shown = name->text();
            selected = name->selectedText();
            QTest::keyClicks(name, QStringLiteral("x"));
            typed = name->text();
        }
        again->reject();
    });
    f.dl().ChangeFile1Click();
    QCOMPARE(shown, QStringLiteral("two_pages.s19"));
    QCOMPARE(selected, shown);
    QCOMPARE(typed, QStringLiteral("x"));
}

void X11Test::startAndCloseKeepThePlacement() {
    GuiWorld w(false);
    WriteRegString("Top", "300");
    WriteRegString("Left", "200");
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // openbox has framed it: the frame reaches above the client area.
    QTRY_VERIFY(f.frameGeometry().top() < f.geometry().top());
    // The window manager answers each request in its own time; the restored place is
    // where the window settles.
    QTRY_COMPARE(f.geometry(), QRect(200, 300, 542, 209));
    QVERIFY(f.dl().FormCloseQuery());
    QCOMPARE(ReadRegString("Top", "-"), QStringLiteral("300"));
    QCOMPARE(ReadRegString("Left", "-"), QStringLiteral("200"));
    QCOMPARE(ReadRegString("Width", "-"), QStringLiteral("542"));
    QCOMPARE(ReadRegString("Height", "-"), QStringLiteral("209"));
}

void X11Test::everyCaptionFitsItsBox() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    const QString wanted = qEnvironmentVariable("TELDO_EXPECT_FONT");
    if (!wanted.isEmpty()) QCOMPARE(QFontInfo(f.Label2()->font()).family(), wanted);
    QStringList status{"Choose file!", "Press Reset!", "Error!", "Successful."};
    for (int page = 0; page < kPageCount; ++page)
        status << QString::asprintf("Download %04X", static_cast<unsigned>(page * kPageSize));
    struct Shown {
        QWidget* widget;
        QStringList captions;
        int margin;  // on each side, beside the text
    };
    const int buttonMargin = f.style()->pixelMetric(QStyle::PM_ButtonMargin);
    HWInfoDialog& d = *w.hwInfo;
    const Shown shown[] = {
        {f.Label3(), {"File:"}, 0},
        {f.Label2(), status, 0},
        {f.Button1(), {"Start", "Cancel"}, buttonMargin},
        {d.Label1(), {"ID"}, 0},
        {d.GetBtn(), {"Get"}, buttonMargin},
        {d.SetBtn(), {"Set"}, buttonMargin},
    };
    for (const Shown& s : shown) {
        const QFontMetrics metrics(s.widget->font());
        const int room = s.widget->contentsRect().width() - 2 * s.margin;
        for (const QString& caption : s.captions) {
            QVERIFY2(metrics.horizontalAdvance(caption) <= room,
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 px of %4 (%5 %6 pt)")
                                    .arg(s.widget->objectName(), caption)
                                    .arg(metrics.horizontalAdvance(caption))
                                    .arg(room)
                                    .arg(QFontInfo(s.widget->font()).family())
                                    .arg(s.widget->font().pointSizeF())));
        }
    }
}

void X11Test::exitWithABoxOpenDoesNotHang() {
    GuiWorld w;
    QVERIFY2(w.simReady, w.simError.c_str());
    QVERIFY(w.showAndActivate());
    QVERIFY(w.link.OpenPort(1, kFormat8N1, kSimBaud));
    w.link.StartReader();
    Boxes::answer() = false;
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        w.box.showPortError("DO908 Vurivazevi error. Read serial port (ReadText)", "Input/output error");
        returned = true;
    });
    QTRY_VERIFY(w.box.openBox() != nullptr);
    QMessageBox* readerBox = w.box.openBox();
    // The centred box is wide enough for its caption and lies over the main window.
    QTRY_VERIFY(readerBox->isVisible());
    QVERIFY(readerBox->width() >= readerBox->fontMetrics().horizontalAdvance(readerBox->windowTitle()));
    QVERIFY(w.form->frameGeometry().contains(readerBox->frameGeometry().center()));

    QCoreApplication::exit(0);  // Exit, as the pop-up menu's item does
    // A Start whose port does not open (no port selected) while the box is up: its box
    // comes behind the open one, and the handler returns.
    setFileCaption(*w.form, dataFile("two_pages.s19"));
    w.tick();
    w.form->setPortIndex(-1);
    w.form->dl().Button1Click();
    QCOMPARE(w.lines().last(), QStringLiteral("Cannot open serial port!"));
    Boxes::answer() = true;
    readerBox->accept();
    QTRY_VERIFY(returned.load());
    reader.join();
    QTRY_COMPARE(Boxes::shown().size(), 2u);
    QCOMPARE(Boxes::shown()[1].caption, QStringLiteral("DO908 Vurivazevi error. Open serial port (CreateFile)"));
}

}  // namespace teldo::test

QTEST_MAIN(teldo::test::X11Test)
#include "x11_test.moc"
