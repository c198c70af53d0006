/*
 * Checks how paths are taken apart and where the program keeps its files. The split tests compare
 * every part with a table, then try folder names of 300 characters and results held across calls.
 * The location tests use the real file system: they build a temporary tree, steer filesFolder
 * through XDG_STATE_HOME and HOME, and remove the tree at the end. Those variables belong to the
 * whole process, so a value left set by one test would be seen by the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/file_locations.h"
#include "download/paths.h"

namespace teldo {
namespace {

// The expected parts fit together in each row: drive + directory gives folder, name + ext gives
// file, and folder + name gives butExt. A new row should keep to this.
struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* folder;  // SplitPath
    const char* name;
    const char* ext;
    const char* file;    // SplitFile
    const char* butExt;  // SplitButExt
};

// Either slash ends a folder, and the last dot after it starts the extension: "a\b/c.d.e" gives
// "a\b/", "c.d" and ".e", while the dot in "dir.v2/file" counts for nothing. "." and ".." are
// names without an extension, but ".hidden" is all extension, so its butExt is just "/a/".
const SplitCase kSplitCases[] = {
    {"C:\\fw\\app.s19", "C:", "\\fw\\", "C:\\fw\\", "app", ".s19", "app.s19", "C:\\fw\\app"},
    {"/home/u/fw/app.s19", "", "/home/u/fw/", "/home/u/fw/", "app", ".s19", "app.s19",
     "/home/u/fw/app"},
    {"x.s19", "", "", "", "x", ".s19", "x.s19", "x"},
    {"D:x.s19", "D:", "", "D:", "x", ".s19", "x.s19", "D:x"},
    {"a\\b/c.d.e", "", "a\\b/", "a\\b/", "c.d", ".e", "c.d.e", "a\\b/c.d"},
    {"dir.v2/file", "", "dir.v2/", "dir.v2/", "file", "", "file", "dir.v2/file"},
    {"C:\\fw\\", "C:", "\\fw\\", "C:\\fw\\", "", "", "", "C:\\fw\\"},
    {"C:\\fw\\.", "C:", "\\fw\\", "C:\\fw\\", ".", "", ".", "C:\\fw\\."},
    {"/a/..", "", "/a/", "/a/", "..", "", "..", "/a/.."},
    {"/a/.hidden", "", "/a/", "/a/", "", ".hidden", ".hidden", "/a/"},
    {"name.", "", "", "", "name", ".", "name.", "name"},
    {"", "", "", "", "", "", "", ""},
};

TEST(PathSplit, GivesEachPartAndMerge) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SplitDrive(c.path), c.drive);
        EXPECT_EQ(SplitDirectory(c.path), c.directory);
        EXPECT_EQ(SplitPath(c.path), c.folder);
        EXPECT_EQ(SplitName(c.path), c.name);
        EXPECT_EQ(SplitExt(c.path), c.ext);
        EXPECT_EQ(SplitFile(c.path), c.file);
        EXPECT_EQ(SplitButExt(c.path), c.butExt);
    }
}

TEST(PathSplit, LongPathsAreTakenWhole) {
    // Beyond Windows' 260 characters: a cut there would name a folder further up.
    const std::string folder = "/" + std::string(300, 'd') + "/" + std::string(300, 'e') + "/";
    // The folder has 1 + 300 + 1 + 300 + 1 = 603 characters and the whole path 615.
    const std::string path = folder + "abcdefgh.s19";
    EXPECT_EQ(SplitPath(path), folder);
    EXPECT_EQ(SplitFile(path), "abcdefgh.s19");
    EXPECT_EQ(SplitExt(path), ".s19");
    EXPECT_EQ(SplitButExt(path), folder + "abcdefgh");
}

TEST(PathSplit, ResultsStayValidAfterLaterCalls) {
    // Both calls are made before either result is checked, so the second has its chance to disturb
    // the first.
    std::string folder = SplitPath("/one/a.s19");
    std::string other = SplitPath("/two/three/b.s19");
    EXPECT_EQ(folder, "/one/");
    EXPECT_EQ(other, "/two/three/");
}

TEST(FileLocations, NamesFollowTheProgramFolder) {
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length. A
    // failure returns -1, which the assertion stops before the cast to size_t.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string exe(self, static_cast<std::size_t>(n));
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(programFolder(), folder);
    EXPECT_EQ(historyFileName(programFolder()), folder + "TELDO.his");
    EXPECT_EQ(desktopFileName("D:\\work\\"), "D:\\work\\TELDO.txt");
    // A bare file name has an empty folder, so the result is a bare name too.
    EXPECT_EQ(desktopFileName(SplitPath("x.s19")), "TELDO.txt");
}

TEST(FileLocations, FilesStayBesideAWritableProgramAndGoToTheStateFolderOtherwise) {
    char base[] = "/tmp/teldo-files-XXXXXX";
    // mkdtemp writes the final name over the X's, so base has to be a writable array.
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string program = std::string(base) + "/bin/";
    ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
    EXPECT_EQ(filesFolder(program), program);

    // /proc takes no new files, not even from root: an installed /usr/bin for a user.
    const std::string state = std::string(base) + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(filesFolder("/proc/"), state + "/teldo/");
    struct stat info {};
    // Naming the folder is not enough: filesFolder must also have made it, together with its
    // parent, which did not exist either.
    EXPECT_EQ(stat((state + "/teldo").c_str(), &info), 0);

    // Without XDG_STATE_HOME (or with a relative one): ~/.local/state.
    setenv("XDG_STATE_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string oldHome = home != nullptr ? home : "";
    setenv("HOME", base, 1);
    EXPECT_EQ(filesFolder("/proc/"), std::string(base) + "/.local/state/teldo/");
    // Nowhere to go: the program's folder, where opening the files fails as before.
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(filesFolder("/proc/"), "/proc/");
    if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(base);
}

// An installed layout (bin/ beside share/teldo/) never gets files beside the program, even
// where it could make them (root in /usr/bin); a bin/ without share/teldo/ is a portable copy.
TEST(FileLocations, AnInstalledProgramKeepsItsFilesInTheStateFolder) {
    char base[] = "/tmp/teldo-installed-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string prefix = base;
    const std::string program = prefix + "/usr/bin/";
    std::filesystem::create_directories(program);
    const std::string state = prefix + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(filesFolder(program), program);

    // Only this folder changes between the two calls, so the layout is looked at on each call and
    // not remembered.
    std::filesystem::create_directories(prefix + "/usr/share/teldo");
    EXPECT_EQ(filesFolder(program), state + "/teldo/");
    EXPECT_TRUE(std::filesystem::is_empty(program)) << "a probe file was left or made";

    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace teldo
