// teldowin restoring hostile settings: numbers at and past the 32-bit limits, texts that are
// no numbers, file names that are no files. The window comes up (or stops its restore with
// the conversion error box), stays usable, and Start and close still work. And teldowin
// whose device vanishes in the middle of a download: the run ends with its failure, the
// port is let go and the window is ready for the next Start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QScreen>
#include <QTest>

#include "image/srec_write.h"
#include "tests/common/pty_name_reservation.h"
#include "tests/gui/gui_world.h"

namespace teldo::test {

namespace {

void store(const char* name, const QString& value) { WriteRegString(QLatin1String(name), value); }

}  // namespace

class TeldowinReliabilityTest : public QObject {
    Q_OBJECT
private slots:
    void hostileValuesLeaveAUsableWindow_data() {
        QTest::addColumn<QString>("com");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("size");   // Top, Left, Height and Width
        // The box of the first value that does not read ("KEY: TEXT; DEFAULT"), or empty.
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("comIndex");   // -1: no port selected
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("startStep");  // the open step that Start fails at; empty: it opens
        const QString device = QStringLiteral("CreateFile");
        QTest::newRow("32-bit extremes") << "-2147483648" << "2147483647" << "-2147483648" << ""
                                         << -1 << 38400 << device;
        // A value that does not read takes its default; the others still load.
        QTest::newRow("past 32 bits") << "4294967297" << "9600" << "0" << "COM:4294967297:1" << 0
                                      << 9600 << "";
        QTest::newRow("text") << "1" << "fast" << "0" << "Baud:fast:38400" << 0 << 38400 << "";
        QTest::newRow("hex") << "0x3" << "9600" << "10" << "COM:0x3:1" << 0 << 9600 << "";
        QTest::newRow("port 17, rate 0") << "17" << "0" << "1" << "" << -1 << 38400 << device;
        QTest::newRow("port 16") << "16" << "76800" << "300" << "" << 15 << 76800 << device;
        QTest::newRow("negative window") << "2" << "57600" << "-1000000" << "" << 1 << 57600 << device;
    }
    void hostileValuesLeaveAUsableWindow() {
        QFETCH(QString, com);
        QFETCH(QString, baud);
        QFETCH(QString, size);
        QFETCH(QString, error);
        QFETCH(int, comIndex);
        QFETCH(int, baudRate);
        QFETCH(QString, startStep);
        GuiWorld world;  // COM1 is a simulated target; COM2 and COM16 are no device
        QVERIFY2(world.simReady, world.simError.c_str());
        store("COM", com);
        store("Baud", baud);
        for (const char* name : {"Top", "Left", "Height", "Width"}) store(name, size);
        store("File", world.dir.path());  // a folder, not a file
        store("DialogDir", QString(5000, QLatin1Char('d')));
        store("PrevRead", QStringLiteral("\xff\xfe"));
        QVERIFY(world.showAndActivate());

        if (error.isEmpty()) {
            QVERIFY(Boxes::shown().empty());
        } else {
            const QStringList part = error.split(u':');
            QCOMPARE(Boxes::shown().size(), std::size_t{1});
            QCOMPARE(Boxes::shown()[0].text,
                     QStringLiteral("The setting \"%1\" in %2: '%3' is not a valid integer value; %4 "
                                    "is used instead.")
                         .arg(part[0], settingsFilePath(), part[1], part[2]));
        }
        QCOMPARE(world.form->Label1()->text(), QString());
        QCOMPARE(world.form->RadioGroup1()->currentIndex(), comIndex);
        QCOMPARE(world.form->dl().baudRate(), baudRate);
        QVERIFY(world.form->isVisible());

        // Start on the restored port and rate, with a file: no device fails the open cleanly.
        qputenv("TELDO_COM2", QByteArray("/nonexistent/tty"));
        qputenv("TELDO_COM16", QByteArray("/nonexistent/tty"));
        Boxes::reset();
        setFileCaption(*world.form, QStringLiteral(TELDO_TEST_DATA "/two_pages.s19"));
        world.tick(3);
        world.form->dl().Button1Click();
        if (startStep.isEmpty()) {
            QCOMPARE(world.link.linkState(), LinkState::AwaitingTarget);
            world.form->dl().Button1Click();
        } else {
            QVERIFY(world.lines().contains(QStringLiteral("Cannot open serial port!")));
            QCOMPARE(world.status(), QStringLiteral("Error!"));
            QVERIFY(!Boxes::shown().empty());
            QCOMPARE(Boxes::shown().back().caption,
                     QStringLiteral("DO908 Vurivazevi error. Open serial port (%1)").arg(startStep));
        }

        // The close saves plain numbers again, whatever was read.
        QVERIFY(world.form->close());
        for (const char* name : {"COM", "Baud", "Top", "Left", "Height", "Width"}) {
            QVERIFY2(ReadRegInt(QLatin1String(name), -12345).ok(), name);
        }
        QCOMPARE(ReadRegInt(QStringLiteral("COM"), -1).value(), comIndex + 1);
    }

