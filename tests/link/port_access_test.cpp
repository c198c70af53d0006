// Who may have a port: the COM n rule, the settings file's [Ports] group, the UUCP lock
// file, other holders found in /proc, and the texts that say why a port was refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/com_path.h"
#include "link/port_access.h"
#include "link/settings_file.h"
#include "tests/common/pty_peer.h"
#include "tests/common/port_holder.h"
#include "tests/common/temp_dir.h"

namespace teldo {
namespace {

using test::PortHolderProcess;
using test::PtyPeer;
using test::TempDir;

// Checks the way from a COM number to an exclusively held device: the path is looked up in the
// environment, then the settings file, then a default; the claim takes a lock file, an flock and
// the terminal's exclusive flag; a refusal becomes a text. ComRuleTest clears the relevant
// variables and restores them. ExclusivePortTest claims a pseudo-terminal with a private lock
// folder and tests the claim from a second descriptor, a second claim or a child process.
std::string readFile(const std::string& path) {
    std::string text;
    // A file that cannot be opened gives the same empty string as an empty file. The lock checks
    // still fail then, because hdb() never returns an empty text.
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// The UUCP lock file content: the pid right-aligned in ten columns and a newline, so 1234 becomes
// six spaces, "1234" and the newline. That is 11 characters plus the terminator, within the 16
// bytes.
std::string hdb(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The environment a COM rule sees, put back afterwards.
class ComRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"TELDO_COM3", "TELDO_COM4", "TELDO_SETTINGS", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // The flag keeps "unset" apart from "set but empty", so that TearDown can restore
            // either.
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    // Turns a failed lookup into "(none)", so that one comparison covers both outcomes.
    static std::string com(int n) {
        char path[kDevicePathSize];
        return comDevicePath(n, path, sizeof path) ? path : "(none)";
    }
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
    TempDir dir;
};

TEST_F(ComRuleTest, EnvironmentThenPortsGroupThenTtyS) {
    // Each line tries one parsing rule: a key in another group, a carriage return before the
    // newline, blanks around key and value, quotes with an escaped quote inside, an empty value,
    // and a trailing comment.
    const std::string settings = dir.write("teldowin.ini",
                                           "[SOFTWARE]\nZelvic908\\COM=3\n"
                                           "[Other]\nCOM5=/dev/not-this\n"
                                           "[Ports]\n"
                                           "COM3=/dev/ttyUSB0\r\n"
                                           "  COM4 = \"/dev/serial/by-id/usb-FTDI a\\\"b\" \n"
                                           "COM5=\n"
                                           "COM6=/dev/ttyACM0 ; a comment\n"
                                           "COM16=/dev/ttyUSB9\n");
    setenv("TELDO_SETTINGS", settings.c_str(), 1);
    EXPECT_EQ(com(3), "/dev/ttyUSB0");
    EXPECT_EQ(com(4), "/dev/serial/by-id/usb-FTDI a\"b");
    EXPECT_EQ(com(5), "/dev/ttyS4");  // empty, and the other group's value is not ours
    EXPECT_EQ(com(6), "/dev/ttyACM0");
    // Without an entry the default is ttyS(n-1): COM1 is /dev/ttyS0.
    EXPECT_EQ(com(1), "/dev/ttyS0");
    EXPECT_EQ(com(16), "/dev/ttyUSB9");
    // Valid numbers run from 1 to 16; the neighbours on both sides are refused instead of getting
    // a default.
    EXPECT_EQ(com(0), "(none)");
    EXPECT_EQ(com(17), "(none)");

    // The file still names /dev/ttyUSB0 for COM3, so this shows that the environment wins over it.
    setenv("TELDO_COM3", "/dev/pts/77", 1);
    EXPECT_EQ(com(3), "/dev/pts/77");
    setenv("TELDO_COM3", "", 1);  // empty counts as unset
    EXPECT_EQ(com(3), "/dev/ttyUSB0");

    // "/dev/ttyUSB0" needs 13 bytes with its terminator. A path that does not fit is a failure,
    // not a cut string that could name another device.
    char small[8];
    EXPECT_FALSE(comDevicePath(3, small, sizeof small));
    EXPECT_FALSE(readIniValue(settings.c_str(), "Ports", "COM3", small, sizeof small));
    EXPECT_FALSE(readIniValue((dir.path() + "/none.ini").c_str(), "Ports", "COM3", small, sizeof small));
}

// A long line is one line: its tail never passes for a key of its own. A line longer than
// a line can be is ignored whole.
TEST(SettingsFileLines, LongLinesAreReadWholeAndOverlongOnesIgnoredWhole) {
    TempDir dir;
    const std::string tail = "COM1=/dev/null";
    // Each cut where a line buffer ends, so a tail read on would start with the key.
    const std::string longValue = std::string(1023 - 5, 'x') + tail;
    const std::string overlong = std::string(8191 - 5, 'y') + tail;
    const std::string ini = dir.write("t.ini", "[Ports]\nCOM2=" + longValue + "\nCOM4=" + overlong + "\nCOM5=/dev/ttyS4\n");
    char value[2048];
    EXPECT_FALSE(readIniValue(ini.c_str(), "Ports", "COM1", value, sizeof value));
    ASSERT_TRUE(readIniValue(ini.c_str(), "Ports", "COM2", value, sizeof value));
    EXPECT_EQ(std::string(value), longValue);
    EXPECT_FALSE(readIniValue(ini.c_str(), "Ports", "COM4", value, sizeof value));
    ASSERT_TRUE(readIniValue(ini.c_str(), "Ports", "COM5", value, sizeof value));
    EXPECT_STREQ(value, "/dev/ttyS4");
}

// The variables are added from weakest to strongest and none is removed, so each step proves
// precedence: TELDO_SETTINGS over XDG_CONFIG_HOME over HOME.
TEST_F(ComRuleTest, SettingsFileIsTheDesktopProgramsOwn) {
    char path[kDevicePathSize];
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(settingsFilePath(path, sizeof path));
    EXPECT_STREQ(path, "/home/someone/.config/teldo/teldowin.ini");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    ASSERT_TRUE(settingsFilePath(path, sizeof path));
    EXPECT_STREQ(path, "/tmp/xdg/teldo/teldowin.ini");
    setenv("TELDO_SETTINGS", "/tmp/elsewhere.ini", 1);
    ASSERT_TRUE(settingsFilePath(path, sizeof path));
    EXPECT_STREQ(path, "/tmp/elsewhere.ini");
}

TEST_F(ComRuleTest, DescriptionSaysWhetherTheDeviceIsThere) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    setenv("TELDO_COM3", peer.path().c_str(), 1);
    setenv("TELDO_COM4", "/dev/teldo-no-such-port", 1);
    // The extra 32 bytes hold what surrounds the longest path: "COM16 = " and " (not found)" take
    // 20.
    char text[kDevicePathSize + 32];
    ASSERT_TRUE(describeComPort(3, text, sizeof text));
    EXPECT_EQ(std::string(text), "COM3 = " + peer.path());
    ASSERT_TRUE(describeComPort(4, text, sizeof text));
    EXPECT_STREQ(text, "COM4 = /dev/teldo-no-such-port (not found)");
    EXPECT_FALSE(describeComPort(0, text, sizeof text));
}

TEST(PortTexts, LockNamesAndFailureTexts) {
    char name[64];
    // A leading "/dev/" is dropped, or just the first slash for a path elsewhere, and the
    // remaining slashes become underscores. "/dev/pts/3" therefore gives "LCK..pts_3".
    const std::pair<const char*, const char*> names[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/serial/by-id/usb-x", "LCK..serial_by-id_usb-x"},
        {"/tmp/link", "LCK..tmp_link"},
    };
    for (const auto& [path, expected] : names) {
        ASSERT_TRUE(uucpLockName(path, name, sizeof name)) << path;
        EXPECT_STREQ(name, expected);
    }
    // Nothing is left to name after "/dev/", and the second call needs 13 bytes but gets 8. Both
    // must fail, since a cut name would lock something else.
    EXPECT_FALSE(uucpLockName("/dev/", name, sizeof name));
    EXPECT_FALSE(uucpLockName("/dev/ttyUSB0", name, 8));

    PortHolder minicom;
    minicom.pid = 1234;
    std::strcpy(minicom.name, "minicom");
    const std::string hint =
        "Add your user to the 'dialout' group (sudo usermod -aG dialout $USER), then log in again.";
    struct Case {
        int com;
        const char* path;
        int error;
        PortHolder holder;
        bool multiLine;
        std::string text;
    };
    // The holder is named only for EBUSY, so the EIO row ignores the one it is given. EACCES adds
    // the group hint, after a newline or after ". " by form. COM0 has an empty path and loses the
    // " = " part; com -1 drops the COM prefix altogether.
    const Case cases[] = {
        {1, "/dev/ttyUSB0", EBUSY, minicom, false,
         "COM1 = /dev/ttyUSB0: Device or resource busy (held by minicom, pid 1234)"},
        {1, "/dev/ttyUSB0", EBUSY, {}, false, "COM1 = /dev/ttyUSB0: Device or resource busy"},
        {1, "/dev/ttyUSB0", EIO, minicom, false, "COM1 = /dev/ttyUSB0: Input/output error"},
        {3, "/dev/ttyS2", EACCES, {}, true, "COM3 = /dev/ttyS2: Permission denied\n" + hint},
        {3, "/dev/ttyS2", EACCES, {}, false, "COM3 = /dev/ttyS2: Permission denied. " + hint},
        {0, "", ENODEV, {}, true, "COM0: No such device"},
        {-1, "/dev/ttyUSB1", ENOENT, {}, false, "/dev/ttyUSB1: No such file or directory"},
    };
    for (const Case& c : cases) {
        char text[512];
        portFailureText(c.com, c.path, c.error, c.holder, c.multiLine, text, sizeof text);
        EXPECT_EQ(text, c.text);
    }
    // Unlike paths and lock names, a message may be cut: nine characters and the terminator fill
    // the ten bytes.
    char cut[10];
    portFailureText(1, "/dev/ttyUSB0", EBUSY, minicom, false, cut, sizeof cut);
    EXPECT_STREQ(cut, "COM1 = /d");
}

class ExclusivePortTest : public ::testing::Test {
protected:
    // The lock file name comes from the same function the port uses, so the tests can write and
    // read the file at the place where the port looks.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        char name[64];
        ASSERT_TRUE(uucpLockName(peer.path().c_str(), name, sizeof name));
        lockFile = locks.path(name);
    }
    PtyPeer peer;
    TempDir locks;
    std::string lockFile;
    // Declared last and so destroyed first, while the terminal and the lock folder still exist.
    ExclusivePort port;
};

TEST_F(ExclusivePortTest, ClaimsAndGivesBackEverything) {
    // Opened before the claim, because the exclusive flag set by it makes later opens fail for
    // ordinary users. This descriptor then serves to look at the terminal's state from outside the
    // port.
    const int other = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);  // this process: not counted as a holder
    ASSERT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0);
    EXPECT_EQ(readFile(lockFile), hdb(getpid()));
    int exclusive = 0;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // An flock belongs to the open file description, so a second descriptor conflicts even within
    // one process.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);

    // A second claim in this process meets the lock file and leaves the first intact.
    ExclusivePort second;
    // The refused claim must undo only its own steps. The checks after it show that the first
    // claim's flag and lock file survive.
    EXPECT_EQ(second.open(peer.path().c_str(), locks.path().c_str()), EBUSY);
    EXPECT_EQ(second.holder().pid, getpid());
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(readFile(lockFile), hdb(getpid()));

    EXPECT_EQ(port.release(), 0);
    EXPECT_EQ(port.fd(), -1);
    EXPECT_FALSE(exists(lockFile));
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // Taking the lock succeeds now, which shows that release() gave up the flock as well.
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(ExclusivePortTest, StaleLockFileIsTakenOverALiveOneRefuses) {
    const pid_t gone = test::deadPid();
    ASSERT_GT(gone, 0);
    for (const std::string& stale : {hdb(gone), hdb(1), std::string("garbage\n"), std::string()}) {
        locks.write(lockFile.substr(locks.path().size() + 1), stale);
        // An unreadable lock is taken for one being written only while it is fresh.
        const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lockFile.c_str(), old, 0), 0);
        ASSERT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0) << stale;
        EXPECT_EQ(readFile(lockFile), hdb(getpid()));
        port.release();
    }

    PortHolderProcess other("/dev/null");  // alive, and not holding the pty itself
    ASSERT_TRUE(other.ok());
    locks.write(lockFile.substr(locks.path().size() + 1), hdb(other.pid()));
    EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), EBUSY);
    EXPECT_EQ(port.holder().pid, other.pid());
    EXPECT_STREQ(port.holder().name, "sleep");
    EXPECT_EQ(port.fd(), -1);
    EXPECT_EQ(readFile(lockFile), hdb(other.pid()));  // not ours to remove

    // Written before that process started: left by a killed program whose pid was reused.
    const timespec before[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, lockFile.c_str(), before, 0), 0);
    ASSERT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0);
    EXPECT_EQ(readFile(lockFile), hdb(getpid()));
}

