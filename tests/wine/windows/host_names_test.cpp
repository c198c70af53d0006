// Names on Windows: COM names as the system opens them, the settings file in %APPDATA%, and
// file names outside the ANSI code page, beyond MAX_PATH or in the \\?\ form.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/host_names.h"
#include "link/com_path.h"

namespace teldo {
namespace {

// A private folder under %TEMP%, named outside the ANSI code page; removed at the end.
class Folder {
public:
    // GetTempPathW's result ends in a backslash, so the name follows it directly; the process id
    // keeps test processes that run at the same time out of each other's folder.
    Folder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = utf8Text(temp) + "teldo-Прошивка-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(wideText(path_.c_str()).c_str(), nullptr);
    }
    ~Folder() {
        // Goes backwards because a folder is recorded before what is put in it, and
        // RemoveDirectoryW takes only an empty one. The list does not say which entries are
        // folders: DeleteFileW fails on those, and RemoveDirectoryW is tried next.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            const std::wstring name = wideFileName(it->c_str());
            if (!DeleteFileW(name.c_str())) RemoveDirectoryW(name.c_str());
        }
        RemoveDirectoryW(wideText(path_.c_str()).c_str());
    }
    const std::string& path() const { return path_; }
    // Makes one level only, so a nested name needs its parent made by an earlier call.
    std::string folder(const std::string& name) {
        const std::string full = path_ + "\\" + name;
        CreateDirectoryW(wideFileName(full.c_str()).c_str(), nullptr);
        made_.push_back(full);
        return full;
    }
    // Binary mode keeps the "\r\n" of a settings text as written. A failed open is not reported
    // here; it shows when the test reads the file.
    std::string file(const std::string& name, const char* text) {
        const std::string full = path_ + "\\" + name;
        std::FILE* out = openFile(full.c_str(), "wb");
        if (out != nullptr) {
            std::fputs(text, out);
            std::fclose(out);
        }
        made_.push_back(full);
        return full;
    }

private:
    std::string path_;
    // Full paths in the order they were made, which the destructor relies on.
    std::vector<std::string> made_;
};

std::string devicePath(int n) {
    char path[kDevicePathSize];
    return comDevicePath(n, path, sizeof path) ? path : "(none)";
}

// An empty value removes the variable, which is how the tests clean up after themselves. The value
// is set as wide text, so one outside the ANSI code page arrives whole.
void setEnvironment(const char* name, const std::string& value) {
    SetEnvironmentVariableW(wideText(name).c_str(), value.empty() ? nullptr : wideText(value.c_str()).c_str());
}

TEST(HostNames, ComNamesUpTo255AreOpenedInTheirDeviceForm) {
    // Points the settings at a place not meant to exist, so that no [Ports] entry of a real
    // settings file answers for the cases below.
    setEnvironment("TELDO_SETTINGS", "Z:\\nowhere\\teldowin.ini");
    const struct {
        int n;
        const char* mapped;  // TELDO_COM<n>
        const char* path;
    } cases[] = {
        {3, "", "\\\\.\\COM3"},
        {12, "", "\\\\.\\COM12"},
        {255, "", "\\\\.\\COM255"},
        {1, "COM12", "\\\\.\\COM12"},
        {1, "com7", "\\\\.\\com7"},
        {1, "\\\\.\\COM20", "\\\\.\\COM20"},
        {1, "COM256", "COM256"},  // no COM name: left as written
        {1, "Z:\\dev\\thing", "Z:\\dev\\thing"},
        {256, "", "(none)"},
        {0, "", "(none)"},
    };
    // Each variable is removed after its case, so no mapping reaches the next test, which expects
    // COM3 to COM5 to follow its own settings file.
    for (const auto& c : cases) {
        const std::string variable = "TELDO_COM" + std::to_string(c.n);
        setEnvironment(variable.c_str(), c.mapped);
        EXPECT_EQ(devicePath(c.n), c.path) << c.n << " " << c.mapped;
        setEnvironment(variable.c_str(), "");
    }
    // The device prefix and lower case are accepted; a number above 255, a zero, a leading zero or
    // a missing number gives 0.
    for (const auto& [name, n] : {std::pair{"COM1", 1}, {"\\\\.\\com255", 255}, {"COM256", 0},
                                   {"COM0", 0}, {"COM07", 0}, {"COM", 0}, {"COMX", 0}, {"LPT1", 0}}) {
        EXPECT_EQ(comNumberOf(name), n) << name;
    }
    setEnvironment("TELDO_SETTINGS", "");
}

