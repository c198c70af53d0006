/*
 * Checks how desktop state moves between the settings file and a window, using a fake window in
 * place of the real one. Loading is judged by the ordered list of setter calls: port, baud rate,
 * placement, file label, dialog folder, then the previous-read switch. Saving is judged by reading
 * back the raw stored values and the bytes of the desktop text file. Both operations return an
 * empty string on success and a message on failure. The fixture supplies the settings file and its
 * folder, so a test stores its values first and then loads or saves.
 */
#include "gui/desktop.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/settings.h"
#include "settings_fixture.h"

namespace teldo {
namespace {

// Records every change LoadDesktop makes, in order.
class FakeWindow : public DesktopWindow {
public:
    // Logging setters record the call before they change the field, so a test sees both the order
    // of the calls and the final value.
    int portIndex() const override { return port; }
    void setPortIndex(int index) override { log("port " + std::to_string(index)); port = index; }
    // The baud rate has no setter in this interface; it is changed by the same click handlers a
    // user would reach, and all five end in baud().
    void N96001Click() override { baud(9600); }
    void N192001Click() override { baud(19200); }
    void N384001Click() override { baud(38400); }
    void N576001Click() override { baud(57600); }
    void N768001Click() override { baud(76800); }
    int baudRate() const override { return rate; }
    int placementTop() const override { return top; }
    int placementLeft() const override { return left; }
    int placementHeight() const override { return height; }
    int placementWidth() const override { return width; }
    void setPlacementTop(int v) override { log("top " + std::to_string(v)); top = v; }
    void setPlacementLeft(int v) override { log("left " + std::to_string(v)); left = v; }
    void setPlacementHeight(int v) override { log("height " + std::to_string(v)); height = v; }
    void setPlacementWidth(int v) override { log("width " + std::to_string(v)); width = v; }
    QString fileCaption() const override { return caption; }
    void setFileCaption(const QString& c) override { log("file " + c.toStdString()); caption = c; }
    void setDialogFolder(const QString& f) override { log("dialog " + f.toStdString()); }
    void setPrevRead(bool on) override { log(on ? "prevRead on" : "prevRead off"); }
    QStringList messageLines() const override { return lines; }
    QString desktopFileName() const override { return desktop; }
    // Not logged, so the expected call lists leave it out and the tests check `desktop` on its
    // own.
    void setDesktopFileName(const QString& name) override { desktop = name; }

    void baud(int r) { log("baud " + std::to_string(r)); rate = r; }
    void log(const std::string& entry) { calls.push_back(entry); }

