/*
 * Checks the functions that split a path into its parts and those that build file names from a
 * folder, by comparing returned strings with fixed expectations. A table of paths goes through all
 * seven split functions in one loop; separate tests cover the length cut, results kept across
 * calls, and names placed in the running program's own folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "gui/file_locations.h"
#include "gui/paths.h"

namespace teldo {
namespace {

// In each row folder is drive plus directory, file is name plus ext, and butExt is folder plus
// name; a new row must keep these sums.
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

// The last dot of the last component starts the extension: c.d.e gives .e, while the dot in
// dir.v2/file gives none. The names . and .. have no extension, but .hidden is all extension with
// an empty name.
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

TEST(PathSplit, CutsThePathAt260Characters) {
    // The separator at position 260 lies beyond the cut, so everything is one name.
    std::string longName(260, 'a');
    std::string path = longName + "/x.s19";
    EXPECT_EQ(SplitPath(path), "");
    EXPECT_EQ(SplitName(path), longName);
    EXPECT_EQ(SplitExt(path), "");

    // A folder of 255 characters: the cut leaves four characters of the file name.
    std::string folder = "/" + std::string(254, 'd') + "/";
    // The folder counts 1 + 254 + 1 = 256 characters with both slashes, so 260 - 256 = 4 are left
    // for the name.
    EXPECT_EQ(SplitPath(folder + "abcdefgh.s19"), folder);
    EXPECT_EQ(SplitFile(folder + "abcdefgh.s19"), "abcd");
}

TEST(PathSplit, ResultsStayValidAfterLaterCalls) {
    std::string folder = SplitPath("/one/a.s19");
    std::string other = SplitPath("/two/three/b.s19");
    EXPECT_EQ(folder, "/one/");
    EXPECT_EQ(other, "/two/three/");
}

TEST(FileLocations, NamesFollowTheProgramFolder) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink() writes no terminating zero, so the length has to come from its result.
    std::string exe(self, static_cast<std::size_t>(n));
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(programFolder(), folder);
    EXPECT_EQ(historyFileName(programFolder()), folder + "TELDO.his");
    // The file name is appended without a separator, so the folder must bring its own; an empty
    // folder gives the bare name.
    EXPECT_EQ(desktopFileName("D:\\work\\"), "D:\\work\\TELDO.txt");
    EXPECT_EQ(desktopFileName(SplitPath("x.s19")), "TELDO.txt");
}

}  // namespace
}  // namespace teldo
