// teldo as a process on its virtual PC, over a pseudo-terminal, against hc908-sim's loader
// run in this process: every console text, the exit status and the simulator's flash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/port_access.h"
#include "sim/sim.h"
#include "teldo_version.h"
#include "tests/common/port_holder.h"
#include "tests/common/pty_name_reservation.h"
#include "tests/common/ser2net.h"
#include "tests/common/srec_text.h"
#include "tests/common/temp_dir.h"
#include "tools/process.h"

namespace {

using teldo::sim::Fault;
using teldo::sim::FaultKind;
using teldo::sim::Options;
using teldo::sim::Simulator;

const std::string kBanner = "****  teldo  2002.09.25. V1.00  Com1 Baud=38400  ****\n";
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
const std::string kConnectOdd = "Kapcsolodas . . ." + blanks(33) + "\r";
const std::string kConnectEven = "Kapcsolodas  . . ." + blanks(32) + "\r";
const std::string kConnected = "Kapcsolodas sikeres." + blanks(39) + "\r";
std::string loaded(int s) { return "A " + std::to_string(s) + " szegmens betoltese sikeres." + blanks(17) + "\r"; }
std::string sent(int s) { return "A " + std::to_string(s) + " szegmens letoltese sikeres." + blanks(17) + "\r"; }
std::string cim(const char* a) { return std::string("Cim: ") + a + blanks(38) + "\r"; }
std::string okLine(int n) { return "OK!  " + std::to_string(n) + " byte letoltve." + blanks(28) + "\n"; }

// One S1 record with its checksum and a line end; data that differs from byte to byte.
std::string s1(unsigned address, const std::vector<int>& data) { return teldo::test::s1Record(address, data) + "\n"; }
std::vector<int> run(int first, int count) { return teldo::test::dataBytes(first, count); }
const std::string kS0 = "S00600004844521B\n";
const std::string kS9 = "S9030000FC\n";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;  // apart from out unless stdoutTty
    bool timedOut = false;
};

struct Options2 {
    std::string com;                 // TELDO_COM1; empty: a path that does not exist
    bool comUnset = false;           // no TELDO_COM1 at all: the settings file decides
    uid_t uid = 0;                   // run as this user (0: as we are) ...
    gid_t gid = 0;                   // ... with this group alone
    std::string benchBaud;           // TELDO_BENCH_BAUD: the rate teldo opens its port at
    std::vector<std::string> env;    // NAME=value, in place of the inherited NAME
    int stdinFd = -1;                // -1: /dev/null
    bool stdoutTty = false;          // stdout and stderr on a pseudo-terminal, not a pipe
    std::function<void(const std::string&, pid_t)> watch;  // sees the output as it grows
    int timeoutMs = 30000;
    std::string program = TELDO_BIN;
};

Result runTeldo(const std::vector<std::string>& args, const Options2& o) {
    teldo::reliability::ProcessOptions p;
    p.env = {"TELDO_COM1"};
    p.env.insert(p.env.end(), o.env.begin(), o.env.end());
    if (!o.comUnset) p.env.push_back("TELDO_COM1=" + (o.com.empty() ? std::string("/nonexistent/tty") : o.com));
    if (!o.benchBaud.empty()) p.env.push_back("TELDO_BENCH_BAUD=" + o.benchBaud);
    const int devNull = o.stdinFd >= 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    p.stdinFd = o.stdinFd >= 0 ? o.stdinFd : devNull;
    p.outputOnPty = o.stdoutTty;
    p.uid = o.uid;
    p.gid = o.gid;
    p.timeoutMs = o.timeoutMs;
    if (o.watch) p.watch = [&](const std::string& out, int pid) { o.watch(out, static_cast<pid_t>(pid)); };
    std::vector<std::string> argv{o.program};
    argv.insert(argv.end(), args.begin(), args.end());
    const teldo::reliability::ProcessResult ran = teldo::reliability::runProcess(argv, p);
    if (devNull >= 0) close(devNull);
    Result r;
    r.status = ran.exited ? ran.status : ran.signaled ? 128 + ran.signal : -1;
    r.out = ran.out;
    r.err = ran.err;
    r.timedOut = ran.hung;
    return r;
}

using teldo::test::TempDir;