// Anything in the lock file's place but a regular file (a FIFO, which blocked every
// program's open for good; a folder; a symlink planted by another user) is held by an
// unknown process: refused at once, named so, and left alone.
TEST_F(ExclusivePortTest, LockThatIsNoRegularFileIsHeldByAnUnknownProcess) {
    const struct {
        const char* name;
        int (*make)(const char* path);
    } cases[] = {
        {"fifo", [](const char* path) { return mkfifo(path, 0666); }},
        {"folder", [](const char* path) { return mkdir(path, 0755); }},
        {"symlink", [](const char* path) { return symlink("/etc/passwd", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.make(lockFile.c_str()), 0);
        EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), EBUSY);
        EXPECT_EQ(port.fd(), -1);
        char text[256];
        portFailureText(-1, peer.path().c_str(), EBUSY, port.holder(), false, text, sizeof text);
        EXPECT_EQ(std::string(text), peer.path() + ": Device or resource busy (held by an unknown process)");
        struct stat status {};
        ASSERT_EQ(lstat(lockFile.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode));
        ASSERT_EQ(std::remove(lockFile.c_str()), 0);
    }
}

// A pid that is dead here, or pid 1, may have come from another PID namespace, where its
// program still has the device: the device's flock says so, and the lock stands.
TEST_F(ExclusivePortTest, LockFromAnotherPidNamespaceStandsWhileTheDeviceIsFlocked) {
    const int other = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    for (const std::string& foreign : {hdb(test::deadPid()), hdb(1)}) {
        locks.write(lockFile.substr(locks.path().size() + 1), foreign);
        EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), EBUSY) << foreign;
        EXPECT_EQ(port.holder().pid, -1);
        EXPECT_EQ(readFile(lockFile), foreign);
    }
    ::close(other);
    ASSERT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0);
    EXPECT_EQ(readFile(lockFile), hdb(getpid()));
}

