// What the window must never do, and what it does instead: a read that becomes a write, an
// old image sent under a new name, a vanished port taken for a silent target; and the stop
// of a run and the production loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "fake_front.h"

namespace teldo::test {
namespace {

void activateWithFile(DesktopWorld& w, const std::string& file) {
    ASSERT_TRUE(w.simReady) << w.simError;
    w.form->FormActivate();
    ASSERT_TRUE(w.front.boxes.empty());
    w.form->setFileCaption(file);
    w.tick();
    ASSERT_TRUE(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
}

std::string copyOf(DesktopWorld& w, const char* name) {
    const std::string copy = w.path(name);
    std::ofstream(copy) << slurp(dataFile("two_pages.s19"));
    return copy;
}

// ---- A read never becomes a write -----------------------------------------------------------

TEST(ReadNeverBecomesAWrite, HidingTheDialogGivesUpItsConnection) {
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set ? "Set" : "Get");
        DesktopWorld w(true);
        activateWithFile(w, dataFile("two_pages.s19"));
        w.form->HWInfo1Click();
        w.front.id = "7";
        set ? w.info->SetBtnClick() : w.info->GetBtnClick();
        ASSERT_EQ(w.link.linkState(), LinkState::AwaitingTarget);
        w.front.hide();  // the close box, before the board is reset
        EXPECT_EQ(w.front.listLines.back(), "Connection is broken");
        EXPECT_TRUE(w.form->startOffered());
        EXPECT_FALSE(w.link.portHeld());
        w.serial->Timer1Timer();  // nothing goes out any more
        w.tick(2);
        EXPECT_EQ(w.sim->stats().requests, 0);
        EXPECT_EQ(w.sim->stats().pagesProgrammed, 0);
    }
}

TEST(ReadNeverBecomesAWrite, AFileChosenWhileAGetAwaitsItsTargetGivesItUp) {
    DesktopWorld w(true);
    activateWithFile(w, dataFile("two_pages.s19"));
    w.form->HWInfo1Click();
    w.info->GetBtnClick();
    w.front.pick = dataFile("two_pages.s19");
    w.form->Label1Click();  // sets FileDownload: the Get must not run as a download
    EXPECT_EQ(w.front.listLines.back(), "Connection is broken");
    EXPECT_FALSE(w.link.portHeld());
    EXPECT_EQ(w.sim->stats().pagesProgrammed, 0);
}

// ---- An old image never goes out under a new name -------------------------------------------

TEST(NoOldImage, AFileThatCannotBeOpenedEmptiesTheImageAndStartSendsNothing) {
    DesktopWorld w(true);
    activateWithFile(w, dataFile("two_pages.s19"));
    const std::string folder = w.folder.path();  // a folder: it cannot be opened as a file
    w.front.pick = folder;
    w.form->Label1Click();
    ASSERT_FALSE(w.front.listLines.empty());
    EXPECT_EQ(w.front.listLines.back(), "File open error: " + folder);
    EXPECT_EQ(w.front.shown(Control::Label1), "");
    for (int page = 0; page < kPageCount; ++page)
        ASSERT_FALSE(KellLetolteni(*w.image, TransferMode::FileDownload, page)) << page;
    EXPECT_EQ(w.settings.value("File"), "-");  // a name that opens nothing is not stored

    w.form->Button1Click();  // nothing loaded: no port, the run's own answer
    EXPECT_EQ(w.front.listLines.back(), "There is no data!");
    EXPECT_EQ(w.front.shown(Control::Label2), "Error!");
    EXPECT_TRUE(w.form->startOffered());
    EXPECT_EQ(w.front.shown(Control::Button1), "Start");
    EXPECT_FALSE(w.link.portHeld());
    EXPECT_EQ(w.link.linkState(), LinkState::Idle);
    EXPECT_NE(access(w.form->historyFileName().c_str(), F_OK), 0);  // no history record
}

TEST(NoOldImage, AReloadThatFailsEndsTheRunBeforeAnyPage) {
    DesktopWorld w(true);
    const std::string file = copyOf(w, "moved.s19");
    activateWithFile(w, file);
    w.form->Button1Click();
    ASSERT_EQ(std::remove(file.c_str()), 0);  // moved away meanwhile
    ASSERT_TRUE(w.awaitConnection());
    w.tick();
    const std::vector<std::string>& lines = w.front.listLines;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Connection right.");
    EXPECT_EQ(lines[3], "File open error: " + file);
    EXPECT_EQ(lines[4], "The download does not successful!");
    EXPECT_EQ(w.front.shown(Control::Label2), "Error!");
    EXPECT_EQ(w.form->lastOutcome().result, RunResult::Failed);
    EXPECT_EQ(w.sim->stats().pagesProgrammed, 0);
    EXPECT_FALSE(w.link.portHeld());
    const std::string history = slurp(w.form->historyFileName());
    EXPECT_NE(history.find(file), std::string::npos) << history;
    EXPECT_EQ(history.substr(history.size() - 6), "Error!");
}

TEST(NoOldImage, AMissingStartupFileIsSaidAndNotStored) {
    DesktopWorld w;
    w.settings.values = {{"File", dataFile("two_pages.s19")}};
    w.form->setStartupFile(w.path("missing.s19"));
    w.form->FormActivate();
    EXPECT_EQ(w.front.listLines, (std::vector<std::string>{"File open error: " + w.path("missing.s19")}));
    EXPECT_EQ(w.settings.value("File"), dataFile("two_pages.s19"));
}

TEST(NoOldImage, TheDialogsCaptionIsNoFileName) {
    DesktopWorld w;
    w.form->FormActivate();
    // A file of that very name in the current folder: the tick must not load it.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(w.folder.path().c_str()), 0);
    std::ofstream(kInfoCaption) << slurp(dataFile("two_pages.s19"));
    w.form->HWInfo1Click();
    w.tick();
    EXPECT_EQ(chdir(here), 0);
    EXPECT_FALSE(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    EXPECT_TRUE(w.front.listLines.empty());  // no open error either
    EXPECT_EQ(w.front.shown(Control::Label1), kInfoCaption);
    EXPECT_EQ(w.front.shown(Control::Label2), "Choose file!");
}

// ---- A vanished port is noticed ---------------------------------------------------------------

TEST(VanishedPort, EndsTheRunAtOnce) {
    sim::Options options;
    sim::Fault vanish;
    vanish.address = 0x2080;
    vanish.attempt = 1;
    vanish.kind = sim::FaultKind::Vanish;
    options.faults.push_back(vanish);
    DesktopWorld w(true, options);
    activateWithFile(w, dataFile("two_pages.s19"));
    w.form->Button1Click();
    ASSERT_TRUE(w.awaitConnection());
    w.tick();
    const RunOutcome& outcome = w.form->lastOutcome();
    EXPECT_EQ(outcome.result, RunResult::PortLost);
    ASSERT_EQ(outcome.failedCount, 1);  // not three time-outs
    EXPECT_STREQ(outcome.failed[0].message, "Serial port lost at page address 2080 !");
    const std::vector<std::string>& lines = w.front.listLines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 3], "Serial port lost at page address 2080 !");
    EXPECT_EQ(lines[lines.size() - 2], "The download does not successful!");
    EXPECT_EQ(w.front.shown(Control::Label2), "Error!");
    EXPECT_FALSE(w.link.portHeld());
}