struct SimBench {
    explicit SimBench(Options options = {}) : sim(std::move(options)) {
        std::string error;
        EXPECT_TRUE(sim.openPseudoTerminal(error)) << error;
        EXPECT_TRUE(sim.start(error)) << error;
    }
    Options2 teldo() const {
        Options2 o;
        o.com = sim.linePath();
        return o;
    }
    Simulator sim;
};

// --- command line -------------------------------------------------------------------------

TEST(TeldoCommandLine, NoArgument) {
    const Result r = runTeldo({}, {});
    EXPECT_EQ(r.out, "Mit toltsek le?\n");
    EXPECT_EQ(r.status, 0);
}

size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The box in UTF-8 where the locale's character set is UTF-8, else in ASCII.
TEST(TeldoCommandLine, HelpBox) {
    struct Box {
        const char* locale;
        std::string h, tl, tr, v, ml, mr, bl, br;
    };
    const Box boxes[] = {
        {"LC_ALL=C.UTF-8", "─", "┌", "┐", "│", "├", "┤", "└", "┘"},
        {"LC_ALL=C", "-", "+", "+", "|", "+", "+", "+", "+"},
        {"LC_ALL=no_SUCH.locale", "-", "+", "+", "|", "+", "+", "+", "+"},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.locale);
        std::string h;
        for (int i = 0; i < 77; ++i) h += b.h;
        const std::vector<std::string> expected = {
            b.tl + h + b.tr,
            b.v + blanks(17) + "HC908 Letolto Program   V1.00    2002.09.26." + blanks(16) + b.v,
            b.ml + h + b.mr,
            b.v + " Hasznalat:  teldo.exe filename" + blanks(46) + b.v,
            b.v + " -----opcio----- ---jelentes---  ---------------magyarazat--------------" + blanks(5) + b.v,
            b.v + blanks(4) + "MEG NINCS       MEG NINCS                   MEG NINCS" + blanks(20) + b.v,
            "",  // free text
            b.bl + h + b.br,
        };
        for (const char* arg : {"-?", "/?", "-?anything"}) {
            Options2 o;
            o.env = {b.locale};
            const Result r = runTeldo({arg, "ignored.s19"}, o);
            EXPECT_EQ(r.status, 0);
            std::vector<std::string> lines;
            size_t from = 0;
            for (size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1)
                lines.push_back(r.out.substr(from, nl - from));
            EXPECT_EQ(from, r.out.size()) << "every line ends in a newline";
            ASSERT_EQ(lines.size(), 8u) << arg;
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(codePoints(lines[i]), 79u) << "line " << i + 1;
                if (!expected[i].empty()) {
                    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
                }
            }
            EXPECT_EQ(lines[6].rfind(b.v, 0), 0u);
        }
    }
}

TEST(TeldoCommandLine, FileChecksComeBeforeThePort) {
    TempDir dir;
    const std::string good = dir.write("good.s19", kS0 + kS9);
    const std::string name99 = "/tmp/" + std::string(94, 'n');
    const std::string name100 = name99 + "x";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err = {};
    };
    const Case cases[] = {
        {{"/nonexistent/file.s19"}, kBanner + "Nem tudom megnyitni a /nonexistent/file.s19 fajlt!\n"},
        // A folder opens on Linux, but it is no file: refused as on DOS.
        {{dir.path()}, kBanner + "Nem tudom megnyitni a " + dir.path() + " fajlt!\n"},
        // The help switches after a file name, or beside one, are file names themselves.
        {{good, "-?"}, kBanner + "Nem tudom megnyitni a -? fajlt!\n"},
        {{good, "--help"}, kBanner + "Nem tudom megnyitni a --help fajlt!\n"},
        {{"--version", "--help"}, kBanner + "Nem tudom megnyitni a --help fajlt!\n"},
        {{"--versions"}, kBanner + "Nem tudom megnyitni a --versions fajlt!\n"},
        {{name99}, kBanner + "Nem tudom megnyitni a " + name99 + " fajlt!\n"},
        {{name100}, "A fajlnev tul hosszu (legfeljebb 99 karakter)!\n"},
        {{name100, good}, "A fajlnev tul hosszu (legfeljebb 99 karakter)!\n"},
        // The file is fine, COM1 has no device.
        // The standard output as it always was; standard error says why.
        {{good}, kBanner + "Nem tudom megnyitni a COM1 portot!\n",
         "teldo: COM1 = /nonexistent/tty: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Result r = runTeldo(c.args, {});
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.status, 0);
    }
}

