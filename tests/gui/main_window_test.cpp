// The main window without a target: its design, the first activation, file choice, the
// pop-up menu and what closing and Exit store.
#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>

#include "gui_world.h"

namespace teldo::test {

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void designBeforeActivation();
    void firstActivationWithoutSettings();
    void firstActivationWithStoredValues();
    void nonNumericStoredIntegerStopsTheActivation();
    void baudItemsCheckOneItem();
    void fileChoiceStoresAndLoads();
    void allFilesShowsNamesWithoutADot();
    void commandLineFileIsChosenAfterTheSettings();
    void longPathIsElidedInTheMiddle();
    void fileRejectedByTheMemoryMap();
    void fileThatDoesNotLoadWholeIsRefused();
    void captionsAreWhatTheLabelsShow();
    void rightClickOpensMenuOnFreeAreaOnly();
    void closingStoresSettingsAndMessages();
    void desktopFileThatCannotBeWrittenIsReportedAndTheWindowCloses();
    void closingWithHwInfoOpenStoresTheFile();
    void exitStoresNothing();
    void closingTheMainWindowEndsTheProgram();
};

void MainWindowTest::designBeforeActivation() {
    GuiWorld w(false);
    MainWindow& f = *w.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Zelvic DO908 Vurivazevi  V2.20"));
    QVERIFY(w.timersWereRunning);
    QCOMPARE(f.Timer1()->interval(), 50);
    QCOMPARE(w.serial->Timer1()->interval(), 1000);
    QCOMPARE(w.serial->windowTitle(), QStringLiteral("Serial Data Stream"));
    QVERIFY(w.serial->EchoMemo()->isReadOnly());
    QVERIFY(w.serial->isHidden());
    w.serial->show();
    w.serial->close();  // closing only hides it
    QVERIFY(w.serial->isHidden());
    QVERIFY(!w.serial->testAttribute(Qt::WA_DeleteOnClose));

    // Until the first activation both the button and the full progress bar are there.
    QVERIFY(w.buttonShown());
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QVERIFY(w.progressShown());
    QCOMPARE(f.ProgressBar1()->value(), 100);
    QCOMPARE(f.Label1()->text(), QString());
    QCOMPARE(f.Label2()->text(), QString());
    QCOMPARE(f.Label3()->text(), QStringLiteral("File:"));
    QVERIFY(w.lines().isEmpty());
    QCOMPARE(f.dl().baudRate(), 0);
    QCOMPARE(w.mode.load(), TransferMode::FileDownload);

    QCOMPARE(f.RadioGroup1()->count(), 16);
    QCOMPARE(f.RadioGroup1()->itemText(0), QStringLiteral("Com1"));
    QCOMPARE(f.RadioGroup1()->itemText(15), QStringLiteral("Com16"));
    for (QWidget* bold : {static_cast<QWidget*>(f.Label1()), static_cast<QWidget*>(f.Label2()),
                          static_cast<QWidget*>(f.Label3()), static_cast<QWidget*>(f.Button1())}) {
        QVERIFY(bold->font().bold());
        QCOMPARE(bold->font().pointSize(), 8);
    }
    // Each control under its own name, in its design place.
    struct Placed {
        const char* name;
        QWidget* widget;
        QRect place;
    };
    const Placed placed[] = {
        {"Label3", f.Label3(), {7, 7, 25, 13}},
        {"Label1", f.Label1(), {33, 7, 234, 13}},
        {"Label2", f.Label2(), {273, 7, 92, 13}},
        {"Button1", f.Button1(), {7, 26, 282, 21}},
        {"ProgressBar1", f.ProgressBar1(), {7, 33, 282, 13}},
        {"RadioGroup1", f.RadioGroup1(), {296, 26, 65, 21}},
        {"ListBox1", f.ListBox1(), {7, 65, 354, 72}},
    };
    for (const Placed& p : placed) {
        QCOMPARE(f.findChild<QWidget*>(QLatin1String(p.name)), p.widget);
        QCOMPARE(p.widget->geometry(), p.place);
    }
    QCOMPARE(f.objectName(), QStringLiteral("DLForm"));
    struct Named {
        const char* name;
        QObject* object;
    };
    const Named named[] = {{"OpenDialog1", f.OpenDialog1()}, {"Timer1", f.Timer1()},
                           {"PopupMenu1", f.PopupMenu1()},   {"HWInfo1", f.HWInfo1()},
                           {"Baud1", f.Baud1()},             {"N768001", f.N768001()},
                           {"N576001", f.N576001()},         {"N384001", f.N384001()},
                           {"N192001", f.N192001()},         {"N96001", f.N96001()},
                           {"ChangeFile1", f.ChangeFile1()}, {"Exit1", f.Exit1()}};
    for (const Named& n : named) QCOMPARE(f.findChild<QObject*>(QLatin1String(n.name)), n.object);
    QCOMPARE(w.serial->objectName(), QStringLiteral("SerialForm"));
    QCOMPARE(w.serial->findChild<QObject*>("EchoMemo"), static_cast<QObject*>(w.serial->EchoMemo()));
    QCOMPARE(w.serial->findChild<QObject*>("Timer1"), static_cast<QObject*>(w.serial->Timer1()));
    QCOMPARE(f.Label1()->geometry(), QRect(33, 7, 234, 13));
    QCOMPARE(f.Button1()->geometry(), QRect(7, 26, 282, 21));
    QCOMPARE(f.ProgressBar1()->geometry(), QRect(7, 33, 282, 13));
    QCOMPARE(f.ListBox1()->geometry(), QRect(7, 65, 354, 72));
    QVERIFY(f.ListBox1()->isReadOnly());

    // Tab order: the button, the message list, the port selector; the bar is no stop.
    QCOMPARE(f.ProgressBar1()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(GuiWorld::nextTabStop(f.Button1()), static_cast<QWidget*>(f.ListBox1()));
    QCOMPARE(GuiWorld::nextTabStop(f.ListBox1()), static_cast<QWidget*>(f.RadioGroup1()));
    QVERIFY(f.ListBox1()->tabChangesFocus());

    QStringList captions;
    for (QAction* a : f.PopupMenu1()->actions()) captions << a->text();
    QCOMPARE(captions, QStringList({"&HW Info", "&Baud", "&Repeat", "&Change File", "&Exit"}));
    QVERIFY(f.Repeat1()->isCheckable());
    QStringList bauds;
    for (QAction* a : f.Baud1()->actions()) {
        bauds << a->text();
        QVERIFY(a->isCheckable());
    }
    QCOMPARE(bauds, QStringList({"&76800", "&57600", "&38400", "&19200", "&9600"}));
    QCOMPARE(f.OpenDialog1()->nameFilters(),
             QStringList({"Lettoltheto motorola fajl (*.s19)", "Minden fajl (*.*)"}));
}

void MainWindowTest::firstActivationWithoutSettings() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    QCOMPARE(f.geometry().topLeft(), QPoint(249, 183));
    QCOMPARE(f.size(), QSize(542, 209));
    QCOMPARE(f.RadioGroup1()->currentIndex(), 0);
    QCOMPARE(f.dl().baudRate(), 38400);
    QVERIFY(f.N384001()->isChecked());
    QCOMPARE(f.Label1()->text(), QString());
    QVERIFY(f.dl().prevRead());
    QVERIFY(w.buttonShown());
    QVERIFY(!w.progressShown());
    QVERIFY(Boxes::shown().empty());

    // Later activations change nothing.
    f.RadioGroup1()->setCurrentIndex(5);
    f.dl().FormActivate();
    QCOMPARE(f.RadioGroup1()->currentIndex(), 5);
}

