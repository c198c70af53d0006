// The HW info dialog's Qt front: its design, Set and Get through the main window against
// hc908-sim, the empty-ID box, the caption swap and the cancel branch after a run.
#include <QLineEdit>

#include "gui_world.h"

namespace teldo::test {

class HWInfoTest : public QObject {
    Q_OBJECT
private slots:
    void design();
    void captionsSwapWhileShown();
    void fileChosenWhileShownStaysChosen();
    void escapeInTheDialogGivesUpAPendingConnection();
    void setWritesTheIdIntoFlash_data();
    void setWritesTheIdIntoFlash();
    void emptyIdShowsOnlyTheBox();
    void getShowsTheInformationBlock();
    void setOrGetDuringEndOfRunDisplayCancels_data();
    void setOrGetDuringEndOfRunDisplayCancels();

private:
    // A failing QVERIFY returns only from the function it stands in, so callers check
    // QTest::currentTestFailed() after this helper and stop themselves.
    static void openDialog(GuiWorld& w) {
        QVERIFY2(w.simReady, w.simError.c_str());
        QVERIFY(w.showAndActivate());
        w.form->HWInfo1()->trigger();
        QVERIFY(w.hwInfo->isVisible());
    }
    // Connects and runs; the run happens inside a tick. With nothing marked the first
    // tick only tries to load the file label's "file" (and blanks the label).
    static void connectAndRun(GuiWorld& w) {
        QVERIFY(w.awaitConnection());
        // The loop stops as soon as the link leaves Connected. A Set has marked its page, so the
        // first tick can run it; a Get has nothing marked and needs the second tick.
        for (int tick = 0; tick < 2 && w.link.linkState() == LinkState::Connected; ++tick) w.tick();
        QCOMPARE(w.link.linkState(), LinkState::Idle);
        QCOMPARE(w.status(), QStringLiteral("Successful."));
    }
};

void HWInfoTest::design() {
    GuiWorld w(false);
    HWInfoDialog& d = *w.hwInfo;
    QCOMPARE(d.windowTitle(), QStringLiteral("HW info"));
    QVERIFY(d.isHidden());
    QVERIFY(!d.isModal());
    QCOMPARE(d.GetBtn()->text(), QStringLiteral("Get"));
    QCOMPARE(d.SetBtn()->text(), QStringLiteral("Set"));
    QVERIFY(d.GetBtn()->isDefault());
    QVERIFY(!d.SetBtn()->isDefault());
    QCOMPARE(d.Label1()->text(), QStringLiteral("ID"));
    QVERIFY(d.Label1()->font().bold());
    QCOMPARE(d.Label1()->font().pointSize(), 10);
    QCOMPARE(GuiWorld::nextTabStop(d.IDEdit()), static_cast<QWidget*>(d.GetBtn()));
    QCOMPARE(GuiWorld::nextTabStop(d.GetBtn()), static_cast<QWidget*>(d.SetBtn()));
    QCOMPARE(GuiWorld::nextTabStop(d.SetBtn()), static_cast<QWidget*>(d.CommentMemo()));

    QCOMPARE(d.objectName(), QStringLiteral("HWInfoForm"));
    QCOMPARE(d.pos(), QPoint(366, 163));
    QCOMPARE(d.size(), QSize(365, 308));
    struct Placed {
        const char* name;
        QWidget* widget;
        QRect place;
    };
    const Placed placed[] = {
        {"Label1", d.Label1(), {8, 8, 25, 17}},
        {"IDEdit", d.IDEdit(), {32, 8, 33, 21}},
        {"CommentMemo", d.CommentMemo(), {8, 32, 337, 201}},
        {"GetBtn", d.GetBtn(), {8, 248, 75, 25}},
        {"SetBtn", d.SetBtn(), {272, 248, 75, 25}},
    };
    for (const Placed& p : placed) {
        QCOMPARE(d.findChild<QWidget*>(QLatin1String(p.name)), p.widget);
        QCOMPARE(p.widget->geometry(), p.place);
    }

    // Tab in the text box moves on to the ID field instead of going into the text.
    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.IDEdit()));
    d.CommentMemo()->setFocus();
    QTest::keyClick(d.CommentMemo(), Qt::Key_Tab);
    QCOMPARE(d.CommentMemo()->toPlainText(), QString());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.IDEdit()));
}

void HWInfoTest::captionsSwapWhileShown() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    setFileCaption(f, "/fw/app.s19");
    f.dl().HWInfo1Click();
    QCOMPARE(f.Label1()->text(), QStringLiteral("HW Info at 0x1F00."));
    QCOMPARE(f.Label3()->text(), QString());
    f.dl().HWInfo1Click();  // already shown: the captions saved at the first opening stay

    w.mode.store(TransferMode::InfoRead);
    w.hwInfo->close();  // closing only hides
    QVERIFY(w.hwInfo->isHidden());
    QCOMPARE(f.Label1()->text(), QStringLiteral("/fw/app.s19"));
    QCOMPARE(f.Label3()->text(), QStringLiteral("File:"));
    QCOMPARE(w.mode.load(), TransferMode::FileDownload);

    // Esc does not close it either.
    f.dl().HWInfo1Click();
    QTest::keyClick(w.hwInfo->IDEdit(), Qt::Key_Escape);
    QVERIFY(w.hwInfo->isVisible());

    // Minimized, the menu item brings it back.
    w.hwInfo->showMinimized();
    QVERIFY(w.hwInfo->isMinimized());
    f.HWInfo1()->trigger();
    QVERIFY(!w.hwInfo->isMinimized());
    QVERIFY(w.hwInfo->isVisible());
}