// --- downloads ----------------------------------------------------------------------------

TEST(TeldoDownload, SegmentsPagesAndFlash) {
    TempDir dir;
    const std::vector<int> a = run(1, 32), c = run(5, 16);
    // 0x2000: 32 bytes; 0x2080: one byte; 0x3FF8: 16 bytes across the 0x4000 border.
    const std::string file = dir.write("fw.s19", kS0 + s1(0x2000, a) + s1(0x2080, {0x5A}) + s1(0x3FF8, c) + kS9);
    SimBench bench;
    const Result r = runTeldo({"first-is-ignored.s19", file}, bench.teldo());
    const std::string expected = kBanner + kConnectOdd + kConnected + loaded(0) + cim("2000") +
                                 cim("2080") + cim("3f80") + sent(0) + loaded(1) + cim("4000") +
                                 sent(1) + loaded(2) + sent(2) + loaded(3) + sent(3) + okLine(49);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);

    const std::vector<uint8_t> flash = bench.sim.flash();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(flash[0x2000 + i], a[i]);
    EXPECT_EQ(flash[0x2080], 0x5A);
    for (int i = 1; i < 128; ++i) EXPECT_EQ(flash[0x2080 + i], 0xFF) << "undefined bytes go as 0xFF";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(flash[0x3FF8 + i], c[i]);
    const std::vector<bool> pages = bench.sim.programmedPages();
    int programmed = 0;
    for (bool p : pages) programmed += p;
    EXPECT_EQ(programmed, 4);
    EXPECT_TRUE(pages[0x2000 / 128] && pages[0x2080 / 128] && pages[0x3F80 / 128] && pages[0x4000 / 128]);
}

// The file is checked whole before the port opens; one that breaks between that check and a
// segment's pass fails the download there, before a page of it is sent.
TEST(TeldoDownload, FileBrokenAfterTheCheckFailsTheDownload) {
    TempDir dir;
    const std::string good = kS0 + s1(0x2000, run(3, 8)) + kS9;
    const std::string file = dir.write("changes.s19", good);
    Options options;
    options.answerAfter = 3;  // about a second of connecting: time to break the file
    SimBench bench(options);
    Options2 o = bench.teldo();
    bool broken = false;
    o.watch = [&](const std::string& out, pid_t) {
        if (!broken && out.find("Kapcsolodas") != std::string::npos) {
            dir.write("changes.s19", kS0 + s1(0x2000, run(3, 8)));
            broken = true;
        }
    };
    const Result r = runTeldo({file}, o);
    ASSERT_TRUE(broken);
    const std::string tail = kConnected + "Nincs terminator record a " + file + " object fajlban!\nHIBA!\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(count(r.out, "Nincs terminator"), 1u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bench.sim.stats().requests, 0);
}

// A page that fails three times ends the program after "HIBA!"; stdin is no terminal, so
// the wait for a key returns at once.
TEST(TeldoDownload, ThreeFailedAttempts) {
    struct Case {
        const char* name;
        Fault fault;
        std::string perAttempt;
    };
    auto fault = [](FaultKind kind, uint8_t status = 0) {
        Fault f;
        f.address = 0x2000;
        f.attempt = 0;
        f.kind = kind;
        f.status = status;
        return f;
    };
    const Case cases[] = {
        {"checksum", fault(FaultKind::Status, 1), "CS nem stimmel a 2000 cimen.\n"},
        {"address", fault(FaultKind::Status, 2), "Hibas cim a 2000 cimen.\n"},
        {"target time-out", fault(FaultKind::Status, 3), "Timeout lett a 2000 cimen.\n"},
        {"status 7", fault(FaultKind::Status, 7), ""},
        {"no reply", fault(FaultKind::NoReply), "Nem jott valasz a 2000 cimen.\n"},
        {"wrong header", fault(FaultKind::WrongHeader),
         "Frame eleje nem stimmel a 2000 cimen.\n( AA 55 20 00  helyett  AA 5A 20 00 )\n"},
        {"wrong address", fault(FaultKind::WrongAddress),
         "Frame eleje nem stimmel a 2000 cimen.\n( AA 55 20 00  helyett  AA 55 20 80 )\n"},
    };
    TempDir dir;
    const std::string file = dir.write("one.s19", kS0 + s1(0x2000, run(9, 4)) + kS9);
    for (const Case& c : cases) {
        Options options;
        options.faults.push_back(c.fault);
        SimBench bench(options);
        const Result r = runTeldo({file}, bench.teldo());
        const std::string expected = kBanner + kConnectOdd + kConnected + loaded(0) + c.perAttempt +
                                     c.perAttempt + c.perAttempt + "HIBA!\n";
        EXPECT_EQ(r.out, expected) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(bench.sim.stats().requests, 3) << c.name;
    }
}