void MainWindowTest::firstActivationWithStoredValues() {
    GuiWorld w(false);
    const QString file = dataFile("two_pages.s19");
    WriteRegString("COM", "3");
    WriteRegString("Baud", "9600");
    WriteRegString("Top", "40");
    WriteRegString("Left", "50");
    WriteRegString("Height", "230");
    WriteRegString("Width", "500");
    WriteRegString("File", file);
    WriteRegString("DialogDir", "/some/folder/");
    WriteRegString("PrevRead", "False");
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    QCOMPARE(f.RadioGroup1()->currentIndex(), 2);
    QCOMPARE(f.dl().baudRate(), 9600);
    QVERIFY(f.N96001()->isChecked());
    QVERIFY(!f.N384001()->isChecked());
    QCOMPARE(f.geometry(), QRect(50, 40, 500, 230));
    QCOMPARE(f.Label1()->text(), file);
    QCOMPARE(f.dl().dialogFolder(), std::string("/some/folder/"));
    QVERIFY(!f.dl().prevRead());
    QCOMPARE(f.dl().desktopFileName(), std::string(TELDO_TEST_DATA "/TELDO.txt"));
    QCOMPARE(QString::fromStdString(f.dl().historyFileName()), w.path("TELDO.his"));

    // The activation does not load the file; the first tick does, and nothing else.
    QVERIFY(!KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    w.tick();
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 65));
    QCOMPARE(f.Label2()->text(), QString());
    w.tick();
    QCOMPARE(f.Label2()->text(), QString());  // Idle with a page marked
}

