// The main window's decisions through a fake front: the tick table with its cool-down,
// Start, Cancel and Esc, the file choice, the first activation, closing and Exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "fake_front.h"

namespace teldo::test {
namespace {

// Activated, as after the first activation with no settings.
void activate(DesktopWorld& w) {
    w.form->FormActivate();
    ASSERT_TRUE(w.form->activatedOnce());
    ASSERT_TRUE(w.front.boxes.empty());
}

// A run with nothing to send, inside a tick: the end-of-run display and its cool-down.
void runWithNothingToSend(DesktopWorld& w) {
    w.link.setLinkState(LinkState::Connected);
    w.tick();
    ASSERT_EQ(w.link.linkState(), LinkState::Idle);
    ASSERT_EQ(w.form->coolDownTicks(), kCoolDownTicks - 1);
}

// An activated window against the simulator with the two-page file loaded by a tick.
void loadTwoPages(DesktopWorld& w) {
    ASSERT_TRUE(w.simReady) << w.simError;
    activate(w);
    w.form->setFileCaption(dataFile("two_pages.s19"));
    w.tick();
    ASSERT_TRUE(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
}

enum class Before { Idle, AfterRun, AfterCoolDown };

struct TickCase {
    const char* name;
    Before before;
    bool pageMarked;
    bool fileCaption;  // the file label names a file (that does not load)
    LinkState state;
    // What the tick leaves:
    const char* status;   // nullptr: as it was ("before")
    bool buttonShown;
    int progress;         // -1: as it was (77)
    int coolDown;
    bool fileCaptionKept;
    std::vector<std::string> newLines;
};

class TickTable : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTable, OneTick) {
    const TickCase& c = GetParam();
    DesktopWorld w;
    activate(w);
    if (c.before != Before::Idle) runWithNothingToSend(w);
    if (c.before == Before::AfterCoolDown) {
        w.tick(kCoolDownTicks - 1);
        ASSERT_EQ(w.form->coolDownTicks(), 0);
        ASSERT_FALSE(w.form->buttonShown());
    }
    if (c.pageMarked) w.markPage();
    if (c.fileCaption) w.form->setFileCaption(w.path("missing.s19"));
    w.link.setLinkState(c.state);
    w.form->setStatusCaption("before");
    w.form->setProgressPosition(77);
    const int coolDownBefore = w.form->coolDownTicks();
    const std::size_t linesBefore = w.front.listLines.size();

    w.tick();