TEST(VanishedPort, WhileAwaitingTheTargetGivesTheConnectionUp) {
    DesktopWorld w(true);
    activateWithFile(w, dataFile("two_pages.s19"));
    w.form->Button1Click();
    ASSERT_EQ(w.link.linkState(), LinkState::AwaitingTarget);
    w.sim.reset();  // the adapter pulled out: the line's far end is gone
    for (int i = 0; i < 300 && !w.link.readsFailed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(w.link.readsFailed());
    w.tick();
    EXPECT_EQ(w.front.listLines.back(), "Connection is broken");
    EXPECT_TRUE(w.form->startOffered());
    EXPECT_FALSE(w.link.portHeld());
}

// ---- Stopping a run ---------------------------------------------------------------------------

TEST(StopARun, EscapeOrACloseRequestStopsItAtTheNextAttempt) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "Esc");
        DesktopWorld w(true);
        activateWithFile(w, dataFile("two_pages.s19"));
        w.form->Button1Click();
        ASSERT_TRUE(w.awaitConnection());
        w.front.duringRun = [&w, close] {
            w.front.duringRun = nullptr;
            if (close) {
                EXPECT_FALSE(w.form->FormCloseQuery());  // carried out after the run
            } else {
                w.form->Button1KeyDown(kVkEscape);
            }
            w.form->Button1Click();  // a click meanwhile is refused
            w.form->Label1Click();
        };
        w.tick();
        EXPECT_EQ(w.form->lastOutcome().result, RunResult::Interrupted);
        const std::vector<std::string>& lines = w.front.listLines;
        ASSERT_GE(lines.size(), 3u);
        // The page whose reply was awaited may still have come in; the next attempt stops.
        EXPECT_EQ(lines[lines.size() - 3].substr(0, 28), "Interrupted at page address ");
        EXPECT_EQ(lines[lines.size() - 2], "The download does not successful!");
        EXPECT_EQ(w.front.shown(Control::Label2), "Error!");
        EXPECT_FALSE(w.link.portHeld());
        EXPECT_EQ(w.front.closeAsked, close);
        EXPECT_TRUE(w.front.dialogFolders.empty());
        const std::string history = slurp(w.form->historyFileName());
        EXPECT_EQ(history.substr(history.size() - 6), "Error!");
        // A stop is for one run: the next one goes to its end.
        w.form->setStatusCaption("");
        w.tick(kCoolDownTicks);
        w.sim->reset();
        w.form->Button1Click();
        ASSERT_TRUE(w.awaitConnection());
        w.tick();
        EXPECT_EQ(w.form->lastOutcome().result, RunResult::Downloaded);
    }
}