void MainWindowTest::nonNumericStoredIntegerStopsTheActivation() {
    GuiWorld w(false);
    WriteRegString("COM", "2");
    WriteRegString("Baud", "abc");
    WriteRegString("Top", "40");
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    QCOMPARE(Boxes::shown().size(), 1u);
    QCOMPARE(Boxes::shown()[0].text,
             "The setting \"Baud\" in " + settingsFilePath() +
                 ": 'abc' is not a valid integer value; 38400 is used instead.");
    QCOMPARE(Boxes::shown()[0].icon, QMessageBox::Critical);
    QCOMPARE(f.RadioGroup1()->currentIndex(), 1);
    QCOMPARE(f.dl().baudRate(), 38400);  // the bad value's default
    QCOMPARE(f.geometry().top(), 40);    // the values after it still load
    QVERIFY(w.buttonShown());
    QVERIFY(!w.progressShown());
    f.dl().FormActivate();  // not tried again
    QCOMPARE(Boxes::shown().size(), 1u);
}

void MainWindowTest::baudItemsCheckOneItem() {
    GuiWorld w(false);
    MainWindow& f = *w.form;
    struct Item {
        QAction* action;
        int rate;
    };
    const Item items[] = {{f.N768001(), 76800}, {f.N576001(), 57600}, {f.N384001(), 38400},
                          {f.N192001(), 19200}, {f.N96001(), 9600}};
    for (const Item& item : items) {
        item.action->trigger();  // as the menu does
        QCOMPARE(f.dl().baudRate(), item.rate);
        for (const Item& other : items) QCOMPARE(other.action->isChecked(), &other == &item);
    }
    f.dl().CheckedOutAll();
    for (const Item& item : items) QVERIFY(!item.action->isChecked());
}

void MainWindowTest::fileChoiceStoresAndLoads() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    const QString file = dataFile("two_pages.s19");
    w.chooseFile(file);
    QCOMPARE(w.form->Label1()->text(), file);
    QCOMPARE(ReadRegString("File", "-"), file);
    QCOMPARE(ReadRegString("DialogDir", "-"), QStringLiteral(TELDO_TEST_DATA "/"));
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    QCOMPARE(w.image->imageData[0x2000], 0x20);

    // A cancelled dialog changes nothing.
    QTimer::singleShot(0, w.form->OpenDialog1(), [&w] { w.form->OpenDialog1()->reject(); });
    w.form->dl().ChangeFile1Click();
    QCOMPARE(w.form->Label1()->text(), file);
}

void MainWindowTest::allFilesShowsNamesWithoutADot() {
    GuiWorld w(false);
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement.
    QFile(w.path("Makefile")).open(QIODevice::WriteOnly);
    QFile(w.path("app.s19")).open(QIODevice::WriteOnly);
    QFileDialog* dialog = w.form->OpenDialog1();
    dialog->setDirectory(w.dir.path());
    // Shown rather than executed, so control comes back here and the test can work the dialog's
    // widgets.
    dialog->show();
    // These are the object names of Qt's own file dialog. A native dialog has no such children,
    // and the lookup would give null.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types != nullptr);
    QTest::keyClick(types, Qt::Key_Down);  // the user picks the second entry
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Minden fajl (*.*)"));
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QVERIFY(list != nullptr);
    QStringList names;
    // The file model fills in the background, so the whole list is built again on each try. The
    // last try stays in names for the check after it.
    QTRY_VERIFY((names = [list] {
                    QStringList shown;
                    const QModelIndex root = list->rootIndex();
                    for (int r = 0; r < list->model()->rowCount(root); ++r)
                        shown << list->model()->index(r, 0, root).data().toString();
                    return shown;
                }()).contains(QStringLiteral("app.s19")));
    // Taken literally, the pattern *.* needs a dot, and Makefile has none. The second filter must
    // show it all the same.
    QVERIFY2(names.contains(QStringLiteral("Makefile")), qPrintable(names.join(',')));
    dialog->reject();
}

void MainWindowTest::commandLineFileIsChosenAfterTheSettings() {
    GuiWorld w(false);
    const QString stored = dataFile("two_pages.s19");
    WriteRegString("File", stored);
    // A relative name, as a shell passes it, is taken from the current folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(TELDO_TEST_DATA)));
    // The name has to be set before the activation, which applies the stored File first and then
    // lets this one replace it.
    w.form->setStartupFile(QStringLiteral("ram_byte.s19"));
    QVERIFY(w.showAndActivate());
    const QString given = dataFile("ram_byte.s19");
    QCOMPARE(ReadRegString("File", "-"), given);  // as a pick in the dialog stores it
    QCOMPARE(ReadRegString("DialogDir", "-"), QStringLiteral(TELDO_TEST_DATA "/"));
    // ...and checked as a pick is: this one breaks the memory map.
    QCOMPARE(w.lines(),
             QStringList({"S19 Error in file '" + given + "' ! Address isn't exists at address 0100 !"}));
}

