// The port error box for calls from another thread: shown by the GUI thread without
// blocking it, the caller held until the box is dismissed, one box at a time, and no
// caller held once its reader was stopped.
#include <atomic>
#include <thread>

#include <QApplication>

#include "gui_world.h"

namespace teldo::test {

namespace {

// A thread that reports a port error the way the receive thread does.
class Caller {
public:
    Caller(PortErrorBox& box, const char* caption)
        : thread_([this, &box, caption] {
              box.showPortError(caption, "Input/output error");
              returned_.store(true);
          }) {}
    ~Caller() { thread_.join(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    bool returned() const { return returned_.load(); }
private:
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

}  // namespace

class PortErrorBoxTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Boxes::reset(); }
    void callerWaitsUntilDismissedWhileWindowsLive();
    void stoppedReaderStopsTheWait();
    void oneBoxAtATime();
    void guiThreadBoxWaitsForTheOpenOne();
    void runGoesOnWhileTheReaderBoxIsOpen();

private:
    // A reader that runs, so the box waits for the user rather than giving up.
    static void startReader(GuiWorld& w) {
        QVERIFY2(w.simReady, w.simError.c_str());
        QVERIFY(w.link.OpenPort(1, kFormat8N1, 38400));
        w.link.StartReader();
        QVERIFY(w.link.readerRunning());
    }
};

void PortErrorBoxTest::callerWaitsUntilDismissedWhileWindowsLive() {
    GuiWorld w;
    startReader(w);
    if (QTest::currentTestFailed()) return;
    Boxes::answer() = false;
    Caller caller(w.box, "DO908 Vurivazevi error. Read serial port (ReadText)");
    QTRY_VERIFY(w.box.openBox() != nullptr);
    QMessageBox* box = w.box.openBox();
    QCOMPARE(box->windowTitle(), QStringLiteral("DO908 Vurivazevi error. Read serial port (ReadText)"));
    QCOMPARE(box->text(), QStringLiteral("Input/output error"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->windowModality(), Qt::NonModal);

    // The main window goes on while the caller waits.
    setFileCaption(*w.form, dataFile("two_pages.s19"));
    w.form->Timer1()->start();
    QTRY_VERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    w.form->Timer1()->stop();
    QVERIFY(!caller.returned());

    box->accept();
    QTRY_VERIFY(caller.returned());
    QTRY_VERIFY(w.box.openBox() == nullptr);
}

void PortErrorBoxTest::stoppedReaderStopsTheWait() {
    GuiWorld w;
    startReader(w);
    if (QTest::currentTestFailed()) return;
    Boxes::answer() = false;
    Caller caller(w.box, "DO908 Vurivazevi error. Read serial port (ReadText)");
    QTRY_VERIFY(w.box.openBox() != nullptr);
    w.link.StopReader();
    QTRY_VERIFY(caller.returned());
    QVERIFY(w.box.openBox() != nullptr);  // the user still gets to read it
    w.box.openBox()->accept();
}

void PortErrorBoxTest::oneBoxAtATime() {
    GuiWorld w;
    startReader(w);
    if (QTest::currentTestFailed()) return;
    Boxes::answer() = false;
    Caller first(w.box, "first");
    QTRY_VERIFY(w.box.openBox() != nullptr);
    Caller second(w.box, "second");
    QTest::qWait(100);  // lets the second caller arrive while the first box is up
    const QString shownFirst = w.box.openBox()->windowTitle();
    w.box.openBox()->accept();
    QTRY_VERIFY(w.box.openBox() != nullptr && w.box.openBox()->windowTitle() != shownFirst);
    w.box.openBox()->accept();
    QTRY_VERIFY(first.returned() && second.returned());
    QCOMPARE(Boxes::shown().size(), 2u);
    QCOMPARE(Boxes::shown()[0].othersVisible, 0);
    QCOMPARE(Boxes::shown()[1].othersVisible, 0);
}

void PortErrorBoxTest::guiThreadBoxWaitsForTheOpenOne() {
    GuiWorld w;
    startReader(w);
    if (QTest::currentTestFailed()) return;
    Boxes::answer() = false;
    Caller caller(w.box, "from the reader");
    QTRY_VERIFY(w.box.openBox() != nullptr);
    QMessageBox* readerBox = w.box.openBox();
    // Queued behind the open box: the GUI thread goes on at once, in no loop of its own
    // (one that would spin once the application is told to exit).
    w.box.showPortError("from the GUI thread", "No such file or directory");
    QCOMPARE(Boxes::shown().size(), 1u);
    Boxes::answer() = true;
    readerBox->accept();
    QTRY_COMPARE(Boxes::shown().size(), 2u);
    QCOMPARE(Boxes::shown()[1].caption, QStringLiteral("from the GUI thread"));
    QCOMPARE(Boxes::shown()[1].modality, Qt::ApplicationModal);
    QCOMPARE(Boxes::shown()[1].othersVisible, 0);
    QTRY_VERIFY(caller.returned());
}

void PortErrorBoxTest::runGoesOnWhileTheReaderBoxIsOpen() {
    GuiWorld w;
    startReader(w);
    if (QTest::currentTestFailed()) return;
    w.link.setLinkState(LinkState::Connected);  // as it is for the whole download run
    Boxes::answer() = false;
    Caller caller(w.box, "from the reader");
    // The box comes at once and the reader is not held: it goes on reading.
    QTRY_VERIFY(w.box.openBox() != nullptr);
    QTRY_VERIFY(caller.returned());
    w.box.openBox()->accept();
    QTRY_VERIFY(w.box.openBox() == nullptr);
}

}  // namespace teldo::test

QTEST_MAIN(teldo::test::PortErrorBoxTest)
#include "port_error_box_test.moc"