// ---- The production loop ----------------------------------------------------------------------

TEST(Repeat, TheEndOfARunStartsTheNextConnection) {
    DesktopWorld w(true);
    activateWithFile(w, dataFile("two_pages.s19"));
    EXPECT_FALSE(w.form->repeat());
    w.form->Repeat1Click();
    EXPECT_TRUE(w.front.isChecked(MenuItem::Repeat1));
    EXPECT_EQ(w.settings.value("Repeat"), "True");
    w.form->Button1Click();
    ASSERT_TRUE(w.awaitConnection());
    w.tick();
    ASSERT_EQ(w.form->lastOutcome().result, RunResult::Downloaded);
    w.tick(kCoolDownTicks - 1);
    EXPECT_EQ(w.link.linkState(), LinkState::Idle);  // the end-of-run pause first
    w.tick();
    EXPECT_EQ(w.link.linkState(), LinkState::AwaitingTarget);
    EXPECT_EQ(w.front.listLines,
              (std::vector<std::string>{"File: " + dataFile("two_pages.s19"), "Connect..."}));
    w.sim->reset();
    ASSERT_TRUE(w.awaitConnection());
    w.tick();
    EXPECT_EQ(w.form->lastOutcome().result, RunResult::Downloaded);
    // One history record per board.
    const std::string history = slurp(w.form->historyFileName());
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 2);

    w.form->Repeat1Click();
    EXPECT_EQ(w.settings.value("Repeat"), "False");
    w.tick(kCoolDownTicks);
    EXPECT_EQ(w.link.linkState(), LinkState::Idle);
}

TEST(Repeat, StoredSettingIsRestored) {
    DesktopWorld w;
    w.settings.values = {{"Repeat", "True"}};
    EXPECT_EQ(w.form->LoadDesktop(), "");
    EXPECT_TRUE(w.form->repeat());
    EXPECT_TRUE(w.front.isChecked(MenuItem::Repeat1));
}

}  // namespace
}  // namespace teldo::test
