/*
 * Checks that settings survive as exact texts in an INI file, that absent or unusable files yield
 * the caller's defaults, and where the file is looked for. Most cases take their path from the
 * fixture, which names a file through TELDO_SETTINGS without creating it. Values go in through the
 * writers and are compared both through the readers and by looking at the file directly, so an
 * error shared by reader and writer still shows. Tests that need another path set the variable
 * again before the call, since the wrappers build a new store each time.
 */
#include "gui/settings.h"
#include "tests/gui/settings_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "settings_fixture.h"

namespace teldo {
namespace {

using RegistryTest = SettingsFileTest;

// Nothing has been written yet, so the defaults come back. A missing integer still counts as ok(),
// and both boolean defaults are tried because a fixed answer would match one of them.
TEST_F(RegistryTest, MissingStoreGivesDefaults) {
    EXPECT_EQ(ReadRegString("File", "none"), "none");
    EXPECT_EQ(ReadRegInt("Baud", 38400).value(), 38400);
    EXPECT_TRUE(ReadRegInt("Baud", 38400).ok());
    EXPECT_TRUE(ReadRegBool("PrevRead", true));
    EXPECT_FALSE(ReadRegBool("PrevRead", false));
}

TEST_F(RegistryTest, WritersStoreExactTexts) {
    WriteRegInt("Baud", 38400);
    WriteRegInt("Top", -12);
    WriteRegBool("PrevRead", true);
    WriteRegBool("Other", false);
    WriteRegString("File", "C:\\fw\\app.s19");
    EXPECT_EQ(stored("Baud"), QVariant(QStringLiteral("38400")));
    EXPECT_EQ(stored("Top"), QVariant(QStringLiteral("-12")));
    EXPECT_EQ(stored("PrevRead"), QVariant(QStringLiteral("True")));
    EXPECT_EQ(stored("Other"), QVariant(QStringLiteral("False")));
    EXPECT_EQ(ReadRegString("File", ""), "C:\\fw\\app.s19");

    // QSettings turns the first part of a key into the section and joins the rest with a
    // backslash: SOFTWARE/Zelvic908/Baud becomes Zelvic908\Baud under [SOFTWARE].
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[SOFTWARE]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Zelvic908\\Baud=38400"), std::string::npos) << text.str();
}

TEST_F(RegistryTest, UnwritableStoreKeepsDefaultsAndStoresNothing) {
    std::string blocked = dir_ + "/plain-file";
    // A regular file as the parent makes the path impossible for every user, root included, which
    // permission bits would not.
    std::ofstream(blocked) << "x";
    std::string inside = blocked + "/settings.ini";  // a folder that cannot exist
    setenv("TELDO_SETTINGS", inside.c_str(), 1);
    WriteRegInt("COM", 5);
    EXPECT_EQ(ReadRegInt("COM", 1).value(), 1);
    EXPECT_EQ(settingsFilePath(), QString::fromStdString(inside));
}

// Another member of the folder's group plants the settings file as a symlink to a file of
// theirs choosing: in a folder others can write to it is neither read nor written through;
// in the user's own folder a symlink is the user's and is followed.
TEST_F(RegistryTest, SymlinkInASharedFolderIsNeitherReadNorWritten) {
    struct Case {
        mode_t folderMode;
        bool followed;
    };
    // Group write alone and write for everybody are both refused; a folder writable by its owner
    // alone is accepted. The folder names and traces show the mode in decimal, so 0700 appears as
    // 448.
    const Case cases[] = {{02775, false}, {0777, false}, {0700, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderMode);
        const std::string folder = dir_ + "/group-" + std::to_string(c.folderMode);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // mkdir filters its mode through the umask, so chmod sets the exact bits. With umask 022,
        // 0777 would otherwise become 0755 and the folder would not be shared.
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        const std::string victim = dir_ + "/victim.ini";
        const std::string planted = "[SOFTWARE]\nZelvic908\\Baud=9600\n";
        std::ofstream(victim) << planted;
        const std::string file = folder + "/teldowin.ini";
        ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
        setenv("TELDO_SETTINGS", file.c_str(), 1);

        EXPECT_EQ(ReadRegInt("Baud", 38400).value(), c.followed ? 9600 : 38400);
        WriteRegInt("COM", 5);
        std::ifstream in(victim);
        std::stringstream text;
        text << in.rdbuf();
        // lstat describes the link itself, where stat would describe the victim file.
        struct stat status {};
        ASSERT_EQ(lstat(file.c_str(), &status), 0);
        if (c.followed) {
            EXPECT_NE(text.str().find("COM=5"), std::string::npos) << text.str();
            EXPECT_EQ(IniSettings().refusal(), "");
        } else {
            EXPECT_EQ(text.str(), planted);
            EXPECT_TRUE(S_ISLNK(status.st_mode));  // not replaced either
            EXPECT_EQ(IniSettings().refusal(), "is a symbolic link in a folder others can write to");
        }
        unlink(file.c_str());
    }
}

// A plain open of a FIFO waits for the other end, so a regression here would hang the test rather
// than fail it.
TEST_F(RegistryTest, FifoInPlaceOfTheFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    WriteRegInt("COM", 5);
    EXPECT_EQ(ReadRegInt("COM", 1).value(), 1);
    EXPECT_EQ(IniSettings().refusal(), "is not a regular file");
    EXPECT_EQ(IniSettings().location(), file_);
}

// Uses no fixture, because SetUp would set the very override that has to be absent. Only the path
// is computed; nothing is opened.
TEST(SettingsLocation, UserConfigFolderWhenNotOverridden) {
    unsetenv("TELDO_SETTINGS");
    setenv("XDG_CONFIG_HOME", "/tmp/teldo-xdg-config", 1);
    EXPECT_EQ(settingsFilePath(), QStringLiteral("/tmp/teldo-xdg-config/teldo/teldowin.ini"));
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace teldo