void HWInfoTest::fileChosenWhileShownStaysChosen() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    MainWindow& f = *w.form;
    setFileCaption(f, dataFile("ram_byte.s19"));
    f.dl().HWInfo1Click();
    const QString chosen = dataFile("two_pages.s19");
    w.chooseFile(chosen);
    w.hwInfo->hide();
    QCOMPARE(f.Label1()->text(), chosen);
    w.tick();  // the timer's reload keeps the new file: the image, the label and the setting agree
    QCOMPARE(f.Label1()->text(), chosen);
    QVERIFY(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    QCOMPARE(ReadRegString("File", "-"), chosen);
}

void HWInfoTest::escapeInTheDialogGivesUpAPendingConnection() {
    GuiWorld w;
    openDialog(w);
    if (QTest::currentTestFailed()) return;
    QTest::mouseClick(w.hwInfo->GetBtn(), Qt::LeftButton);
    QCOMPARE(w.link.linkState(), LinkState::AwaitingTarget);
    // The key goes to the dialog, yet it ends the main window's connection attempt: the port is
    // released, the button reads Start again, and the dialog stays open.
    QTest::keyClick(w.hwInfo->GetBtn(), Qt::Key_Escape);
    QCOMPARE(w.link.linkState(), LinkState::Idle);
    QVERIFY(!w.link.portHeld());
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QVERIFY(w.hwInfo->isVisible());
}

void HWInfoTest::setWritesTheIdIntoFlash_data() {
    QTest::addColumn<QString>("text");
    // Only the low byte of the converted number is kept: 300 is 0x12C and gives 0x2C, -1 gives
    // 0xFF, and "abc" converts to 0.
    QTest::addColumn<int>("byte");
    QTest::newRow("65") << "65" << 0x41;
    QTest::newRow("300") << "300" << 0x2C;
    QTest::newRow("-1") << "-1" << 0xFF;
    QTest::newRow("abc") << "abc" << 0x00;
    QTest::newRow("12ab") << "12ab" << 0x0C;
}

void HWInfoTest::setWritesTheIdIntoFlash() {
    QFETCH(QString, text);
    QFETCH(int, byte);
    GuiWorld w;
    openDialog(w);
    if (QTest::currentTestFailed()) return;
    w.hwInfo->IDEdit()->setText(text);
    QTest::mouseClick(w.hwInfo->SetBtn(), Qt::LeftButton);
    QCOMPARE(w.mode.load(), TransferMode::InfoWrite);
    // The ID byte is stored twice, at 0x1F00 and 0x1F01, the first two bytes of the information
    // page.
    QCOMPARE(w.image->imageData[0x1F00], byte);
    QCOMPARE(w.image->imageData[0x1F01], byte);
    // Exactly one page may be marked for the write. With 128-byte pages, 0x1F00 / 128 = 62, so the
    // run covers 0x1F00 to 0x1F7F, as the messages further down report.
    for (int page = 0; page < kPageCount; ++page)
        QCOMPARE(KellLetolteni(*w.image, TransferMode::InfoWrite, page), page == kInfoPage);
    QCOMPARE(w.lines(), QStringList({"HW Info at 0x1F00.", "Connect..."}));

    connectAndRun(w);
    if (QTest::currentTestFailed()) return;
    // Skips the two lines already checked and one more added while connecting.
    QCOMPARE(w.lines().mid(3, 4), QStringList({"Start address: 1F00", "End address: 1F7F",
                                              "Size: 128 Byte (1%)",
                                              "The download is successful."}));
    const std::vector<std::uint8_t> flash = w.sim->flash();
    QCOMPARE(flash[0x1F00], byte);
    QCOMPARE(flash[0x1F01], byte);
    const std::vector<bool> programmed = w.sim->programmedPages();
    // Checks the simulator's side as well: no page other than the information page was programmed.
    for (int page = 0; page < sim::kFlashPages; ++page) QCOMPARE(programmed[page], page == kInfoPage);
    QCOMPARE(w.mode.load(), TransferMode::InfoWrite);  // until the dialog is hidden
    // Hiding the dialog is what ends the write mode; the finished run leaves it in place.
    w.hwInfo->hide();
    QCOMPARE(w.mode.load(), TransferMode::FileDownload);
}