    std::vector<std::string> calls;
    // These start values differ from the defaults a first run restores (port 0, baud 38400, top
    // 183), so a setter that was skipped shows up.
    int port = 5, rate = 0, top = 1, left = 2, height = 3, width = 4;
    QString caption;
    QStringList lines;
    QString desktop = QStringLiteral("/prog/TELDO.txt");
};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh window and an
// empty call log.
class DesktopTest : public SettingsFileTest {
protected:
    std::string slurp(const std::string& name) {
        // Binary mode keeps each \r\n as it is on disk, which the line-ending checks depend on.
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    FakeWindow window;
};

TEST_F(DesktopTest, FirstRunRestoresDefaults) {
    EXPECT_EQ(LoadDesktop(window), "");
    // With nothing stored, the label is set twice: first to the stored name, here empty, then
    // blanked because no such file exists. The desktop file name keeps its old value.
    const std::vector<std::string> expected = {
        "port 0",     "baud 38400", "top 183", "left 249",    "height 209",
        "width 542", "file ",      "file ",   "dialog ", "prevRead on",
    };
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(window.desktop, "/prog/TELDO.txt");
}

TEST_F(DesktopTest, StoredValuesAreApplied) {
    std::string fw = dir_ + "/fw.s19";
    // The file has to exist, or the load would blank the label and leave the desktop file name
    // alone. Since it does, the label is set once and TELDO.txt is placed in the same folder.
    std::ofstream(fw) << "S9030000FC\n";
    // COM is stored counting from 1 and the port index counts from 0, so 16 becomes index 15, the
    // highest one accepted.
    WriteRegInt("COM", 16);
    WriteRegInt("Baud", 76800);
    WriteRegInt("Top", 10);
    WriteRegInt("Left", 20);
    WriteRegInt("Height", 300);
    WriteRegInt("Width", 400);
    WriteRegString("File", QString::fromStdString(fw));
    WriteRegString("DialogDir", "/some/dir/");
    WriteRegBool("PrevRead", false);
    EXPECT_EQ(LoadDesktop(window), "");
    const std::vector<std::string> expected = {
        "port 15",          "baud 76800",       "top 10",           "left 20",
        "height 300",       "width 400",        "file " + fw,       "dialog /some/dir/",
        "prevRead off",
    };
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(window.desktop.toStdString(), dir_ + "/TELDO.txt");
}

TEST_F(DesktopTest, PortAndBaudRules) {
    struct Case {
        const char* com;
        int index;
        const char* baud;
        int rate;
    };
    // COM 1 to 16 maps to index 0 to 15; 0, 17 and -3 fall outside and select no port, index -1. A
    // rate without a click handler, such as 115200 or 4800, falls back to 38400.
    const Case cases[] = {
        {"1", 0, "9600", 9600},   {"0", -1, "19200", 19200}, {"17", -1, "57600", 57600},
        {"-3", -1, "38400", 38400}, {"2", 1, "115200", 38400}, {"3", 2, "4800", 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        store("COM", c.com);
        store("Baud", c.baud);
        EXPECT_EQ(LoadDesktop(window), "");
        EXPECT_EQ(window.port, c.index);
        EXPECT_EQ(window.rate, c.rate);
    }
}

TEST_F(DesktopTest, NonNumericValueStopsTheLoadThere) {
    struct Case {
        const char* name;
        std::vector<std::string> applied;
    };
    const Case cases[] = {
        {"COM", {}},
        {"Baud", {"port 0"}},
        {"Top", {"port 0", "baud 38400"}},
        {"Width", {"port 0", "baud 38400", "top 183", "left 249", "height 209"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the previous row's settings so that only one bad value is stored at a time. The
        // first row has no file to delete yet, hence the expected -1.
        ASSERT_EQ(std::remove(file_.c_str()), c.name == std::string("COM") ? -1 : 0);
        store(c.name, "abc");
        window.calls.clear();
        EXPECT_EQ(LoadDesktop(window), "'abc' is not a valid integer value");
        // Values are applied as they are read, with no rollback: a bad Width leaves port, baud,
        // top, left and height already set.
        EXPECT_EQ(window.calls, c.applied);
    }
}

TEST_F(DesktopTest, LowerCaseTrueKeepsPrevReadOn) {
    store("PrevRead", "true");
    EXPECT_EQ(LoadDesktop(window), "");
    EXPECT_EQ(window.calls.back(), "prevRead on");
}

TEST_F(DesktopTest, VanishedFileBlanksTheLabelAndKeepsTheDesktopFile) {
    WriteRegString("File", QString::fromStdString(dir_ + "/gone.s19"));
    EXPECT_EQ(LoadDesktop(window), "");
    EXPECT_EQ(window.caption, "");
    EXPECT_EQ(window.desktop, "/prog/TELDO.txt");
}

TEST_F(DesktopTest, SaveStoresEverySettingAndTheMessageLines) {
    window.port = 2;
    window.rate = 57600;
    window.caption = QString::fromStdString(dir_ + "/fw/app.s19");
    // The trailing empty line counts as a line of its own: every entry is followed by \r\n, so the
    // file ends in two line breaks.
    window.lines = {"File: x", "Connect...", ""};
    window.desktop = QString::fromStdString(dir_ + "/TELDO.txt");
    // Longer than the new text, so leftover bytes would show if the save did not truncate the
    // file.
    std::ofstream(dir_ + "/TELDO.txt") << "an older and longer file\r\n\r\n\r\n";
    EXPECT_EQ(SaveDesktop(window), "");
    // Index 2 is stored as 3, the reverse of the shift made when loading. Numbers are compared as
    // strings because that is how they are stored.
    EXPECT_EQ(stored("COM"), QVariant(QStringLiteral("3")));
    EXPECT_EQ(stored("Baud"), QVariant(QStringLiteral("57600")));
    EXPECT_EQ(stored("Top"), QVariant(QStringLiteral("1")));
    EXPECT_EQ(stored("Left"), QVariant(QStringLiteral("2")));
    EXPECT_EQ(stored("Height"), QVariant(QStringLiteral("3")));
    EXPECT_EQ(stored("Width"), QVariant(QStringLiteral("4")));
    EXPECT_EQ(stored("File").toString().toStdString(), dir_ + "/fw/app.s19");
    // The dialog folder is taken from the file label, up to and including the last slash.
    EXPECT_EQ(stored("DialogDir").toString().toStdString(), dir_ + "/fw/");
    EXPECT_EQ(slurp(dir_ + "/TELDO.txt"), "File: x\r\nConnect...\r\n\r\n");
}

TEST_F(DesktopTest, EmptyFileLabelLeavesFileAndDialogDirStored) {
    WriteRegString("File", "/old/a.s19");
    WriteRegString("DialogDir", "/old/");
    // Moves the desktop file into the test's folder so that the save can create it.
    window.desktop = QString::fromStdString(dir_ + "/TELDO.txt");
    EXPECT_EQ(SaveDesktop(window), "");
    EXPECT_EQ(stored("File"), QVariant(QStringLiteral("/old/a.s19")));
    EXPECT_EQ(stored("DialogDir"), QVariant(QStringLiteral("/old/")));
    EXPECT_EQ(slurp(dir_ + "/TELDO.txt"), "");
}

TEST_F(DesktopTest, NoPortSelectedRoundTripsAsZero) {
    store("COM", "0");
    window.desktop = QString::fromStdString(dir_ + "/TELDO.txt");
    EXPECT_EQ(LoadDesktop(window), "");
    EXPECT_EQ(SaveDesktop(window), "");
    // COM 0 loads as index -1 and is saved as -1 + 1 = 0, so having no port selected survives a
    // round trip.
    EXPECT_EQ(stored("COM"), QVariant(QStringLiteral("0")));
}

TEST_F(DesktopTest, UnwritableDesktopFileIsReportedAfterTheSettingsAreStored) {
    window.rate = 9600;
    window.desktop = QString::fromStdString(dir_ + "/missing-folder/TELDO.txt");
    EXPECT_EQ(SaveDesktop(window).toStdString(),
              "Cannot create file \"" + dir_ + "/missing-folder/TELDO.txt\". No such file or directory");
    // The settings are written before the text file, so a failure there does not lose them.
    EXPECT_EQ(stored("Baud"), QVariant(QStringLiteral("9600")));
}

}  // namespace
}  // namespace teldo