// A hostile target answers page 2080 0 to 20 ms after its good reply for 2000, while the
// frame for 2080 is still going out, and then ignores that frame: the forged answer
// is dropped, 2080 gets no reply and goes again, and the download ends with every page in
// the flash. Both sides run in real time, so the rate is what leaves room for a busy
// machine: at 4800 the frame takes 275 ms, over 200 ms more than the latest forged answer,
// and a reply still comes over 200 ms inside the 500 ms wait.
TEST(TeldoDownload, AnswerBeforeTheFrameIsOutIsNoAnswer) {
    TempDir dir;
    const std::string file =
        dir.write("three.s19", kS0 + s1(0x2000, run(1, 16)) + s1(0x2080, run(2, 16)) + s1(0x2100, run(3, 16)) + kS9);
    for (int extraMs : {0, 3, 10, 20}) {
        SCOPED_TRACE(extraMs);
        Options options;
        options.baud = 4800;
        Fault f;
        f.address = 0x2000;
        f.attempt = 1;
        f.kind = FaultKind::ExtraReply;
        f.delayMs = extraMs;
        options.faults.push_back(f);
        SimBench bench(options);
        Options2 o = bench.teldo();
        o.benchBaud = "4800";
        const Result r = runTeldo({file}, o);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(count(r.out, "Nem jott valasz a 2080 cimen.\n"), 1u) << r.out;
        EXPECT_EQ(count(r.out, okLine(48)), 1u) << r.out;
        EXPECT_EQ(bench.sim.stats().requests, 4);
        const std::vector<uint8_t> flash = bench.sim.flash();
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(flash[0x2000 + i], run(1, 16)[i]);
            EXPECT_EQ(flash[0x2080 + i], run(2, 16)[i]);
            EXPECT_EQ(flash[0x2100 + i], run(3, 16)[i]);
        }
    }
}

// A record running past 0xFFFF continues at 0x0000, in segment 0 (which this loader
// refuses: it is RAM and registers there).
TEST(TeldoDownload, RecordPastTheTopWrapsToSegmentZero) {
    TempDir dir;
    const std::string file = dir.write("wrap.s19", kS0 + s1(0xFFF8, run(2, 16)) + kS9);
    SimBench bench;
    const Result r = runTeldo({file}, bench.teldo());
    const std::string refused = "Hibas cim a 0000 cimen.\n";
    EXPECT_EQ(r.out, kBanner + kConnectOdd + kConnected + loaded(0) + refused + refused + refused + "HIBA!\n");
    EXPECT_EQ(r.status, 0);
    const auto requests = bench.sim.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].address, 0x0000);
    EXPECT_TRUE(requests[0].checksumOk);
}

// All 65536 addresses: the byte count goes past 16 bits. Every page is accepted here (the
// simulator would refuse RAM and its own area), and the line runs at 115200 to keep the
// test short.
TEST(TeldoDownload, ByteCountOfAFullAddressSpace) {
    std::string text = kS0;
    std::vector<uint8_t> image(0x10000);
    for (unsigned a = 0; a < 0x10000; a += 32) {
        std::vector<int> data;
        for (unsigned i = 0; i < 32; ++i) {
            image[a + i] = static_cast<uint8_t>((a + i) * 7 + ((a + i) >> 8));
            data.push_back(image[a + i]);
        }
        text += s1(a, data);
    }
    TempDir dir;
    const std::string file = dir.write("all.s19", text + kS9);
    Options options;
    options.baud = 115200;
    Fault acceptAll;
    acceptAll.address = -1;
    acceptAll.attempt = 0;
    acceptAll.kind = FaultKind::Status;
    acceptAll.status = 0;
    options.faults.push_back(acceptAll);
    SimBench bench(options);
    Options2 o = bench.teldo();
    o.benchBaud = "115200";
    o.timeoutMs = 60000;
    const Result r = runTeldo({file}, o);
    const std::string ok = okLine(65536);
    ASSERT_GE(r.out.size(), ok.size());
    EXPECT_EQ(r.out.substr(r.out.size() - ok.size()), ok);
    EXPECT_EQ(count(r.out, "Cim: "), 512u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bench.sim.flash(), image);
}

