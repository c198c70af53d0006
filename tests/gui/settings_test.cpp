/*
 * Checks the settings read and write routines against a real INI file that each fixture test gets
 * for itself through TELDO_SETTINGS. One side of an exchange usually goes through the fixture's
 * raw QSettings access, so a mistake made alike in a writer and its reader would still show.
 * Integer and boolean texts are driven by tables, and the reads pass a default so that a stored
 * value can be told from a fallback. The last test stands outside the fixture because it needs the
 * variable unset.
 */
#include "gui/settings.h"

#include <fstream>
#include <sstream>

#include "settings_fixture.h"

namespace teldo {
namespace {

using RegistryTest = SettingsFileTest;

TEST_F(RegistryTest, MissingStoreGivesDefaults) {
    EXPECT_EQ(ReadRegString("File", "none"), "none");
    EXPECT_EQ(ReadRegInt("Baud", 38400).value(), 38400);
    EXPECT_TRUE(ReadRegInt("Baud", 38400).ok());
    // Both defaults are tried, since either alone would also pass with a reader that returned a
    // constant.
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

    // The raw text pins the layout on disk: QSettings makes the first key segment the section and
    // writes the deeper separator as a backslash.
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[SOFTWARE]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Zelvic908\\Baud=38400"), std::string::npos) << text.str();
}

TEST_F(RegistryTest, IntegerTexts) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The accepted limits are those of a 32-bit int: 2147483648 is one past the top and has to
    // fail, not wrap to a negative number.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store("COM", QString::fromLatin1(c.text));
        // No number in the table is 7, so a result of 7 can come only from the default.
        IntResult result = ReadRegInt("COM", 7);
        EXPECT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result.value(), c.value);
        } else {
            EXPECT_EQ(result.error(),
                      QStringLiteral("'%1' is not a valid integer value").arg(c.text));
        }
    }
}

TEST_F(RegistryTest, BooleanTextsAreCaseSensitive) {
    struct Case {
        const char* text;
        bool whenDefaultTrue;
        bool whenDefaultFalse;
    };
    // Only the exact texts True and False decide. Any other text yields the default, which is why
    // "1" expects true in one column and false in the other.
    const Case cases[] = {
        {"True", true, true},   {"False", false, false}, {"true", true, false},
        {"FALSE", true, false}, {"1", true, false},      {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store("PrevRead", QString::fromLatin1(c.text));
        EXPECT_EQ(ReadRegBool("PrevRead", true), c.whenDefaultTrue);
        EXPECT_EQ(ReadRegBool("PrevRead", false), c.whenDefaultFalse);
    }
}

TEST_F(RegistryTest, EmptyStringGivesDefault) {
    store("File", "");
    EXPECT_EQ(ReadRegString("File", "dflt"), "dflt");
}

TEST_F(RegistryTest, UnwritableStoreKeepsDefaultsAndStoresNothing) {
    // A regular file stands where a folder is needed, which blocks the path even for root, whom
    // permission bits would not stop.
    std::string blocked = dir_ + "/plain-file";
    std::ofstream(blocked) << "x";
    std::string inside = blocked + "/settings.ini";  // a folder that cannot exist
    setenv("TELDO_SETTINGS", inside.c_str(), 1);
    WriteRegInt("COM", 5);
    EXPECT_EQ(ReadRegInt("COM", 1).value(), 1);
    EXPECT_EQ(settingsFilePath(), QString::fromStdString(inside));
}

TEST(SettingsLocation, UserConfigFolderWhenNotOverridden) {
    unsetenv("TELDO_SETTINGS");
    setenv("XDG_CONFIG_HOME", "/tmp/teldo-xdg-config", 1);
    EXPECT_EQ(settingsFilePath(), QStringLiteral("/tmp/teldo-xdg-config/teldo/teldowin.ini"));
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace teldo
