// The HW info dialog's decisions through a fake front: the ID conversion, Set and Get with
// their modes and image changes, the empty-ID box, the caption swap, the cancel branch, and
// a file chosen while the dialog is shown.
#include <gtest/gtest.h>

#include "fake_front.h"

namespace teldo::test {
namespace {

TEST(HWInfoId, AtoiReading) {
    struct Case {
        const char* text;
        std::int32_t number;
    };
    const Case cases[] = {
        {"65", 65}, {"300", 300}, {"-1", -1}, {"abc", 0}, {"12ab", 12}, {" \t+7", 7}, {"   ", 0},
        {"-", 0}, {"- 5", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        // Beyond 32 bits the number wraps, keeping its own low bits.
        {"4294967361", 65}, {"2147483648", -2147483647 - 1},
        {"123456789012345678901234567890", 1312754386},
    };
    for (const Case& c : cases) EXPECT_EQ(idNumberFromText(c.text), c.number) << c.text;
}

void activate(DesktopWorld& w) {
    w.form->FormActivate();
    ASSERT_TRUE(w.front.boxes.empty());
}

TEST(HWInfoCaptions, ShownHiddenTwiceAndAFileChosenMeanwhile) {
    DesktopWorld w;
    activate(w);
    w.form->setFileCaption("/fw/app.s19");
    w.form->HWInfo1Click();
    EXPECT_TRUE(w.info->shown());
    EXPECT_EQ(w.front.shown(Control::Label1), "HW Info at 0x1F00.");
    EXPECT_EQ(w.front.shown(Control::Label3), "");
    w.form->HWInfo1Click();  // already shown: to the front only, nothing saved again
    EXPECT_EQ(w.front.raised, 1);
    w.mode.store(TransferMode::InfoRead);
    w.front.hide();
    EXPECT_EQ(w.front.shown(Control::Label1), "/fw/app.s19");
    EXPECT_EQ(w.front.shown(Control::Label3), "File:");
    EXPECT_EQ(w.mode.load(), TransferMode::FileDownload);

    // A file picked while shown is the one the label gets back.
    w.form->HWInfo1Click();
    const std::string chosen = dataFile("two_pages.s19");
    w.front.pick = chosen;
    w.form->Label1Click();
    EXPECT_EQ(w.front.shown(Control::Label1), chosen);
    w.front.hide();
    EXPECT_EQ(w.front.shown(Control::Label1), chosen);
    w.tick();
    EXPECT_EQ(w.front.shown(Control::Label1), chosen);
    EXPECT_TRUE(KellLetolteni(*w.image, TransferMode::FileDownload, 64));
}

TEST(HWInfoSet, IdBytesAndTheOnePageMarked) {
    struct Case {
        const char* text;
        std::uint8_t byte;
    };
    const Case cases[] = {{"65", 0x41}, {"300", 0x2C}, {"-1", 0xFF}, {"abc", 0x00}, {"12ab", 0x0C},
                          {" ", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DesktopWorld w;
        activate(w);
        w.front.port = -1;  // the start fails: no port is needed to see what Set did
        w.form->HWInfo1Click();
        w.image->infoFlags[0x3000] = 1;  // an earlier mark is cleared
        w.front.id = c.text;
        w.info->SetBtnClick();
        EXPECT_EQ(w.mode.load(), TransferMode::InfoWrite);
        EXPECT_EQ(w.image->imageData[0x1F00], c.byte);
        EXPECT_EQ(w.image->imageData[0x1F01], c.byte);
        int marked = 0;
        for (int a = 0; a < 0x10000; ++a) marked += w.image->infoFlags[a];
        EXPECT_EQ(marked, 2);
        for (int page = 0; page < kPageCount; ++page)
            EXPECT_EQ(KellLetolteni(*w.image, TransferMode::InfoWrite, page), page == kInfoPage);
        EXPECT_EQ(w.front.listLines.back(), "Cannot open serial port!");  // through Start
        EXPECT_TRUE(w.front.boxes.empty());
    }
}

TEST(HWInfoSet, EmptyIdShowsOnlyTheBox) {
    DesktopWorld w;
    activate(w);
    w.form->HWInfo1Click();
    w.image->imageData[0x1F00] = 0x77;
    w.front.id.clear();
    w.info->SetBtnClick();
    ASSERT_EQ(w.front.boxes.size(), 1u);
    EXPECT_EQ(w.front.boxes[0].kind, "dialog");
    EXPECT_EQ(w.front.boxes[0].caption, "Attention!");
    EXPECT_EQ(w.front.boxes[0].text, "The ID field must be filled!");
    EXPECT_EQ(w.mode.load(), TransferMode::FileDownload);
    EXPECT_EQ(w.image->imageData[0x1F00], 0x77);
    for (int page = 0; page < kPageCount; ++page)
        EXPECT_FALSE(KellLetolteni(*w.image, TransferMode::InfoWrite, page));
    EXPECT_TRUE(w.front.listLines.empty());
}

TEST(HWInfoGet, ModeOnlyAndTheInfoLineAtStart) {
    DesktopWorld w(true);
    ASSERT_TRUE(w.simReady) << w.simError;
    activate(w);
    w.form->HWInfo1Click();
    w.image->imageData[0x1F00] = 0x11;
    w.info->GetBtnClick();
    EXPECT_EQ(w.mode.load(), TransferMode::InfoRead);
    EXPECT_EQ(w.image->imageData[0x1F00], 0x11);
    EXPECT_EQ(w.front.listLines, (std::vector<std::string>{"HW Info at 0x1F00.", "Connect..."}));
    ASSERT_TRUE(w.awaitConnection());
    // The dialog's caption names no file: the first tick runs the read, and the caption stays.
    w.tick();
    EXPECT_EQ(w.front.shown(Control::Label2), "Successful.");
    EXPECT_EQ(w.front.comment, (std::vector<std::string>{"AA", "hc908-sim 68HC908 loader"}));
    EXPECT_EQ(w.mode.load(), TransferMode::FileDownload);
    EXPECT_EQ(w.front.shown(Control::Label1), "HW Info at 0x1F00.");
}

// Set or Get while the button offers Cancel, or during the end-of-run display: the cancel
// branch; the mode and the image changes remain, and the next press starts.
TEST(HWInfoButtons, CancelBranchWhileNotOfferingStart) {
    for (const bool set : {true, false}) {
        SCOPED_TRACE(set ? "Set" : "Get");
        DesktopWorld w(true);
        ASSERT_TRUE(w.simReady) << w.simError;
        activate(w);
        w.form->HWInfo1Click();
        w.front.id = "5";
        const auto press = [&] { set ? w.info->SetBtnClick() : w.info->GetBtnClick(); };
        press();
        ASSERT_EQ(w.link.linkState(), LinkState::AwaitingTarget);
        press();
        EXPECT_EQ(w.front.listLines.back(), "Connection is broken");
        EXPECT_EQ(w.front.shown(Control::Button1), "Start");
        EXPECT_FALSE(w.link.portHeld());
        EXPECT_EQ(w.mode.load(), set ? TransferMode::InfoWrite : TransferMode::InfoRead);
        press();
        EXPECT_EQ(w.front.listLines, (std::vector<std::string>{"HW Info at 0x1F00.", "Connect..."}));
        EXPECT_TRUE(w.link.readerRunning());
        w.form->Button1KeyDown(kVkEscape);
    }
}

TEST(HWInfoButtons, GetAfterSetKeepsTheLabelAndReadsTheNewId) {
    DesktopWorld w(true);
    ASSERT_TRUE(w.simReady) << w.simError;
    activate(w);
    w.form->HWInfo1Click();
    w.front.id = "66";
    w.info->SetBtnClick();
    ASSERT_TRUE(w.awaitConnection());
    w.tick();
    ASSERT_EQ(w.front.shown(Control::Label2), "Successful.");
    EXPECT_EQ(w.sim->flash()[0x1F00], 66);
    EXPECT_EQ(w.mode.load(), TransferMode::InfoWrite);  // until the dialog is hidden
    // Page 62 stays marked: the display comes back.
    w.tick(kCoolDownTicks);
    EXPECT_TRUE(w.form->startOffered());
    EXPECT_TRUE(w.form->buttonShown());
    w.sim->reset();
    w.info->GetBtnClick();
    ASSERT_TRUE(w.awaitConnection());
    w.tick();
    ASSERT_EQ(w.front.comment.size(), 2u);
    EXPECT_EQ(w.front.comment[0].substr(0, 2), "BB");
    w.front.hide();
    EXPECT_EQ(w.mode.load(), TransferMode::FileDownload);
}

}  // namespace
}  // namespace teldo::test
