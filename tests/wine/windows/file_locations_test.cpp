// The history and desktop files' folder on Windows: the program's own when files can be
// made there, else %LOCALAPPDATA%\teldo\ (made when missing).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "download/file_locations.h"

namespace teldo {
namespace {

TEST(FileLocations, ProgramFolderIsTheExecutablesWithItsSeparator) {
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(std::string(self).rfind(folder, 0), 0u) << self;
    EXPECT_EQ(std::string(self).find('\\', folder.size()), std::string::npos) << self;
    // A folder where files can be made is kept.
    EXPECT_EQ(filesFolder(folder), folder);
    EXPECT_EQ(historyFileName(folder), folder + "TELDO.his");
}

TEST(FileLocations, AFolderWithoutRoomFallsBackToLocalAppData) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const std::string local = std::string(temp) + "teldo-locations-" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(_putenv_s("LOCALAPPDATA", local.c_str()), 0);
    const std::string missing = std::string(temp) + "no-such-folder\\";
    EXPECT_EQ(filesFolder(missing), local + "\\teldo\\");
    const DWORD attributes = GetFileAttributesA((local + "\\teldo").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    RemoveDirectoryA((local + "\\teldo").c_str());
    RemoveDirectoryA(local.c_str());
    // Without LOCALAPPDATA there is nowhere else: the program's folder as given.
    ASSERT_EQ(_putenv_s("LOCALAPPDATA", ""), 0);
    EXPECT_EQ(filesFolder(missing), missing);
}

}  // namespace
}  // namespace teldo
