// Start, Cancel, Esc and a whole download through the main window, against hc908-sim.
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "gui_world.h"
#include "tests/common/pty_peer.h"

namespace teldo::test {

// Each slot builds its own GuiWorld, so windows, link, settings and recorded boxes start afresh.
// The windows' timers are stopped: w.tick() drives the main window and awaitConnection() the
// handshake. Start opens the port and waits for the target, the first main tick after the
// connection carries out the whole download before it returns, and a second press or Esc ends the
// wait.
class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void downloadAndEndOfRunDisplay();
    void startThenCancel();
    void startThenEscape();
    void noPortSelected();
    void leavingWithAPendingConnectionClosesThePort();
    void startDecidesByStateNotByTheButtonText();
    void staleFrameDoesNotLeaveOnTheNextConnection();
    void runHandlesEventsAndClosesAfterwards();
    void openDialogStartsWhereTheLastPickWas();

};

void ConnectionTest::downloadAndEndOfRunDisplay() {
    GuiWorld w;
    loadTwoPages(w);
    // A failed QVERIFY inside loadTwoPages returns only from that helper, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed()) return;
    const QString file = dataFile("two_pages.s19");
    MainWindow& f = *w.form;

    f.dl().Button1Click();
    QCOMPARE(w.buttonCaption(), QStringLiteral("Cancel"));
    QVERIFY(!f.RadioGroup1()->isEnabled());
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    QCOMPARE(w.lines(), QStringList({"File: " + file, "Connect..."}));
    // The target has not answered yet, so this tick only brings up the prompt.
    w.tick();
    QCOMPARE(w.status(), QStringLiteral("Press Reset!"));

    QVERIFY(w.awaitConnection());
    w.tick();  // the run, inside this tick
    const QStringList lines = w.lines();
    // Seven lines with known text and one with the time of the run, which can only be matched by
    // its pattern. A one-digit hour is padded with a blank, as in " 9:05:03".
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.mid(0, 7), QStringList({"File: " + file, "Connect...", "Connection right.",
                                           "Start address: 2000", "End address: 20FF",
                                           "Size: 256 Byte (1%)", "The download is successful."}));
    QVERIFY(QRegularExpression(R"(^\d{4}\.\d\d\.\d\d\. [ 12]\d:\d\d:\d\d$)").match(lines[7]).hasMatch());
    QCOMPARE(w.status(), QStringLiteral("Successful."));
    // 0x2000 to 0x20FF is 256 bytes, two pages of 128, and the bar counts up to 2.
    QCOMPARE(f.ProgressBar1()->maximum(), 2);
    QCOMPARE(f.ProgressBar1()->value(), 2);
    QCOMPARE(w.link.linkState(), LinkState::Idle);
    QVERIFY(!w.link.portHeld());
    QVERIFY(f.RadioGroup1()->isEnabled());

    // Compares what the simulator now holds with the loaded image, byte by byte, so that success
    // does not rest on the messages alone.
    const std::vector<std::uint8_t> flash = w.sim->flash();
    for (int a = 0x2000; a < 0x2100; ++a) QCOMPARE(flash[a], w.image->imageData[a]);
    QFile history(w.path("TELDO.his"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QByteArray record = history.readAll();
    // The record brings its own line break in front and ends without one, so records written one
    // after another fall on separate lines.
    QVERIFY(record.startsWith("\r\n" + file.toLocal8Bit() + " (2000-20FF): "));
    QVERIFY(record.endsWith("   Successful."));

    // The end-of-run display stays for 59 ticks, the 60th brings the start state back.
    for (int tick = 1; tick <= 59; ++tick) {
        w.tick();
        QVERIFY2(!w.buttonShown() && w.progressShown(), qPrintable(QString::number(tick)));
        QCOMPARE(w.buttonCaption(), QString());
        QCOMPARE(w.status(), QStringLiteral("Successful."));
        QCOMPARE(f.ProgressBar1()->value(), 2);
    }
    // The counter has already run out at tick 59 while the display still stands; restoring the
    // start state takes one more tick.
    QCOMPARE(f.dl().coolDownTicks(), 0);
    w.tick();
    QVERIFY(w.buttonShown());
    QVERIFY(!w.progressShown());
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QCOMPARE(f.ProgressBar1()->value(), 0);
    QCOMPARE(w.status(), QString());
    QVERIFY(Boxes::shown().empty());
}

void ConnectionTest::startThenCancel() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    MainWindow& f = *w.form;
    f.dl().Button1Click();
    QVERIFY(w.link.readerRunning());
    QTest::mouseClick(f.Button1(), Qt::LeftButton);  // Cancel
    QCOMPARE(w.lines(), QStringList({"File: " + dataFile("two_pages.s19"), "Connect...",
                                     "Connection is broken"}));
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QVERIFY(f.RadioGroup1()->isEnabled());
    QCOMPARE(w.link.linkState(), LinkState::Idle);
    QVERIFY(!w.link.portHeld());
    QVERIFY(!w.link.readerRunning());
    w.tick();
    QCOMPARE(w.status(), QString());
    // No handshake tick was given between Start and Cancel, so the simulator must not have seen a
    // single request.
    QCOMPARE(w.sim->stats().requests, 0);
}