// A lock that no longer holds our pid (taken over meanwhile) is not ours to remove.
TEST_F(ExclusivePortTest, ReleaseRemovesOnlyALockStillHoldingOurPid) {
    ASSERT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0);
    ASSERT_EQ(std::remove(lockFile.c_str()), 0);
    locks.write(lockFile.substr(locks.path().size() + 1), hdb(1234567));
    EXPECT_EQ(port.release(), 0);
    EXPECT_EQ(readFile(lockFile), hdb(1234567));
}

// Contenders that all find the same stale lock at once: whoever gets the port has its own
// pid in the lock file for as long as it holds it. Before, a second program found the
// first one's lock still empty, took it for stale and removed it, and when its own claim
// of the device failed it removed its own too: the first downloaded with no lock at all.
TEST_F(ExclusivePortTest, StaleLockRaceNeverLeavesAHolderWithoutItsLock) {
    constexpr int kRounds = 100;
    constexpr int kContenders = 4;
    int holders = 0;
    int withoutLock = 0;
    for (int round = 0; round < kRounds; ++round) {
        locks.write(lockFile.substr(locks.path().size() + 1), hdb(test::deadPid()));
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t children[kContenders];
        for (pid_t& child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                char byte = 0;
                if (::read(go[0], &byte, 1) != 0) _exit(3);  // the end of the pipe is the start
                ExclusivePort mine;
                if (mine.open(peer.path().c_str(), locks.path().c_str()) != 0) _exit(0);
                bool held = true;
                for (int look = 0; look < 20; ++look) {
                    held = held && readFile(lockFile) == hdb(getpid());
                    usleep(200);
                }
                mine.release();
                _exit(held ? 1 : 2);
            }
        }
        ::close(go[0]);
        ::close(go[1]);  // all start at once
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_NE(code, 3);
            holders += code == 1 || code == 2;
            withoutLock += code == 2;
        }
    }
    std::printf("%d stale-lock rounds, %d contenders each: %d runs held the port, %d without their lock\n",
                kRounds, kContenders, holders, withoutLock);
    // Contenders that see each other's open descriptor in /proc may all back off: that
    // round nobody has the port, which is safe. Most rounds someone has it.
    EXPECT_GE(holders, kRounds / 4);
    EXPECT_EQ(withoutLock, 0);
}

