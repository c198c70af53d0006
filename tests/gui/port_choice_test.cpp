// Which device a COM number means in the window: the selector's tool tips, the settings
// file's [Ports] mapping, TELDO_COM<n> above it, and a port another program holds.
#include <QFile>
#include <QHelpEvent>

#include <cstdlib>

#include "gui_world.h"
#include "tests/common/port_holder.h"

namespace teldo::test {

class PortChoiceTest : public QObject {
    Q_OBJECT
private slots:
    // The variable belongs to the whole process, so it is cleared before and after every test. A
    // value left behind would override the [Ports] mapping that the next test writes.
    void init() { unsetenv("TELDO_COM3"); }
    void cleanup() { unsetenv("TELDO_COM3"); }
    void toolTipShowsTheDeviceOfEachNumber();
    void portsMappingReachesTheTargetAndTheEnvironmentWins();
    void portHeldByAnotherProgramIsRefusedNamingIt();

private:
    // QVERIFY returns from this helper alone, so a failed open is recorded while the calling test
    // goes on. The text reaches the disk when file is destroyed at the closing brace, before the
    // caller can ask the window to read it.
    static void writeSettings(GuiWorld& w, const QByteArray& text) {
        QFile file(w.path("teldowin.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // sendEvent delivers the event before it returns, so the caller can read the tool tip straight
    // after, with no hover delay to wait for.
    static void askForToolTip(QWidget* widget) {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(widget, &help);
    }
};

void PortChoiceTest::toolTipShowsTheDeviceOfEachNumber() {
    GuiWorld w;
    QVERIFY2(w.simReady, w.simError.c_str());
    const QString sim = QString::fromStdString(w.sim->linePath());
    writeSettings(w, "[Ports]\nCOM3=/dev/teldo-no-adapter\n");
    QComboBox* selector = w.form->RadioGroup1();
    askForToolTip(selector);
    const QStringList lines = selector->toolTip().split(u'\n');
    // The line index is the COM number minus one: lines[0] is COM1 and lines[2] is COM3.
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines[0], "COM1 = " + sim);
    QCOMPARE(lines[2], QStringLiteral("COM3 = /dev/teldo-no-adapter (not found)"));
    QCOMPARE(selector->itemData(2, Qt::ToolTipRole).toString(), lines[2]);
    QCOMPARE(selector->itemText(2), QStringLiteral("Com3"));  // the items stay as designed

    // The settings file still maps COM3 to the missing device here. A second request must show the
    // new value, so a tool tip kept from the first one would fail.
    setenv("TELDO_COM3", w.sim->linePath().c_str(), 1);
    askForToolTip(selector);
    QCOMPARE(selector->itemData(2, Qt::ToolTipRole).toString(), "COM3 = " + sim);
}

void PortChoiceTest::portsMappingReachesTheTargetAndTheEnvironmentWins() {
    GuiWorld w;
    loadTwoPages(w);
    // A failed check inside loadTwoPages ends that helper but not this test, so the test has to
    // stop itself.
    if (QTest::currentTestFailed()) return;
    writeSettings(w, "[Ports]\nCOM3=" + QByteArray::fromStdString(w.sim->linePath()) + "\n");
    // Index 2 selects COM3, the number mapped just above.
    w.form->RadioGroup1()->setCurrentIndex(2);
    w.form->dl().Button1Click();
    QVERIFY(w.awaitConnection());
    w.tick();
    QVERIFY2(w.lines().contains(QStringLiteral("The download is successful.")),
             qPrintable(w.lines().join(u'\n')));
    QVERIFY(Boxes::shown().empty());

    for (int tick = 0; tick < 60; ++tick) w.tick();  // back to the start state
    // The file still maps COM3 to the simulator. An error naming the other device therefore proves
    // that the environment was used.
    setenv("TELDO_COM3", "/dev/teldo-no-adapter", 1);
    w.form->dl().Button1Click();
    QCOMPARE(Boxes::shown().size(), 1u);
    QCOMPARE(Boxes::shown()[0].caption, QStringLiteral("DO908 Vurivazevi error. Open serial port (CreateFile)"));
    QCOMPARE(Boxes::shown()[0].text, QStringLiteral("COM3 = /dev/teldo-no-adapter: No such file or directory"));
}

void PortChoiceTest::portHeldByAnotherProgramIsRefusedNamingIt() {
    GuiWorld w;
    loadTwoPages(w);
    if (QTest::currentTestFailed()) return;
    // The other process must hold the line before the button is pressed, hence the ok() check
    // first.
    PortHolderProcess terminal(w.sim->linePath());
    QVERIFY(terminal.ok());
    w.form->dl().Button1Click();
    QCOMPARE(Boxes::shown().size(), 1u);
    QCOMPARE(Boxes::shown()[0].caption, QStringLiteral("DO908 Vurivazevi error. Open serial port (CreateFile)"));
    QCOMPARE(Boxes::shown()[0].text,
             QStringLiteral("COM1 = %1: Device or resource busy (held by sleep, pid %2)")
                 .arg(QString::fromStdString(w.sim->linePath()))
                 .arg(terminal.pid()));
    QCOMPARE(w.lines().last(), QStringLiteral("Cannot open serial port!"));
    QVERIFY(!w.link.readerRunning());

    terminal.stop();  // once it is gone, the port is ours
    w.form->dl().Button1Click();
    QVERIFY(w.awaitConnection());
}

}  // namespace teldo::test

QTEST_MAIN(teldo::test::PortChoiceTest)
#include "port_choice_test.moc"