    EXPECT_EQ(w.front.shown(Control::Label2), c.status != nullptr ? c.status : "before");
    EXPECT_EQ(w.form->statusCaption(), w.front.shown(Control::Label2));
    EXPECT_EQ(w.form->buttonShown(), c.buttonShown);
    EXPECT_EQ(w.front.isVisible(Control::Button1), c.buttonShown);
    EXPECT_EQ(w.front.isVisible(Control::ProgressBar1), !c.buttonShown);
    EXPECT_EQ(w.front.progress, c.progress >= 0 ? c.progress : 77);
    EXPECT_EQ(w.form->coolDownTicks(), c.coolDown < 0 ? coolDownBefore : c.coolDown);
    EXPECT_EQ(w.front.shown(Control::Label1).empty(), !(c.fileCaption && c.fileCaptionKept));
    const std::vector<std::string> added(w.front.listLines.begin() + static_cast<long>(linesBefore),
                                         w.front.listLines.end());
    // Each expected line begins the line that came (a path may follow).
    ASSERT_GE(added.size(), c.newLines.size());
    if (c.newLines.empty()) {
        EXPECT_TRUE(added.empty());
    }
    for (std::size_t i = 0; i < c.newLines.size(); ++i)
        EXPECT_EQ(added[i].substr(0, c.newLines[i].size()), c.newLines[i]);
}

// coolDown -1: unchanged. The last column: the lines the tick adds (the run's first ones).
INSTANTIATE_TEST_SUITE_P(
    Timer1Timer, TickTable,
    ::testing::Values(
        // No page, a file named: the load (which finds no file, says so and blanks the
        // label) and nothing else, the cool-down not counted either.
        TickCase{"NoPageFileLabelLoads", Before::AfterRun, false, true, LinkState::Idle, nullptr,
                 false, -1, -1, false, {"File open error: "}},
        TickCase{"NoPageEmptyLabelAsksForAFile", Before::AfterRun, false, false, LinkState::Idle,
                 "Choose file!", false, -1, kCoolDownTicks - 2, false, {}},
        // A page, cool-down running: only steps 4 and 5, the end-of-run display stays.
        TickCase{"PageDuringCoolDown", Before::AfterRun, true, false, LinkState::Idle, nullptr,
                 false, -1, kCoolDownTicks - 2, false, {}},
        TickCase{"PageAfterCoolDownBringsTheButtonBack", Before::AfterCoolDown, true, false,
                 LinkState::Idle, "", true, 0, 0, false, {}},
        TickCase{"PageIdle", Before::Idle, true, false, LinkState::Idle, "", true, 0, 0, false, {}},
        TickCase{"PageAwaitingTarget", Before::Idle, true, false, LinkState::AwaitingTarget,
                 "Press Reset!", true, 0, 0, false, {}},
        // Connected: the run, then Idle and the counter at 60, counted down at once.
        TickCase{"ConnectedRuns", Before::Idle, false, false, LinkState::Connected, "Error!", false,
                 0, kCoolDownTicks - 1, false, {"Connection right.", "There is no data!"}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

TEST(MainWindowTick, EndOfRunDisplayStaysFiftyNineTicks) {
    DesktopWorld w;
    activate(w);
    runWithNothingToSend(w);
    EXPECT_EQ(w.form->buttonCaption(), "");
    EXPECT_EQ(w.front.shown(Control::Button1), "");
    w.markPage();
    for (int tick = 1; tick <= kCoolDownTicks - 1; ++tick) {
        w.tick();
        ASSERT_FALSE(w.form->buttonShown()) << tick;
        ASSERT_EQ(w.front.shown(Control::Label2), "Error!") << tick;
    }
    w.tick();
    EXPECT_TRUE(w.form->buttonShown());
    EXPECT_EQ(w.front.shown(Control::Button1), "Start");
    EXPECT_TRUE(w.form->startOffered());
    EXPECT_EQ(w.front.shown(Control::Label2), "");
}

// ---- Start, Cancel, Esc -------------------------------------------------------------------

TEST(MainWindowStart, NoPortSelectedFailsTheOpen) {
    DesktopWorld w;
    activate(w);
    w.front.listLines = {"earlier line"};
    w.front.port = -1;
    w.markPage();
    w.form->Button1Click();
    EXPECT_EQ(w.front.listLines, (std::vector<std::string>{"earlier line", "Cannot open serial port!"}));
    EXPECT_EQ(w.front.shown(Control::Label2), "Error!");
    EXPECT_TRUE(w.form->startOffered());
    EXPECT_EQ(w.link.linkState(), LinkState::Idle);
    EXPECT_FALSE(w.link.readerRunning());
    w.tick();  // a page is marked: the status is blanked, the line stays
    EXPECT_EQ(w.front.shown(Control::Label2), "");
}

TEST(MainWindowStart, StartCancelAndEscape) {
    DesktopWorld w(true);
    const std::string file = dataFile("two_pages.s19");
    loadTwoPages(w);

    w.form->Button1KeyDown(kVkEscape);  // idle: nothing
    EXPECT_TRUE(w.front.listLines.empty());

    w.form->Button1Click();
    EXPECT_EQ(w.link.linkState(), LinkState::AwaitingTarget);
    EXPECT_EQ(w.front.listLines, (std::vector<std::string>{"File: " + file, "Connect..."}));
    EXPECT_EQ(w.front.shown(Control::Button1), "Cancel");
    EXPECT_FALSE(w.front.enabled[static_cast<int>(Control::RadioGroup1)]);
    w.tick();
    EXPECT_EQ(w.front.shown(Control::Label2), "Press Reset!");

    w.form->Button1KeyDown('A');  // another key: nothing
    EXPECT_EQ(w.link.linkState(), LinkState::AwaitingTarget);
    w.form->Button1KeyDown(kVkEscape);
    EXPECT_EQ(w.front.listLines.back(), "Connection is broken");
    EXPECT_EQ(w.front.shown(Control::Button1), "Start");
    EXPECT_FALSE(w.link.portHeld());
    EXPECT_TRUE(w.front.enabled[static_cast<int>(Control::RadioGroup1)]);

    w.form->Button1Click();
    w.form->Button1Click();  // Cancel
    EXPECT_EQ(w.front.listLines,
              (std::vector<std::string>{"File: " + file, "Connect...", "Connection is broken"}));
    EXPECT_EQ(w.link.linkState(), LinkState::Idle);
    EXPECT_FALSE(w.link.readerRunning());
    EXPECT_EQ(w.sim->stats().requests, 0);
}

TEST(MainWindowStart, DownloadThroughTheTick) {
    DesktopWorld w(true);
    const std::string file = dataFile("two_pages.s19");
    loadTwoPages(w);
    w.form->Button1Click();
    ASSERT_TRUE(w.awaitConnection());
    w.tick();  // the run, inside this tick
    ASSERT_GE(w.front.listLines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(w.front.listLines.begin(), w.front.listLines.begin() + 7),
              (std::vector<std::string>{"File: " + file, "Connect...", "Connection right.",
                                        "Start address: 2000", "End address: 20FF",
                                        "Size: 256 Byte (1%)", "The download is successful."}));
    EXPECT_EQ(w.front.shown(Control::Label2), "Successful.");
    EXPECT_EQ(w.front.progressMaximum, 2);
    EXPECT_EQ(w.front.progress, 2);
    EXPECT_GT(w.front.eventsDuringRun, 0);  // the run's waits let the front paint
    EXPECT_EQ(w.link.linkState(), LinkState::Idle);
    EXPECT_FALSE(w.link.portHeld());
    EXPECT_FALSE(w.form->buttonShown());
    EXPECT_FALSE(w.form->startOffered());
    // During the end-of-run display the button takes the cancel branch.
    w.form->Button1Click();
    EXPECT_EQ(w.front.listLines.back(), "Connection is broken");
    EXPECT_TRUE(w.form->startOffered());
}

// A page that went through is shown once the next page's frame is on its way, so the
// window's calls cost the exchange nothing; every page and the end are shown, in order.
TEST(MainWindowStart, EachPageShowsWhileTheNextFrameIsOnItsWay) {
    DesktopWorld w(true);
    loadTwoPages(w);
    std::vector<std::string> shown;  // Label2 and ProgressBar1 as the front got them
    std::vector<bool> nextUnderWay;
    auto note = [&w, &shown, &nextUnderWay](const std::string& what) {
        shown.push_back(what);
        nextUnderWay.push_back(!w.link.exchangeOver());
    };
    w.front.captionSet = [&note](Control control, const char* text) {
        if (control == Control::Label2) note(text);
    };
    w.front.progressSet = [&note](int position) { note("bar " + std::to_string(position)); };
    w.form->Button1Click();
    ASSERT_TRUE(w.awaitConnection());
    shown.clear();
    nextUnderWay.clear();
    w.tick();
    EXPECT_EQ(shown, (std::vector<std::string>{"bar 0", "bar 0", "Download 2000", "bar 1", "Download 2080",
                                               "bar 2", "Successful."}));
    ASSERT_EQ(nextUnderWay.size(), 7u);
    EXPECT_TRUE(nextUnderWay[2] && nextUnderWay[3]) << "page 2000 was shown before 2080's frame was posted";
    EXPECT_EQ(w.front.shown(Control::Label2), "Successful.");
    EXPECT_EQ(w.front.progress, 2);
}

// ---- File choice, activation, close -------------------------------------------------------

TEST(MainWindowFile, PickStoresLoadsAndStartsTheNextDialogThere) {
    DesktopWorld w;
    activate(w);
    const std::string file = dataFile("two_pages.s19");
    w.front.pick = file;
    w.form->Label3Click();
    EXPECT_EQ(w.front.shown(Control::Label1), file);
    EXPECT_EQ(w.settings.value("File"), file);
    EXPECT_EQ(w.settings.value("DialogDir"), TELDO_TEST_DATA "/");
    EXPECT_TRUE(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
    w.front.pick.clear();  // cancelled: nothing changes
    w.form->ChangeFile1Click();
    EXPECT_EQ(w.front.shown(Control::Label1), file);
    EXPECT_EQ(w.front.dialogFolders, (std::vector<std::string>{"", TELDO_TEST_DATA "/"}));
}

TEST(MainWindowFile, MapBreachBlanksTheLabel) {
    DesktopWorld w;
    activate(w);
    const std::string file = dataFile("ram_byte.s19");
    w.front.pick = file;
    w.form->Label1Click();
    EXPECT_EQ(w.front.shown(Control::Label1), "");
    EXPECT_EQ(w.front.listLines,
              (std::vector<std::string>{"S19 Error in file '" + file +
                                        "' ! Address isn't exists at address 0100 !"}));
    EXPECT_EQ(w.settings.value("File"), file);  // stored before the check
    w.tick();
    EXPECT_EQ(w.front.shown(Control::Label2), "Choose file!");
}

TEST(MainWindowActivation, FirstActivationOnlyAndTheStartupFile) {
    DesktopWorld w;
    w.settings.values = {{"COM", "3"}, {"File", dataFile("two_pages.s19")}};
    EXPECT_TRUE(w.form->buttonShown());
    EXPECT_TRUE(w.form->progressShown());
    w.form->setStartupFile(dataFile("ram_byte.s19"));
    w.form->FormActivate();
    EXPECT_EQ(w.front.port, 2);
    EXPECT_TRUE(w.form->buttonShown());
    EXPECT_FALSE(w.form->progressShown());
    EXPECT_EQ(w.settings.value("File"), dataFile("ram_byte.s19"));  // chosen as a pick
    w.front.port = 5;
    w.form->FormActivate();  // later activations change nothing
    EXPECT_EQ(w.front.port, 5);
}

// A bad value takes its default, the box names it and the store once, the rest loads, and
// the next close writes nothing invalid back (the old rule stopped the load and stored Baud=0).
TEST(MainWindowActivation, BadStoredIntegersTakeTheirDefaults) {
    DesktopWorld w;
    w.settings.values = {{"COM", "abc"}, {"Baud", "fast"}, {"Top", "40"}, {"Left", "50"}};
    w.form->FormActivate();
    ASSERT_EQ(w.front.boxes.size(), 1u);
    EXPECT_EQ(w.front.boxes[0].kind, "error");
    EXPECT_EQ(w.front.boxes[0].text,
              "The setting \"COM\" in /home/user/.config/teldo/teldowin.ini: 'abc' is not a valid "
              "integer value; 1 is used instead.");
    EXPECT_EQ(w.front.port, 0);
    EXPECT_EQ(w.form->baudRate(), 38400);
    EXPECT_EQ(w.front.at.top, 40);
    EXPECT_EQ(w.front.at.left, 50);
    EXPECT_TRUE(w.form->buttonShown());
    EXPECT_FALSE(w.form->progressShown());
    EXPECT_TRUE(w.form->FormCloseQuery());
    EXPECT_EQ(w.settings.value("COM"), "1");
    EXPECT_EQ(w.settings.value("Baud"), "38400");
    w.form->FormActivate();
    EXPECT_EQ(w.front.boxes.size(), 1u);
}

TEST(MainWindowClose, CloseStoresExitDoesNot) {
    DesktopWorld w;
    activate(w);
    w.form->N576001Click();
    w.front.port = 4;
    w.front.at = {60, 70, 520, 220};
    w.front.listLines = {"first line", "second line"};
    w.form->Exit1Click();
    EXPECT_TRUE(w.front.quitAsked);
    EXPECT_EQ(w.settings.value("COM"), "-");  // Exit stores nothing

    w.front.show();  // the HW info dialog open: its caption is no file
    EXPECT_TRUE(w.form->FormCloseQuery());
    EXPECT_FALSE(w.front.dialogShown);
    EXPECT_EQ(w.settings.value("COM"), "5");
    EXPECT_EQ(w.settings.value("Baud"), "57600");
    EXPECT_EQ(w.settings.value("Top"), "70");
    EXPECT_EQ(w.settings.value("Left"), "60");
    EXPECT_EQ(w.settings.value("Height"), "220");
    EXPECT_EQ(w.settings.value("Width"), "520");
    EXPECT_EQ(w.settings.value("File"), "-");
    EXPECT_EQ(slurp(w.path("TELDO.txt")), "first line\r\nsecond line\r\n");
}

TEST(MainWindowClose, UnwritableDesktopFileIsReportedAndTheWindowCloses) {
    DesktopWorld w;
    activate(w);
    w.form->setDesktopFileName(w.path("no-such-folder/TELDO.txt"));
    EXPECT_TRUE(w.form->FormCloseQuery());
    ASSERT_EQ(w.front.boxes.size(), 1u);
    EXPECT_EQ(w.front.boxes[0].text, "Cannot create file \"" + w.path("no-such-folder/TELDO.txt") +
                                         "\". No such file or directory");
    EXPECT_EQ(w.settings.value("Baud"), "38400");
}

// Another member of a group folder planted TELDO.txt -> a file of root's: closing does not
// truncate it; the box names the file and why, and the window still closes.
TEST(MainWindowClose, PlantedDesktopFileSymlinkInAGroupFolderIsNotFollowed) {
    DesktopWorld w;
    activate(w);
    const std::string folder = w.path("group");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
    const std::string victim = w.path("victim");
    { std::FILE* f = std::fopen(victim.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("keep", f); std::fclose(f); }
    const std::string planted = folder + "/TELDO.txt";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    w.form->setDesktopFileName(planted);
    EXPECT_TRUE(w.form->FormCloseQuery());
    ASSERT_EQ(w.front.boxes.size(), 1u);
    EXPECT_EQ(w.front.boxes[0].text,
              "Cannot create file \"" + planted + "\". It is a symbolic link in a folder others can write to.");
    EXPECT_EQ(slurp(victim), "keep");
}

TEST(MainWindowMenu, BaudItemsAndTheMenuOnTheRightButtonOnly) {
    DesktopWorld w;
    struct Item {
        void (TDLForm::*click)();
        MenuItem item;
        int rate;
    };
    const Item items[] = {{&TDLForm::N768001Click, MenuItem::N768001, 76800},
                          {&TDLForm::N576001Click, MenuItem::N576001, 57600},
                          {&TDLForm::N384001Click, MenuItem::N384001, 38400},
                          {&TDLForm::N192001Click, MenuItem::N192001, 19200},
                          {&TDLForm::N96001Click, MenuItem::N96001, 9600}};
    for (const Item& item : items) {
        (w.form.get()->*item.click)();
        EXPECT_EQ(w.form->baudRate(), item.rate);
        for (const Item& other : items) EXPECT_EQ(w.front.isChecked(other.item), &other == &item);
    }
    w.form->FormMouseDown(MouseButton::Left, 5, 6);
    w.form->FormMouseDown(MouseButton::Right, 330, 56);
    EXPECT_EQ(w.front.menuAt, (std::vector<std::vector<int>>{{330, 56}}));
}

TEST(SerialWindow, TimerHandshakeAndCloseOnlyHides) {
    DesktopWorld w;
    EXPECT_TRUE(w.serialTimer.running);
    EXPECT_EQ(w.serialTimer.intervalMs, kSerialTimerIntervalMs);
    EXPECT_EQ(w.timer1.intervalMs, kTimer1IntervalMs);
    EXPECT_EQ(w.serialWindow.cleared, 1);
    EXPECT_FALSE(w.serial->FormCloseQuery());
    EXPECT_TRUE(w.serialWindow.hidden);
}

}  // namespace
}  // namespace teldo::test
