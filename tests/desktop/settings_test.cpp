// The settings rules over a store (ReadReg*, WriteReg*) and LoadDesktop / SaveDesktop of the
// main window: order, defaults, the port and baud rules, the stop at a bad integer, the
// placement bounds and what a save writes.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_front.h"

namespace teldo::test {
namespace {

// The whole text must be one signed decimal number that fits a 32-bit int. A leading sign is
// accepted, while a leading blank, trailing letters or a sign alone make an error. An empty text
// is no error and gives the default, 7 here.
TEST(Registry, IntegerTexts) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied. 2147483647 and 2147483648 lie on either side of the upper limit: the
    // first is read, the second is refused rather than wrapped.
    const Case cases[] = {
        {"", true, 7},  // empty: the default
        {"115200", true, 115200},
        {"-5", true, -5},
        {"+3", true, 3},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"abc", false, 0},
        {"12ab", false, 0},
        {"2147483648", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {" 5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemorySettings store;
        store.values["COM"] = c.text;
        const IntResult result = ReadRegInt(store, "COM", 7);
        EXPECT_EQ(result.ok(), c.ok);
        // A result holds either a value or an error, so the check follows the expected outcome.
        // The error quotes the text unchanged, so the blank in " 5" stays visible.
        if (c.ok) {
            EXPECT_EQ(result.value(), c.value);
        } else {
            EXPECT_EQ(result.error(), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

// Reading each text with both defaults tells a recognised word from a fallback. "False" gives
// false twice, while "1" gives true and then false, which means the default was returned.
TEST(Registry, BooleanTextsAreCaseSensitiveAndStringsDefaultWhenEmpty) {
    struct Case {
        const char* text;
        bool whenDefaultTrue;
        bool whenDefaultFalse;
    };
    const Case cases[] = {
        {"True", true, true},   {"False", false, false}, {"true", true, false},
        {"FALSE", true, false}, {"1", true, false},      {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MemorySettings store;
        store.values["PrevRead"] = c.text;
        EXPECT_EQ(ReadRegBool(store, "PrevRead", true), c.whenDefaultTrue);
        EXPECT_EQ(ReadRegBool(store, "PrevRead", false), c.whenDefaultFalse);
    }
    // A missing key and a key holding an empty text are treated alike: both give the default.
    MemorySettings store;
    EXPECT_EQ(ReadRegString(store, "File", "dflt"), "dflt");
    store.values["File"] = "";
    EXPECT_EQ(ReadRegString(store, "File", "dflt"), "dflt");
    // The writer must use the exact spelling the reader knows. A stored "false" would come back as
    // true wherever the default is true.
    WriteRegBool(store, "PrevRead", false);
    WriteRegInt(store, "Top", -12);
    EXPECT_EQ(store.values["PrevRead"], "False");
    EXPECT_EQ(store.values["Top"], "-12");
}

TEST(LoadDesktop, FirstRunRestoresTheDefaultsInOrder) {
    DesktopWorld w;
    // Drops whatever the setup logged, so that the exact comparison below covers LoadDesktop
    // alone.
    w.front.log.clear();
    EXPECT_EQ(w.form->LoadDesktop(), "");
    // Top, Left, Height and Width are applied one by one in that order, and each step logs the
    // whole placement as left,top widthxheight. The lines therefore show 310 become 249, then 175
    // become 209, then 376 become 542.
    const std::vector<std::string> expected = {
        "port 0",
        "placement 310,183 376x175",
        "placement 249,183 376x175",
        "placement 249,183 376x209",
        "placement 249,183 542x209",
        "Label1 ",
        "Label1 ",
    };
    EXPECT_EQ(w.front.log, expected);
    EXPECT_EQ(w.form->baudRate(), 38400);
    EXPECT_TRUE(w.front.isChecked(MenuItem::N384001));
    EXPECT_TRUE(w.form->prevRead());
    EXPECT_EQ(w.form->desktopFileName(), w.path("TELDO.txt"));
    EXPECT_EQ(w.form->historyFileName(), w.path("TELDO.his"));
}

TEST(LoadDesktop, StoredValuesAreApplied) {
    DesktopWorld w;
    // The file has to exist, since a stored name that cannot be found leaves Label1 blank.
    const std::string fw = w.path("fw.s19");
    std::ofstream(fw) << "S9030000FC\n";
    w.settings.values = {{"COM", "16"},       {"Baud", "76800"},  {"Top", "100"},
                         {"Left", "20"},      {"Height", "300"},  {"Width", "400"},
                         {"File", fw},        {"DialogDir", "/some/dir/"}, {"PrevRead", "False"}};
    EXPECT_EQ(w.form->LoadDesktop(), "");
    // The stored port counts from 1 and the front's index from 0, so "16" becomes 15, the highest
    // index.
    EXPECT_EQ(w.front.port, 15);
    EXPECT_EQ(w.form->baudRate(), 76800);
    EXPECT_EQ(w.front.at.left, 20);
    EXPECT_EQ(w.front.at.top, 100);
    EXPECT_EQ(w.front.at.width, 400);
    EXPECT_EQ(w.front.at.height, 300);
    EXPECT_EQ(w.front.shown(Control::Label1), fw);
    EXPECT_EQ(w.form->dialogFolder(), "/some/dir/");
    EXPECT_FALSE(w.form->prevRead());
    EXPECT_EQ(w.form->desktopFileName(), w.path("TELDO.txt"));  // beside the file
}

// COM 1 to 16 become index 0 to 15, and a number outside that range becomes -1, no port. A rate
// that is not offered, such as 115200 or 4800, falls back to 38400. Neither case produces a
// message, unlike a text that is no number.
TEST(LoadDesktop, PortAndBaudRules) {
    struct Case {
        const char* com;
        int index;
        const char* baud;
        int rate;
    };
    const Case cases[] = {
        {"1", 0, "9600", 9600},     {"0", -1, "19200", 19200}, {"17", -1, "57600", 57600},
        {"-3", -1, "38400", 38400}, {"2", 1, "115200", 38400}, {"3", 2, "4800", 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        DesktopWorld w;
        w.settings.values = {{"COM", c.com}, {"Baud", c.baud}};
        EXPECT_EQ(w.form->LoadDesktop(), "");
        EXPECT_EQ(w.front.port, c.index);
        EXPECT_EQ(w.form->baudRate(), c.rate);
        // The rate items exclude one another, so exactly one check mark must remain, also after a
        // fallback.
        int checked = 0;
        for (bool on : w.front.checked) checked += on;
        EXPECT_EQ(checked, 1);
    }
}

TEST(LoadDesktop, NonNumericValueTakesItsDefaultAndTheRestLoads) {
    struct Case {
        const char* name;
        const char* defaultText;
    };
    const Case cases[] = {{"COM", "1"}, {"Baud", "38400"}, {"Top", "183"}, {"Width", "542"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopWorld w;
        // Each case starts from four good values and spoils one, which shows that the bad value
        // does not stop the others from loading.
        w.settings.values = {{"COM", "2"}, {"Baud", "9600"}, {"Top", "100"}, {"Width", "500"}};
        w.settings.values[c.name] = "abc";
        EXPECT_EQ(w.form->LoadDesktop(), "The setting \"" + std::string(c.name) +
                                             "\" in /home/user/.config/teldo/teldowin.ini: 'abc' is "
                                             "not a valid integer value; " +
                                             c.defaultText + " is used instead.");
        // The spoiled setting must hold its default and the others their stored value. With "Top"
        // spoiled, top is 183 while the port is still 2, the rate 9600 and the width 500.
        const auto expect = [&](const char* name, int loaded, int got) {
            EXPECT_EQ(got, std::string(c.name) == name ? std::stoi(c.defaultText) : loaded) << name;
        };
        expect("COM", 2, w.front.port + 1);
        expect("Baud", 9600, w.form->baudRate());
        expect("Top", 100, w.front.at.top);
        expect("Width", 500, w.front.at.width);
        EXPECT_TRUE(w.form->prevRead());
    }
}

TEST(LoadDesktop, RefusedStoreIsOneLineNamingTheFile) {
    DesktopWorld w;
    // The reason is a sentence without its subject: the message puts "It" before it and a full
    // stop after it.
    w.settings.refused = "is a symbolic link in a folder others can write to";
    EXPECT_EQ(w.form->LoadDesktop(),
              "The settings file \"/home/user/.config/teldo/teldowin.ini\" is not used. It is a "
              "symbolic link in a folder others can write to.");
}

// Within the 32-bit limits without overflow, within the desktop's size, and with the title
// bar on the desktop (1920 x 1080 here; 30 px of title bar, a grip of 40 px).
TEST(LoadDesktop, PlacementStaysWithinBoundsAndOnTheDesktop) {
    struct Case {
        const char* value;
        Placement expected;
    };
    // Expected values are left, top, width, height. Sizes are held between 0 and the desktop's
    // size. Left runs from 40 - width to 1920 - 40 = 1880, and top from 30 to 1080 - 40 = 1040.
    // With the lowest int the width becomes 0, so left stops at 40.
    const Case cases[] = {
        {"-2147483648", {40, 30, 0, 0}},
        {"2147483647", {1880, 1040, 1920, 1080}},
        {"-1000000", {40, 30, 0, 0}},
        {"300", {300, 300, 300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DesktopWorld w;
        for (const char* name : {"Top", "Left", "Height", "Width"}) w.settings.values[name] = c.value;
        EXPECT_EQ(w.form->LoadDesktop(), "");
        EXPECT_EQ(w.front.at.left, c.expected.left);
        EXPECT_EQ(w.front.at.top, c.expected.top);
        EXPECT_EQ(w.front.at.width, c.expected.width);
        EXPECT_EQ(w.front.at.height, c.expected.height);
    }
    DesktopWorld w;  // left of the desktop: a grip of the title bar still shows
    // The lower bound of left depends on the width: 40 - 500 = -460, so -2000 is raised to -460.
    w.settings.values = {{"Left", "-2000"}, {"Width", "500"}};
    EXPECT_EQ(w.form->LoadDesktop(), "");
    EXPECT_EQ(w.front.at.left, 40 - 500);
}

TEST(LoadDesktop, VanishedFileBlanksTheLabelAndKeepsTheDesktopFile) {
    DesktopWorld w;
    // The file is never created. Its absence blanks the label but yields no message, so the load
    // still returns an empty text.
    w.settings.values = {{"File", w.path("gone.s19")}, {"PrevRead", "true"}};
    EXPECT_EQ(w.form->LoadDesktop(), "");
    EXPECT_EQ(w.front.shown(Control::Label1), "");
    EXPECT_EQ(w.form->desktopFileName(), w.path("TELDO.txt"));
    EXPECT_TRUE(w.form->prevRead());  // "true" in lower case is the default
}

TEST(SaveDesktop, StoresEverySettingAndTheMessageLines) {
    DesktopWorld w;
    w.front.port = 2;
    w.form->N576001Click();
    // Four different numbers, in the order left, top, width, height, so that two swapped settings
    // would show.
    w.front.at = {2, 1, 4, 3};
    w.form->setFileCaption(w.path("fw/app.s19"));
    w.front.listLines = {"File: x", "Connect...", ""};
    // The old content is longer than the new, so a save that did not truncate the file would leave
    // a tail behind.
    std::ofstream(w.path("TELDO.txt")) << "an older and longer file\r\n\r\n\r\n";
    EXPECT_EQ(w.form->SaveDesktop(), "");
    EXPECT_EQ(w.settings.value("COM"), "3");
    EXPECT_EQ(w.settings.value("Baud"), "57600");
    EXPECT_EQ(w.settings.value("Top"), "1");
    EXPECT_EQ(w.settings.value("Left"), "2");
    EXPECT_EQ(w.settings.value("Height"), "3");
    EXPECT_EQ(w.settings.value("Width"), "4");
    EXPECT_EQ(w.settings.value("File"), w.path("fw/app.s19"));
    EXPECT_EQ(w.settings.value("DialogDir"), w.path("fw/"));
    // Each list line ends in CR LF, the empty last one included: three lines, three line ends.
    EXPECT_EQ(slurp(w.path("TELDO.txt")), "File: x\r\nConnect...\r\n\r\n");
}

TEST(SaveDesktop, EmptyFileLabelLeavesFileAndNoPortRoundTripsAsZero) {
    DesktopWorld w;
    // COM "0" loads as index -1 and is saved as -1 + 1 = 0. The named file is not there, so the
    // label is blank after the load, and a save with a blank label must leave File and DialogDir
    // as they were.
    w.settings.values = {{"COM", "0"}, {"File", "/old/a.s19"}, {"DialogDir", "/old/"}};
    EXPECT_EQ(w.form->LoadDesktop(), "");
    EXPECT_EQ(w.form->SaveDesktop(), "");
    EXPECT_EQ(w.settings.value("COM"), "0");
    EXPECT_EQ(w.settings.value("File"), "/old/a.s19");
    EXPECT_EQ(w.settings.value("DialogDir"), "/old/");
    EXPECT_EQ(slurp(w.path("TELDO.txt")), "");
}

}  // namespace
}  // namespace teldo::test