void HWInfoTest::emptyIdShowsOnlyTheBox() {
    GuiWorld w(false);
    QVERIFY(w.showAndActivate());
    w.form->dl().HWInfo1Click();
    w.image->imageData[0x1F00] = 0x77;
    w.hwInfo->form().SetBtnClick();
    QCOMPARE(Boxes::shown().size(), 1u);
    const ShownBox& box = Boxes::shown()[0];
    QCOMPARE(box.caption, QStringLiteral("Attention!"));
    QCOMPARE(box.text, QStringLiteral("The ID field must be filled!"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.modality, Qt::WindowModal);  // blocks the dialog, not the main window
    QCOMPARE(box.buttons, 1);
    QCOMPARE(QString(box.firstButton).remove('&'), QStringLiteral("OK"));
    QCOMPARE(w.mode.load(), TransferMode::FileDownload);
    QCOMPARE(w.image->imageData[0x1F00], 0x77);
    for (int page = 0; page < kPageCount; ++page)
        QVERIFY(!KellLetolteni(*w.image, TransferMode::InfoWrite, page));
    QVERIFY(w.lines().isEmpty());
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
}

void HWInfoTest::getShowsTheInformationBlock() {
    GuiWorld w;
    openDialog(w);
    if (QTest::currentTestFailed()) return;
    w.hwInfo->CommentMemo()->setPlainText("old text");
    QTest::mouseClick(w.hwInfo->GetBtn(), Qt::LeftButton);
    QCOMPARE(w.mode.load(), TransferMode::InfoRead);
    QCOMPARE(w.lines(), QStringList({"HW Info at 0x1F00.", "Connect..."}));
    connectAndRun(w);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(w.hwInfo->CommentMemo()->toPlainText(), QStringLiteral("AA\nhc908-sim 68HC908 loader"));
    QCOMPARE(w.mode.load(), TransferMode::FileDownload);
    QCOMPARE(w.form->Label1()->text(), QStringLiteral("HW Info at 0x1F00."));  // no file, kept
    QVERIFY(w.form->ProgressBar1()->maximum() > w.form->ProgressBar1()->minimum());  // no busy bar
    QCOMPARE(w.form->ProgressBar1()->value(), 0);

    // Nothing is marked after the read, so the end-of-run display stays and the next
    // press takes the cancel branch; the one after it starts.
    w.tick(kCoolDownTicks + 5);
    QVERIFY(!w.buttonShown());
    w.sim->reset();
    w.hwInfo->IDEdit()->setText("66");
    w.hwInfo->form().SetBtnClick();
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
    w.hwInfo->form().SetBtnClick();
    connectAndRun(w);
    if (QTest::currentTestFailed()) return;

    // Page 62 stays marked after the write: the display comes back, and Get reads the new ID.
    w.tick(kCoolDownTicks);
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    w.sim->reset();
    w.hwInfo->form().GetBtnClick();
    connectAndRun(w);
    if (QTest::currentTestFailed()) return;
    // The page carried the image's 0xFF bytes behind the two ID bytes: no zero in 128 bytes.
    QCOMPARE(w.hwInfo->CommentMemo()->toPlainText(),
             "BB" + QString(126, QChar(0xFF)) + "\nhc908-sim 68HC908 loader");
    QVERIFY(Boxes::shown().empty());
}

void HWInfoTest::setOrGetDuringEndOfRunDisplayCancels_data() {
    QTest::addColumn<bool>("set");
    QTest::newRow("Set") << true;
    QTest::newRow("Get") << false;
}

void HWInfoTest::setOrGetDuringEndOfRunDisplayCancels() {
    QFETCH(bool, set);
    GuiWorld w;
    openDialog(w);
    if (QTest::currentTestFailed()) return;
    w.hwInfo->IDEdit()->setText("5");
    w.hwInfo->form().SetBtnClick();
    connectAndRun(w);
    if (QTest::currentTestFailed()) return;
    w.tick(10);
    QCOMPARE(w.buttonCaption(), QString());  // the end-of-run display

    const int before = static_cast<int>(w.lines().size());
    if (set) {
        w.hwInfo->form().SetBtnClick();
    } else {
        w.hwInfo->form().GetBtnClick();
    }
    QCOMPARE(w.lines().size(), before + 1);
    QCOMPARE(w.lines().last(), QStringLiteral("Connection is broken"));
    QCOMPARE(w.buttonCaption(), QStringLiteral("Start"));
    QVERIFY(!w.buttonShown());  // still the end-of-run display
    QCOMPARE(w.link.linkState(), LinkState::Idle);
    QVERIFY(!w.link.portHeld());
    QCOMPARE(w.mode.load(), set ? TransferMode::InfoWrite : TransferMode::InfoRead);

    // Pressed again, the button starts a connection.
    if (set) {
        w.hwInfo->form().SetBtnClick();
    } else {
        w.hwInfo->form().GetBtnClick();
    }
    QCOMPARE(w.lines(), QStringList({"HW Info at 0x1F00.", "Connect..."}));
    QVERIFY(w.link.readerRunning());
}

}  // namespace teldo::test

// Generates main() with a QApplication, which the windows need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(teldo::test::HWInfoTest)
#include "hwinfo_test.moc"