void MainWindowTest::longPathIsElidedInTheMiddle() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    const QString path = "/home/user/" + QString(200, 'd') + "/firmware_v2.s19";
    setFileCaption(*w.form, path);
    QLabel* label = w.form->Label1();
    QCOMPARE(label->text(), path);  // the caption the image code reads is whole
    QCOMPARE(label->toolTip(), path);
    const QString shown = label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->contentsRect().width());
    QVERIFY(shown.endsWith(QStringLiteral("firmware_v2.s19")));
    // What is painted is that text: the same pixels as a plain label showing it.
    QLabel plain(shown, w.form.get());
    plain.setFont(label->font());
    plain.setTextFormat(Qt::PlainText);
    plain.setGeometry(label->geometry());
    QCOMPARE(label->grab().toImage().convertToFormat(QImage::Format_ARGB32),
             plain.grab().toImage().convertToFormat(QImage::Format_ARGB32));
}

void MainWindowTest::fileRejectedByTheMemoryMap() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    const QString file = dataFile("ram_byte.s19");
    w.chooseFile(file);
    // A refused file also loses its caption, and the empty caption is what makes the next tick ask
    // for a file.
    QCOMPARE(w.form->Label1()->text(), QString());
    QCOMPARE(w.lines(),
             QStringList({"S19 Error in file '" + file + "' ! Address isn't exists at address 0100 !"}));
    QCOMPARE(ReadRegString("File", "-"), file);  // stored before the check
    // A refusal has to leave no page marked at all, not even pages read before the bad address was
    // met.
    for (int page = 0; page < kPageCount; ++page)
        QVERIFY(!KellLetolteni(*w.image, TransferMode::FileDownload, page));
    w.tick();
    QCOMPARE(w.status(), QStringLiteral("Choose file!"));
}

// A bad record after a good start: the loader's message alone, nothing kept to start with.
void MainWindowTest::fileThatDoesNotLoadWholeIsRefused() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    const QString file = w.path("bad.s19");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The first record is good: 05+20+00+20+10 is 55, whose complement is AA. In the second,
    // 05+21+00+12+34 is 6C, so the checksum should be 93 and the 95 makes the record bad.
    out.write("S10520002010AA\nS1052100123495\nS9\n");
    // Closing writes out the buffer; the loader could otherwise find a shorter file than intended.
    out.close();
    w.chooseFile(file);
    QCOMPARE(w.form->Label1()->text(), QString());
    QCOMPARE(w.lines(), QStringList({"Bad object record format in file " + file + " "}));
    for (int page = 0; page < kPageCount; ++page)
        QVERIFY(!KellLetolteni(*w.image, TransferMode::FileDownload, page));
    w.tick();
    QCOMPARE(w.status(), QStringLiteral("Choose file!"));
}

void MainWindowTest::captionsAreWhatTheLabelsShow() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    // The labels show what the window holds, with the whole path as the file label's tip.
    const QString file = dataFile("two_pages.s19");
    setFileCaption(f, file);
    w.tick();
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    QCOMPARE(f.Label1()->text(), file);
    QCOMPARE(f.Label1()->toolTip(), file);
    setStatusCaption(f, QStringLiteral("Error!"));
    QCOMPARE(f.Label2()->text(), QStringLiteral("Error!"));

    // A name that looks like markup is shown as it is, not rendered.
    const QString markup = QStringLiteral("/fw/<b>x</b>.s19");
    setFileCaption(f, markup);
    QVERIFY(f.Label1()->sizeHint().width() >=
            QFontMetrics(f.Label1()->font()).horizontalAdvance(markup));
}