    // A named pipe as the restored file is no regular file: dropped at once, without waiting
    // for a writer, and the window comes up usable.
    void restoredPipeAsTheFileIsDroppedWithoutWaiting() {
        GuiWorld world(false);
        const QString pipe = world.path("pipe.s19");
        QCOMPARE(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        store("File", pipe);
        QVERIFY(world.showAndActivate());
        QCOMPARE(world.form->Label1()->text(), QString());
        QVERIFY(world.form->isVisible());
        QVERIFY(world.form->close());
    }

    // A stored size far beyond any screen must not become a window of that size: its
    // backing store alone would be petabytes (Windows keeps a window within its maximum
    // tracking size, about the screen).
    void storedSizeLargerThanTheScreenStaysOnIt() {
        GuiWorld world(false);
        for (const char* name : {"Height", "Width"}) store(name, QStringLiteral("1000000000"));
        QVERIFY(world.showAndActivate());
        const QRect screen = world.form->screen()->virtualGeometry();
        QVERIFY2(world.form->width() <= screen.width(), qPrintable(QString::number(world.form->width())));
        QVERIFY2(world.form->height() <= screen.height(), qPrintable(QString::number(world.form->height())));
        QVERIFY(!world.form->grab().isNull());
    }

    void deviceVanishingMidDownloadEndsTheRunAndReleasesThePort() {
        sim::Options options;
        sim::Fault vanish;
        vanish.address = 0x2080;
        vanish.attempt = 1;
        vanish.kind = sim::FaultKind::Vanish;
        options.faults.push_back(vanish);
        GuiWorld world(true, options);
        QVERIFY2(world.simReady, world.simError.c_str());
        const NameReservation reservation(world.sim->linePath());
        QVERIFY(reservation.held());
        std::string records;
        for (unsigned a = 0x2000; a < 0x2200; a += 16) records += s1Record(a, std::vector<std::uint8_t>(16, 0)) + "\n";
        QFile file(world.path("four.s19"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((records + "S9030000FC\n").c_str());
        file.close();
        store("File", file.fileName());
        QVERIFY(world.showAndActivate());
        world.tick();  // loads the file
        world.form->dl().Button1Click();
        QVERIFY(world.awaitConnection());
        world.tick();  // the run, to its end

        // Which failure the last attempt shows depends on whether the receive thread still
        // waits in its read error box (Busy) or not (time-out); the run ends failed either way.
        QVERIFY2(world.lines().contains(QStringLiteral("The download does not successful!")),
                 qPrintable(world.lines().join(QLatin1Char('\n'))));
        QCOMPARE(world.status(), QStringLiteral("Error!"));
        QVERIFY(!world.link.portHeld());
        QVERIFY(!world.link.readerRunning());
        QCOMPARE(world.link.linkState(), LinkState::Idle);
        QVERIFY(QTest::qWaitFor([] {
            for (const ShownBox& b : Boxes::shown())
                if (b.caption == QLatin1String("DO908 Vurivazevi error. Read serial port (ReadText)")) return true;
            return false;
        }, 5000));

        // The device is gone: the next Start says so and holds nothing.
        QVERIFY(!QFile::exists(QString::fromStdString(world.sim->linePath())));
        world.tick(kCoolDownTicksForTest);
        QCOMPARE(world.buttonCaption(), QStringLiteral("Start"));
        world.form->dl().Button1Click();
        QVERIFY(world.lines().contains(QStringLiteral("Cannot open serial port!")));
        QVERIFY(!world.link.readerRunning());
    }

private:
    static constexpr int kCoolDownTicksForTest = 60;  // the end-of-run display lasts 59 ticks
};

}  // namespace teldo::test

QTEST_MAIN(teldo::test::TeldowinReliabilityTest)
#include "teldowin_test.moc"