void ConnectionTest::startThenEscape() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    MainWindow& f = *w.form;

    // Esc does nothing while idle.
    f.Button1()->setFocus();
    QTest::keyClick(f.Button1(), Qt::Key_Escape);
    QVERIFY(w.lines().isEmpty());

    f.dl().Button1Click();
    QTest::keyClick(f.Button1(), Qt::Key_A);  // another key: nothing
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    QTest::keyClick(f.Button1(), Qt::Key_Escape);
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QVERIFY(!w.link.portHeld());
    QVERIFY(f.RadioGroup1()->isEnabled());

    // A following Start connects as the first one would have.
    f.dl().Button1Click();
    // The whole list is compared: a Start that opens the port also clears the lines of the attempt
    // before, here "Connection is broken".
    QCOMPARE(w.lines(), QStringList({"File: " + dataFile("two_pages.s19"), "Connect..."}));
    QVERIFY(w.awaitConnection());
    w.tick();
    QCOMPARE(w.status(), QStringLiteral("Successful."));
    // Esc after the run (not awaiting the target) is ignored.
    const int lineCount = static_cast<int>(w.lines().size());
    QTest::keyClick(f.Button1(), Qt::Key_Escape);
    QCOMPARE(w.lines().size(), lineCount);
}

void ConnectionTest::noPortSelected() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    MainWindow& f = *w.form;
    f.addLine("earlier line");
    f.RadioGroup1()->setCurrentIndex(-1);
    f.dl().Button1Click();
    QCOMPARE(Boxes::shown().size(), 1u);
    // A reference into the recorded list, good only until another box is recorded, as push_back
    // may move the elements.
    const ShownBox& box = Boxes::shown()[0];
    QCOMPARE(box.caption, QStringLiteral("DO908 Vurivazevi error. Open serial port (CreateFile)"));
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    // Unlike a Start that opens the port, a failed one keeps the earlier lines and adds its own
    // below them.
    QCOMPARE(w.lines(), QStringList({"earlier line", "Cannot open serial port!"}));
    QCOMPARE(w.status(), QStringLiteral("Error!"));
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QCOMPARE(w.link.linkState(), LinkState::Idle);
    QVERIFY(!w.link.readerRunning());
    QVERIFY(f.RadioGroup1()->isEnabled());
    w.tick();  // a page is marked: the status is blanked, the line stays
    QCOMPARE(w.status(), QString());
    QCOMPARE(w.lines().last(), QStringLiteral("Cannot open serial port!"));
}

void ConnectionTest::leavingWithAPendingConnectionClosesThePort() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    w.form->dl().Button1Click();
    QVERIFY(w.link.readerRunning());
    QVERIFY(w.link.portHeld());
    // The same order as in the world's destructor: hwInfo was built on the form and has to go
    // before it. Destroying the form must then stop the reader and close the port. The link
    // belongs to the world and outlives the windows, so it can still be asked afterwards.
    w.hwInfo.reset();
    w.serial.reset();
    w.form.reset();
    QVERIFY(!w.link.readerRunning());
    QVERIFY(!w.link.portHeld());
    QCOMPARE(w.link.linkState(), LinkState::Idle);
}

void ConnectionTest::startDecidesByStateNotByTheButtonText() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    MainWindow& f = *w.form;
    f.Button1()->setText(QStringLiteral("&Start"));  // a desktop's accelerator mark
    f.dl().Button1Click();
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    f.Button1()->setText(QStringLiteral("&Cancel"));
    // The same call as the Start above; it cancels because the link is awaiting the target,
    // although the caption is not exactly "Cancel".
    f.dl().Button1Click();
    QCOMPARE(w.link.linkState(), LinkState::Idle);
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
}