void MainWindowTest::rightClickOpensMenuOnFreeAreaOnly() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    setFileCaption(f, "/fw/app.s19");
    setStatusCaption(f, "Error!");
    f.ListBox1()->setContextMenuPolicy(Qt::NoContextMenu);  // its own menu is not ours
    QWidget* controls[] = {f.Label3(), f.Label1(), f.Label2(), f.Button1(), f.RadioGroup1(),
                           f.ListBox1()};
    for (QWidget* control : controls) {
        QTest::mouseClick(&f, Qt::RightButton, {}, control->geometry().center());
        QVERIFY2(!f.PopupMenu1()->isVisible(), qPrintable(control->metaObject()->className()));
    }
    QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(330, 56));
    QVERIFY(!f.PopupMenu1()->isVisible());

    QTest::mousePress(&f, Qt::RightButton, {}, QPoint(330, 56));
    QTRY_VERIFY(f.PopupMenu1()->isVisible());
    // At the pointer: the click's client point on the screen, not the frame's origin + it.
    QCOMPARE(f.PopupMenu1()->pos(), f.mapToGlobal(QPoint(330, 56)));
    f.PopupMenu1()->hide();
}

void MainWindowTest::closingStoresSettingsAndMessages() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    f.dl().N576001Click();
    f.RadioGroup1()->setCurrentIndex(4);
    f.setGeometry(60, 70, 520, 220);  // the client area, which Top and Left store
    f.addLine("first line");
    f.addLine("second line");
    QVERIFY(f.close());
    QCOMPARE(ReadRegString("COM", "-"), QStringLiteral("5"));
    QCOMPARE(ReadRegString("Baud", "-"), QStringLiteral("57600"));
    QCOMPARE(ReadRegString("Top", "-"), QStringLiteral("70"));
    QCOMPARE(ReadRegString("Left", "-"), QStringLiteral("60"));
    QCOMPARE(ReadRegString("Height", "-"), QStringLiteral("220"));
    QCOMPARE(ReadRegString("Width", "-"), QStringLiteral("520"));
    QCOMPARE(ReadRegString("File", "-"), QStringLiteral("-"));  // no file chosen
    QFile desktop(w.path("TELDO.txt"));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    QCOMPARE(desktop.readAll(), QByteArray("first line\r\nsecond line\r\n"));
}

void MainWindowTest::desktopFileThatCannotBeWrittenIsReportedAndTheWindowCloses() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    w.form->dl().setDesktopFileName(w.path("no-such-folder/TELDO.txt").toStdString());
    QVERIFY(w.form->close());
    QVERIFY(!w.form->isVisible());
    QCOMPARE(Boxes::shown().size(), 1u);
    QVERIFY(Boxes::shown()[0].text.contains("TELDO.txt"));
    QCOMPARE(ReadRegString("Baud", "-"), QStringLiteral("38400"));  // stored before the file
}

void MainWindowTest::closingWithHwInfoOpenStoresTheFile() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    w.chooseFile(dataFile("two_pages.s19"));
    w.form->dl().HWInfo1Click();
    QCOMPARE(w.form->Label1()->text(), QStringLiteral("HW Info at 0x1F00."));
    QVERIFY(w.form->close());
    QCOMPARE(ReadRegString("File", "-"), dataFile("two_pages.s19"));
    QCOMPARE(ReadRegString("DialogDir", "-"), QStringLiteral(TELDO_TEST_DATA "/"));
}

void MainWindowTest::exitStoresNothing() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    w.chooseFile(dataFile("two_pages.s19"));
    w.form->addLine("a line");
    // Queued before exec, because the trigger has to arrive while the message loop runs for its
    // end to be seen.
    QTimer::singleShot(0, w.form.get(), [&w] { w.form->Exit1()->trigger(); });
    QCOMPARE(QCoreApplication::exec(), 0);  // the message loop ends
    QVERIFY(w.form->isVisible());           // without a close
    QCOMPARE(ReadRegString("COM", "-"), QStringLiteral("-"));
    QCOMPARE(ReadRegString("Baud", "-"), QStringLiteral("-"));
    QCOMPARE(ReadRegString("Top", "-"), QStringLiteral("-"));
    // File is the exception: choosing it stored it at once, long before Exit.
    QCOMPARE(ReadRegString("File", "-"), dataFile("two_pages.s19"));
    QVERIFY(!QFile::exists(w.path("TELDO.txt")));
}

void MainWindowTest::closingTheMainWindowEndsTheProgram() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    w.form->dl().HWInfo1Click();
    w.serial->show();
    QTimer::singleShot(0, w.form.get(), [&w] { w.form->close(); });
    QTimer::singleShot(10000, w.form.get(), [] { QCoreApplication::exit(1); });  // never hang
    QCOMPARE(QCoreApplication::exec(), 0);  // the other two windows do not keep it running
    QVERIFY(QFile::exists(w.path("TELDO.txt")));
}

}  // namespace teldo::test

// Supplies main with a QApplication and runs the slots. The moc file is included after it because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(teldo::test::MainWindowTest)
#include "main_window_test.moc"