TEST_F(ExclusivePortTest, WithoutALockFolderTheOtherChecksStillHold) {
    const std::string missing = locks.path("none");
    // A missing lock folder is neither an error nor created; the claim goes on without a lock
    // file.
    ASSERT_EQ(port.open(peer.path().c_str(), missing.c_str()), 0);
    EXPECT_FALSE(exists(missing));
    ExclusivePort second;
    EXPECT_EQ(second.open(peer.path().c_str(), missing.c_str()), EBUSY);  // flock
    port.release();
    // The same claim succeeds once the first is released, so it was the first port that stood in
    // its way.
    EXPECT_EQ(second.open(peer.path().c_str(), missing.c_str()), 0);
}

TEST_F(ExclusivePortTest, AnotherProcessHoldingTheDeviceIsNamedItsFarEndIsNot) {
    {
        // No lock file exists beforehand here: the holder is found by its open device. The block
        // ends the child before the next case.
        PortHolderProcess terminal(peer.path());
        ASSERT_TRUE(terminal.ok());
        EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), EBUSY);
        EXPECT_EQ(port.holder().pid, terminal.pid());
        EXPECT_STREQ(port.holder().name, "sleep");
        EXPECT_FALSE(exists(lockFile));  // given back with the refusal
    }
    {
        // This child is also given the master descriptor, which makes it the peer on the wire.
        // Counting it as a holder would refuse each port whose far end is served by another
        // process.
        PortHolderProcess target(peer.path(), peer.masterFd());
        ASSERT_TRUE(target.ok());
        EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0);
        port.release();
    }
    // A symlink (a by-id name) is followed to the device it names.
    const std::string byId = locks.path("usb-adapter");
    ASSERT_EQ(symlink(peer.path().c_str(), byId.c_str()), 0);
    PortHolderProcess terminal(peer.path());
    ASSERT_TRUE(terminal.ok());
    EXPECT_EQ(port.open(byId.c_str(), locks.path().c_str()), EBUSY);
    EXPECT_EQ(port.holder().pid, terminal.pid());
    // The holder has to be gone before the second attempt, which then goes through the same link.
    terminal.stop();
    ASSERT_EQ(port.open(byId.c_str(), locks.path().c_str()), 0);
    EXPECT_TRUE(exists(lockFile));  // named after the device, not the link
}

TEST_F(ExclusivePortTest, ExclusiveFlagSetByAnotherHolderRefuses) {
    // This descriptor is in the test's own process, so it is not counted as a holder, and it takes
    // neither flock nor lock file. Only the exclusive flag is left to cause the refusal.
    const int other = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    // Root opens it and finds the flag; anyone else gets EBUSY from open itself.
    EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), EBUSY);
    int exclusive = 0;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);  // the refusal leaves the other holder's flag alone
    // The flag belongs to the terminal, not to the descriptor, so it is cleared explicitly before
    // the last open, which has to succeed.
    ioctl(other, TIOCNXCL);
    ::close(other);
    EXPECT_EQ(port.open(peer.path().c_str(), locks.path().c_str()), 0);
}

}  // namespace
}  // namespace teldo