TEST(HostNames, SettingsFileIsInAppDataWhateverItsName) {
    Folder root;
    setEnvironment("TELDO_SETTINGS", "");
    // A roaming folder named outside ASCII, and one so deep that its file passes MAX_PATH.
    const std::string named = root.folder("Felhasználó");
    // Two calls, as folder() makes one level at a time. Together the levels add 202 characters to
    // the root's path: two separators and two names of 100.
    std::string deep = root.folder(std::string(100, 'a'));
    deep = root.folder(std::string(100, 'a') + "\\" + std::string(100, 'b'));
    for (const std::string& appData : {named, deep}) {
        SCOPED_TRACE(appData);
        // folder() and file() take names relative to the root, so its path and the separator after
        // it (the + 1) are cut off.
        root.folder(appData.substr(root.path().size() + 1) + "\\teldo");
        root.file(appData.substr(root.path().size() + 1) + "\\teldo\\teldowin.ini",
                  "[Ports]\r\nCOM3=COM12\r\nCOM4=Z:\\dev\\pts\\9\r\n");
        setEnvironment("APPDATA", appData);
        char settings[4096];
        ASSERT_TRUE(settingsFilePath(settings, sizeof settings));
        EXPECT_EQ(std::string(settings), appData + "\\teldo\\teldowin.ini");
        EXPECT_EQ(devicePath(3), "\\\\.\\COM12");
        EXPECT_EQ(devicePath(4), "Z:\\dev\\pts\\9");
        EXPECT_EQ(devicePath(5), "\\\\.\\COM5");
    }
    // Checks that the deep case is really one: "\teldo\teldowin.ini" is 19 characters and the
    // terminating null makes 20.
    EXPECT_GT(deep.size() + 20, static_cast<std::size_t>(MAX_PATH));
    // Without APPDATA there is no settings path, and COM3 goes back from the mapped COM12 to its
    // own name.
    setEnvironment("APPDATA", "");
    char settings[64];
    EXPECT_FALSE(settingsFilePath(settings, sizeof settings));
    EXPECT_EQ(devicePath(3), "\\\\.\\COM3");
}

TEST(HostNames, FilesAndEnvironmentTakeAnyName) {
    Folder root;
    // Below the root, the second name has 150 + 1 + 154 = 305 characters, past MAX_PATH (260)
    // wherever the temporary folder is.
    const std::string deep = root.folder(std::string(150, 'x'));
    const std::string names[] = {
        root.path() + "\\árvíztűrő tükörfúrógép.his",
        deep + "\\" + std::string(150, 'y') + ".his",  // beyond MAX_PATH
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        root.file(name.substr(root.path().size() + 1), "one");
        // Both forms must open the same file, and absoluteName must hand each back unchanged,
        // neither adding the prefix nor dropping it.
        for (const std::string& given : {name, "\\\\?\\" + name}) {
            std::FILE* in = openFile(given.c_str(), "rb");
            ASSERT_NE(in, nullptr) << given;
            // Zeroed and larger than the 3 bytes read, so the text is terminated for the
            // comparison.
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, in), 3u);
            EXPECT_STREQ(text, "one");
            std::fclose(in);
            EXPECT_EQ(absoluteName(given.c_str()), given);
        }
    }
    setEnvironment("TELDO_NAME_TEST", "Прошивка");
    EXPECT_EQ(environmentValue("TELDO_NAME_TEST"), "Прошивка");
    setEnvironment("TELDO_NAME_TEST", "");
    EXPECT_EQ(environmentValue("TELDO_NAME_TEST"), "");
}

}  // namespace
}  // namespace teldo
