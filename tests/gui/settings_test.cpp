#include "gui/settings.h"
#include "tests/gui/settings_access.h"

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

    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[SOFTWARE]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Zelvic908\\Baud=38400"), std::string::npos) << text.str();
}

TEST_F(RegistryTest, UnwritableStoreKeepsDefaultsAndStoresNothing) {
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
