// teldowin on a real X display with openbox (tests/x11/x11-run): frames, real fonts and a
// window manager, which the offscreen platform has none of.
#include <QCoreApplication>
#include <QFontInfo>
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
    void exitWithABoxOpenDoesNotHang();  // last: it tells the application to exit
};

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