std::string lockFileOf(const std::string& device) {
    char name[64];
    if (!teldo::uucpLockName(device.c_str(), name, sizeof name)) return "(no name)";
    return std::string(teldo::kUucpLockDir) + "/" + name;
}

// Nothing of teldo's claim is left: no lock file, no exclusive flag, no flock.
void expectPortGivenBack(const std::string& device, bool deviceGone = false) {
    EXPECT_NE(access(lockFileOf(device).c_str(), F_OK), 0) << lockFileOf(device);
    if (deviceGone) return;
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

// --- the console --------------------------------------------------------------------------

struct PtyStdin {
    PtyStdin() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~PtyStdin() {
        close(slave);
        close(master);
    }
    tcflag_t localFlags() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
    int master = -1;
    int slave = -1;
};

// A one-page file, a target that never answers the handshake, and a terminal as teldo's
// stdin: the program keeps connecting until a key or a signal ends it.
struct ConnectingOnATerminal {
    ConnectingOnATerminal() : bench(silent()) {
        file = dir.write("one.s19", kS0 + s1(0x2000, {1}) + kS9);
        before = tty.localFlags();
    }
    static Options silent() {
        Options options;
        options.answerAfter = 1000000;
        return options;
    }
    Options2 teldo() const {
        Options2 o = bench.teldo();
        o.stdinFd = tty.slave;
        return o;
    }
    TempDir dir;
    std::string file;
    SimBench bench;
    PtyStdin tty;
    tcflag_t before = 0;
};

// A target that never answers keeps the dots moving until Esc; the terminal gets its
// modes back.
TEST(TeldoConsole, EscWhileConnecting) {
    ConnectingOnATerminal t;
    Options2 o = t.teldo();
    bool sent = false;
    o.watch = [&](const std::string& out, pid_t) {
        if (!sent && count(out, "Kapcsolodas") >= 3) {
            const char esc = 27;
            sent = write(t.tty.master, &esc, 1) == 1;
        }
    };
    const Result r = runTeldo({t.file}, o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.rfind(kBanner + kConnectOdd + kConnectEven + kConnectOdd, 0), 0u);
    const std::string tail = "USER BREAK!\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // Attempts alternate odd, even, odd, ...
    std::string rebuilt = kBanner;
    for (size_t i = 0; i < count(r.out, "Kapcsolodas"); ++i) rebuilt += i % 2 == 0 ? kConnectOdd : kConnectEven;
    EXPECT_EQ(r.out, rebuilt + tail);
    EXPECT_EQ(t.tty.localFlags() & (ICANON | ECHO), t.before & (ICANON | ECHO));
}

// A terminal sends arrow, function and Alt keys as escape sequences; each is one key that
// is not Esc, so only the lone Esc at the end breaks the connect.
TEST(TeldoConsole, EscapeSequencesAreKeysButALoneEscBreaks) {
    ConnectingOnATerminal t;
    Options2 o = t.teldo();
    // 'a', up-arrow, F1 (SS3 form), F5 (CSI with a parameter), Alt-x, then a lone Esc: one
    // key for each attempt line, each sequence in one write.
    const std::vector<std::string> keys = {"a", "\x1b[A", "\x1bOP", "\x1b[15~", "\x1bx", "\x1b"};
    size_t written = 0;
    size_t breakAt = 0;  // attempt lines when the Esc went
    o.watch = [&](const std::string& out, pid_t) {
        const size_t attempts = count(out, "Kapcsolodas");
        if (written < keys.size() && attempts >= 2 + written) {
            const std::string& k = keys[written];
            if (write(t.tty.master, k.data(), k.size()) == static_cast<ssize_t>(k.size())) ++written;
            if (written == keys.size()) breakAt = attempts;
        }
    };
    const Result r = runTeldo({t.file}, o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(written, keys.size()) << "an earlier key ended the connect:\n" << r.out;
    EXPECT_EQ(r.status, 0);
    const std::string tail = "USER BREAK!\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_GE(count(r.out, "Kapcsolodas"), breakAt);
}

// Ctrl-C and Ctrl-\ put the terminal back, let the port go and, on a terminal only, end
// the progress line so that the shell's prompt starts on a line of its own.
TEST(TeldoConsole, CtrlCAndCtrlBackslashRestoreTheTerminalAndCloseThePort) {
    struct Case {
        const char* name;
        int signal;
        bool stdoutTty;
    };
    const Case cases[] = {
        {"Ctrl-C, stdout on a pipe", SIGINT, false},
        {"Ctrl-C, stdout on a terminal", SIGINT, true},
        {"Ctrl-\\, stdout on a pipe", SIGQUIT, false},
        {"Ctrl-\\, stdout on a terminal", SIGQUIT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stdoutTty = c.stdoutTty;
        ConnectingOnATerminal t;
        Options2 o = t.teldo();
        o.stdoutTty = stdoutTty;
        bool sent = false;
        o.watch = [&](const std::string& out, pid_t pid) {
            if (!sent && count(out, "Kapcsolodas") >= 2) sent = kill(pid, c.signal) == 0;
        };
        const Result r = runTeldo({t.file}, o);
        ASSERT_FALSE(r.timedOut);
        EXPECT_TRUE(sent);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(t.tty.localFlags() & (ICANON | ECHO), t.before & (ICANON | ECHO));
        ASSERT_FALSE(r.out.empty());
        if (stdoutTty) {
            EXPECT_EQ(r.out.back(), '\n');
        } else {
            EXPECT_EQ(r.out.back(), '\r') << "byte for byte what the program printed";
        }
        expectPortGivenBack(t.bench.sim.linePath());
    }
}

// After "HIBA!" a terminal waits for a key, with the port still open.
TEST(TeldoConsole, FailedDownloadWaitsForAKeyOnATerminal) {
    TempDir dir;
    const std::string file = dir.write("key.s19", kS0 + s1(0x2000, {1}) + kS9);
    Options options;
    Fault f;
    f.address = 0x2000;
    f.kind = FaultKind::Status;
    f.status = 1;
    options.faults.push_back(f);
    SimBench bench(options);
    PtyStdin tty;
    Options2 o = bench.teldo();
    o.stdinFd = tty.slave;
    bool pressed = false;
    o.watch = [&](const std::string& out, pid_t) {
        if (!pressed && out.find("HIBA!\n") != std::string::npos) {
            const char key = 'x';
            pressed = write(tty.master, &key, 1) == 1;
        }
    };
    const Result r = runTeldo({file}, o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "HIBA!\n");
}

// --- the port -----------------------------------------------------------------------------

TEST(TeldoPort, GivenBackOnEveryWayOut) {
    TempDir dir;
    const std::string file = dir.write("one.s19", kS0 + s1(0x2000, {1}) + kS9);
    struct Case {
        const char* name;
        int answerAfter;
        FaultKind fault;  // at 0x2000, every attempt; NoReply here means none
        bool interrupt;
        int status;
    };
    const Case cases[] = {
        {"complete", 1, FaultKind::NoReply, false, 1},
        {"HIBA", 1, FaultKind::Status, false, 0},
        {"Ctrl-C", 1000000, FaultKind::NoReply, true, 0},
        {"vanished", 1, FaultKind::Vanish, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.answerAfter = c.answerAfter;
        if (c.fault != FaultKind::NoReply) {
            Fault f;
            f.address = 0x2000;
            f.kind = c.fault;
            f.status = 1;
            options.faults.push_back(f);
        }
        SimBench bench(options);
        const std::string device = bench.sim.linePath();
        const teldo::test::NameReservation reservation(device);  // a vanished name is not another test's lock
        ASSERT_TRUE(reservation.held());
        Options2 o = bench.teldo();
        bool held = false;
        o.watch = [&](const std::string& out, pid_t pid) {
            if (!held && count(out, "Kapcsolodas") >= 1) held = access(lockFileOf(device).c_str(), F_OK) == 0;
            if (c.interrupt && count(out, "Kapcsolodas") == 2) kill(pid, SIGINT);
        };
        const Result r = runTeldo({file}, o);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (access(teldo::kUucpLockDir, W_OK) == 0) {
            EXPECT_TRUE(held) << "a lock file while connecting";
        }
        expectPortGivenBack(device, c.fault == FaultKind::Vanish);
    }
}

TEST(TeldoPort, HeldByAnotherProgramIsRefusedNamingIt) {
    TempDir dir;
    const std::string file = dir.write("one.s19", kS0 + s1(0x2000, {1}) + kS9);
    SimBench bench;
    teldo::test::PortHolderProcess terminal(bench.sim.linePath());
    ASSERT_TRUE(terminal.ok());
    const Result r = runTeldo({file}, bench.teldo());
    EXPECT_EQ(r.out, kBanner + "Nem tudom megnyitni a COM1 portot!\n");
    EXPECT_EQ(r.err, "teldo: COM1 = " + bench.sim.linePath() + ": Device or resource busy (held by sleep, pid " +
                         std::to_string(terminal.pid()) + ")\n");
    EXPECT_EQ(r.status, 0);
    terminal.stop();
    expectPortGivenBack(bench.sim.linePath());  // the refusal took nothing
}

// 64 pages: the first teldo is still at work while the second is tried.
TEST(TeldoPort, SecondTeldoOnOnePortIsRefusedAtOnceTheFirstDownloads) {
    std::string text = kS0;
    for (unsigned a = 0x2000; a < 0x4000; a += 32) text += s1(a, run(a & 0xFF, 32));
    TempDir dir;
    const std::string file = dir.write("many.s19", text + kS9);
    Options options;
    options.answerAfter = 2;
    SimBench bench(options);
    Result second;
    pid_t firstPid = 0;
    Options2 o = bench.teldo();
    o.watch = [&](const std::string& out, pid_t pid) {
        if (firstPid != 0 || count(out, "Kapcsolodas") == 0) return;
        firstPid = pid;
        Options2 other = bench.teldo();
        other.timeoutMs = 10000;
        second = runTeldo({file}, other);
    };
    const Result first = runTeldo({file}, o);
    ASSERT_NE(firstPid, 0);
    EXPECT_EQ(first.status, 1) << first.out;
    EXPECT_NE(first.out.find(okLine(8192)), std::string::npos) << first.out;
    ASSERT_FALSE(second.timedOut);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, kBanner + "Nem tudom megnyitni a COM1 portot!\n");
    EXPECT_EQ(second.err, "teldo: COM1 = " + bench.sim.linePath() + ": Device or resource busy (held by teldo, pid " +
                              std::to_string(firstPid) + ")\n");
}

TEST(TeldoPort, SettingsFileMapsTheComNumberAndTheEnvironmentWins) {
    TempDir dir;
    const std::string file = dir.write("one.s19", kS0 + s1(0x2000, {1}) + kS9);
    Options options;
    options.autoReset = true;
    SimBench bench(options);
    const std::string settings =
        dir.write("teldowin.ini", "[SOFTWARE]\nZelvic908\\COM=3\n[Ports]\nCOM1=" + bench.sim.linePath() + "\n");
    Options2 o;
    o.comUnset = true;
    o.env = {"TELDO_SETTINGS=" + settings};
    const Result mapped = runTeldo({file}, o);
    EXPECT_EQ(mapped.status, 1) << mapped.out << mapped.err;

    o.comUnset = false;
    o.com = dir.path("no-adapter");
    const Result overridden = runTeldo({file}, o);
    EXPECT_EQ(overridden.status, 0);
    EXPECT_EQ(overridden.err, "teldo: COM1 = " + o.com + ": No such file or directory\n");
}

// As a user in dialout, whom TIOCEXCL keeps out where root is not: teldo clears the flag
// when it lets the port go, so a second run opens the port.
TEST(TeldoPort, TwoRunsInARowAsAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "no unprivileged user can be made: not running as root";
    const char* user = "teldo-port-test";
    if (getpwnam(user) == nullptr) {
        const std::string make = std::string("useradd -M -N -g dialout -s /usr/sbin/nologin ") + user +
                                 " >/dev/null 2>&1";
        const int made = std::system(make.c_str());
        if (getpwnam(user) == nullptr)
            GTEST_SKIP() << "no unprivileged user can be made (useradd: " << made << ")";
    }
    const passwd* account = getpwnam(user);
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    TempDir dir;
    const std::string file = dir.write("one.s19", kS0 + s1(0x2000, {1}) + kS9);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // The checkout may sit below a folder that user cannot enter (a clone in mktemp -d):
    // what the user runs is copied here.
    const std::string simProgram = dir.path("hc908-sim"), teldoProgram = dir.path("teldo");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{HC908_SIM_BIN, simProgram},
                                   std::pair<std::string, std::string>{TELDO_BIN, teldoProgram}}) {
        std::error_code error;
        ASSERT_TRUE(std::filesystem::copy_file(from, to, error)) << from << ": " << error.message();
        ASSERT_EQ(chmod(to.c_str(), 0755), 0);
    }

    // The simulator's peer as that user too: it makes the pty, so the user owns it.
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    const pid_t sim = fork();
    if (sim == 0) {
        dup2(lines[1], 1);
        if (setgroups(1, &dialout->gr_gid) != 0 || setgid(dialout->gr_gid) != 0 || setuid(account->pw_uid) != 0)
            _exit(126);
        execl(simProgram.c_str(), simProgram.c_str(), "--auto-reset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(lines[1]);
    std::string path;
    char c = 0;
    pollfd in{lines[0], POLLIN, 0};
    while (poll(&in, 1, 10000) > 0 && read(lines[0], &c, 1) == 1 && c != '\n') path += c;
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    struct stat pty {};
    ASSERT_EQ(stat(path.c_str(), &pty), 0);
    EXPECT_EQ(pty.st_uid, account->pw_uid);

    Options2 o;
    o.program = teldoProgram;
    o.com = path;
    o.uid = account->pw_uid;
    o.gid = dialout->gr_gid;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const Result r = runTeldo({file}, o);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "");
    }
    expectPortGivenBack(path);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    close(lines[0]);
}

// A child that is killed and reaped when the test is done with it.
struct Child {
    explicit Child(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
};

bool appears(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (access(path.c_str(), F_OK) == 0) return true;
        poll(nullptr, 0, 10);
    }
    return false;
}

// socat joins two pseudo-terminals as a bridge to a remote target would: it holds both
// masters, so it is the far end of each and no competitor. No single pty shows that a
// program on its own tty (the simulator's --device) and teldo on a symlink to the other,
// as on a /dev/serial/by-id name, meet through a third process.
TEST(TeldoPort, ThroughASocatBridgeAndASymlink) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed (scripts/setup installs it)";
    TempDir dir;
    const std::string file = dir.write("one.s19", kS0 + s1(0x2000, {7}) + kS9);
    const std::string pc = dir.path("pc"), target = dir.path("target");
    Child bridge({"/usr/bin/socat", "pty,raw,echo=0,link=" + pc, "pty,raw,echo=0,link=" + target});
    ASSERT_GT(bridge.pid, 0);
    ASSERT_TRUE(appears(pc) && appears(target));
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(target.c_str(), resolved), nullptr);
    Child sim({HC908_SIM_BIN, "--device", target});
    ASSERT_GT(sim.pid, 0);
    ASSERT_TRUE(appears(lockFileOf(resolved))) << "the simulator holds its tty";

    Options2 o;
    o.com = pc;
    const Result r = runTeldo({file}, o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_NE(realpath(pc.c_str(), resolved), nullptr);
    expectPortGivenBack(resolved);
}