void ConnectionTest::staleFrameDoesNotLeaveOnTheNextConnection() {
    // Without the simulator the test holds the other end of the line itself and can read whatever
    // is sent. loadTwoPages insists on a running simulator, so its steps are done by hand below.
    GuiWorld w(false);
    PtyPeer peer;
    QVERIFY(peer.ok());
    peer.mapTo(1);
    QVERIFY(w.showAndActivate());
    setFileCaption(*w.form, dataFile("two_pages.s19"));
    w.tick();
    // A frame left pending (no reader took it), as after a failed run.
    buildBlockRead(w.link.txFrame(), kInfoBlockLow);
    w.link.postFrame(kBlockReadLength);
    w.form->dl().Button1Click();
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    QCOMPARE(peer.drain(300).size(), 0u);  // the handshake timer is stopped: nothing may go out
    // Ends the connection while the other end still exists: peer was declared after w and is
    // destroyed before it.
    w.form->dl().Button1Click();
}

void ConnectionTest::runHandlesEventsAndClosesAfterwards() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    MainWindow& f = *w.form;
    f.dl().Button1Click();
    QVERIFY(w.awaitConnection());
    // During the run: a timer fires, the window repaints, and a close request stops the run
    // and is carried out after it.
    bool timerDuringRun = false;
    bool paintedDuringRun = false;
    // Starts as true, so that the check below fails if the timer never fires.
    bool closedDuringRun = true;
    struct PaintSpy : QObject {
        bool* painted;
        const MainWindow* form;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && form->dl().runInProgress()) *painted = true;
            // False passes the event on, so the label is still painted.
            return false;
        }
    } spy;
    spy.painted = &paintedDuringRun;
    spy.form = &f;
    f.Label2()->installEventFilter(&spy);
    // Queued only after awaitConnection, which handles events itself and would have fired the
    // timer before the run. Now the first chance is the event handling inside w.tick().
    QTimer::singleShot(0, &f, [&] {
        timerDuringRun = f.dl().runInProgress();
        // update() only posts a paint request, so the run has to handle events for the spy to see
        // it.
        f.Label2()->update();  // a repaint asked for, as an expose does
        f.close();
        closedDuringRun = !f.isVisible();
    });
    w.tick();  // the run
    f.Label2()->removeEventFilter(&spy);
    QVERIFY(timerDuringRun);
    QVERIFY(paintedDuringRun);
    QVERIFY(!closedDuringRun);
    // The close request stopped the run at its next attempt.
    QCOMPARE(w.status(), QStringLiteral("Error!"));
    QCOMPARE(w.form->dl().lastOutcome().result, RunResult::Interrupted);
    // Keeps handling events while it waits, since the window need not be hidden yet when the tick
    // returns.
    QTRY_VERIFY(!f.isVisible());  // carried out once the run was over
}

void ConnectionTest::openDialogStartsWhereTheLastPickWas() {
    GuiWorld w(false);
    // Comes after the constructor, which points the settings to the temporary folder, and before
    // the first activation, which loads the desktop.
    WriteRegString("DialogDir", w.dir.path() + "/");  // the folder of the start-up
    QVERIFY(w.showAndActivate());
    QDir(w.dir.path()).mkdir(QStringLiteral("fw"));
    const QString picked = w.path("fw/app.s19");
    // An empty file will do: only the folder it is picked from matters here.
    QFile(picked).open(QIODevice::WriteOnly);
    w.chooseFile(picked);
    QString openedIn;
    QFileDialog* dialog = w.form->OpenDialog1();
    // Queued before the click, because Label1Click does not return until the dialog is closed. The
    // folder is read while the dialog is open, and the reject then lets the call end without a new
    // pick, so openedIn is set by the time it is compared.
    QTimer::singleShot(0, dialog, [dialog, &openedIn] {
        openedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    w.form->dl().Label1Click();
    QCOMPARE(openedIn, w.path("fw"));
}

}  // namespace teldo::test

// Supplies main() with the application object that the windows need, and runs the private slots in
// the order of their declaration.
QTEST_MAIN(teldo::test::ConnectionTest)
#include "connection_test.moc"