// COM1 mapped to a remote port: raw TCP to the simulator's TCP line, and RFC 2217 through
// ser2net (which starts at 9600: the 38400 comes from teldo's own UART setting).
TEST(TeldoDownload, RemotePortsAsCom1) {
    TempDir dir;
    const std::vector<int> a = run(1, 32);
    const std::string file = dir.write("fw.s19", kS0 + s1(0x2000, a) + s1(0x2080, {0x5A}) + kS9);
    Options fast;
    fast.baud = 38400;
    Simulator tcp(fast);
    std::string error;
    ASSERT_TRUE(tcp.listenTcp(0, error) && tcp.start(error)) << error;
    Options2 o;
    o.com = "socket://127.0.0.1:" + std::to_string(tcp.tcpPort());
    Result r = runTeldo({file}, o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(okLine(33)), std::string::npos) << r.out;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(tcp.flash()[0x2000 + i], a[i]);

    SimBench pty;
    teldo::test::Ser2net remote(pty.sim.linePath(), 9600);
    ASSERT_TRUE(remote.ready());
    pty.sim.reset();  // after ser2net's probe
    o.com = remote.url();
    r = runTeldo({file}, o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(okLine(33)), std::string::npos) << r.out;
    EXPECT_EQ(pty.sim.flash()[0x2080], 0x5A);
}

}  // namespace
