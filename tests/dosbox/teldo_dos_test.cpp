// TELDO.EXE in DOSBox against hc908-sim over DOSBox's null modem, next to the Linux teldo
// against hc908-sim on a pseudo-terminal: the same scenario must print the same text (the
// DOS side in CP437 with CR LF line ends) and end with the same exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/dosbox/dosbox_harness.h"

namespace teldo::dosbox {
namespace {

constexpr const char* kNoPort = "/nonexistent/teldo-com1";

class TeldoDos : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dosboxInstalled()) GTEST_SKIP() << "dosbox is not installed";
    }

    // serialPort < 0: DOSBox has no COM1 at all. keys: the bytes standard input gives.
    RunResult runDos(const std::vector<std::string>& args, int serialPort = -1, const std::string& keys = "") {
        std::vector<std::string> argv = {TELDO_DOSBOX_RUN, "--timeout", "60"};
        if (::access(dir_.path("SMALL.S19").c_str(), R_OK) == 0) {
            argv.push_back("--file");
            argv.push_back(dir_.path("SMALL.S19"));
        }
        if (serialPort >= 0) {
            argv.push_back("--serial");
            argv.push_back(std::to_string(serialPort));
        }
        if (!keys.empty()) {
            dir_.write("KEYS.BIN", keys);
            argv.push_back("--keys");
            argv.push_back(dir_.path("KEYS.BIN"));
        }
        argv.push_back(TELDO_DOS_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv);
    }

    RunResult runLinux(const std::vector<std::string>& args, const std::string& comPath) {
        std::vector<std::string> argv = {"/usr/bin/timeout", "60", TELDO_LINUX_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, dir_.path(), {"TELDO_COM1=" + comPath});
    }

    void writeFile(const std::string& content) { dir_.write("SMALL.S19", content); }
    std::string path(const std::string& name) const { return dir_.path(name); }

    TempDir dir_;
};

void expectSameAsLinux(const RunResult& dos, const RunResult& linux) {
    EXPECT_EQ(dos.status, linux.status);
    // Linux text never holds CR LF (progress lines end in a lone CR), so turning the DOS
    // line ends back into LF leaves nothing ambiguous.
    EXPECT_EQ(linux.out.find("\r\n"), std::string::npos);
    EXPECT_EQ(dosToLinux(dos.out), linux.out);
}

// A file touching four pages in three segments, with 0x00 and 0xFF among its bytes; one
// record crosses 0x4000.
std::string smallFile() {
    std::vector<unsigned char> page(128);
    for (unsigned i = 0; i < page.size(); ++i) page[i] = static_cast<unsigned char>(i * 37 + 1);
    page[5] = 0xFF;
    page[6] = 0x00;
    std::string text = "S00B0000534D414C4C2E533139C3\r\n";
    for (unsigned at = 0; at < 128; at += 32) {
        text += s1Line(0x2000 + at, std::vector<unsigned char>(page.begin() + at, page.begin() + at + 32));
    }
    text += s1Line(0x3FF8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    text += s1Line(0xFD90, {0xA5});
    return text + "S9030000FC\r\n";
}

struct NoLinkCase {
    const char* name;
    std::vector<std::string> args;
    const char* dosText;  // what the DOS output must hold
    std::string file = smallFile();  // SMALL.S19
};

std::string withoutEnd(const std::string& file) { return file.substr(0, file.rfind("S9")); }

// Records of 252 data bytes (the most one holds), a count record, then S9 and a Ctrl-Z.
std::string longRecordsFile() {
    std::string text;
    for (unsigned at = 0x2000; at < 0x2000 + 3 * 252; at += 252) text += s1Line(at, std::vector<unsigned char>(252, 0x5A));
    return text + "S5030003F9\r\nS9030000FC\r\n\x1A";
}

void PrintTo(const NoLinkCase& c, std::ostream* os) { *os << c.name; }

class TeldoDosWithoutTarget : public TeldoDos, public ::testing::WithParamInterface<NoLinkCase> {};

TEST_P(TeldoDosWithoutTarget, PrintsAsLinuxAndEndsWithStatusZero) {
    writeFile(GetParam().file);
    const RunResult dos = runDos(GetParam().args);
    EXPECT_EQ(dos.status, 0);
    EXPECT_NE(dos.out.find(GetParam().dosText), std::string::npos) << dos.out;
    expectSameAsLinux(dos, runLinux(GetParam().args, kNoPort));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TeldoDosWithoutTarget,
    ::testing::Values(
        NoLinkCase{"NoArgument", {}, "Mit toltsek le?\r\n"},
        NoLinkCase{"MissingFile", {"NOFILE.S19"},
                   "****  teldo  2002.09.25. V1.00  Com1 Baud=38400  ****\r\n"
                   "Nem tudom megnyitni a NOFILE.S19 fajlt!\r\n"},
        // DOSBox without a serial port leaves 0 in the BIOS table's COM1 word.
        NoLinkCase{"NoComPort", {"SMALL.S19"}, "Nem tudom megnyitni a COM1 portot!\r\n"},
        // The whole file is read before the port: one message, the port never tried.
        NoLinkCase{"NoTerminatorRefusedBeforeThePort", {"SMALL.S19"},
                   "Nincs terminator record a SMALL.S19 object fajlban!\r\n", withoutEnd(smallFile())},
        NoLinkCase{"CtrlZBeforeS9", {"SMALL.S19"}, "Nincs terminator record a SMALL.S19 object fajlban!\r\n",
                   withoutEnd(smallFile()) + "\x1AS9030000FC\r\n"},
        NoLinkCase{"LineOver1023IsABadRecord", {"SMALL.S19"}, "Rossz object record forma a SMALL.S19 fajlban!\r\n",
                   withoutEnd(smallFile()) + "S1" + std::string(1100, '0') + "\r\nS9030000FC\r\n"},
        NoLinkCase{"LongRecordsAndCountPassTheCheck", {"SMALL.S19"}, "Nem tudom megnyitni a COM1 portot!\r\n",
                   longRecordsFile()},
        // A DOS device name is no file (CON would wait for keys); on Linux no such file.
        NoLinkCase{"DeviceNameIsNoFile", {"NUL"}, "Nem tudom megnyitni a NUL fajlt!\r\n"}),
    [](const ::testing::TestParamInfo<NoLinkCase>& info) { return std::string(info.param.name); });

TEST_F(TeldoDos, HelpIsACodePage437BoxOfEightLines) {
    const RunResult dos = runDos({"/?"});
    EXPECT_EQ(dos.status, 0);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = dos.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(dos.out.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 8u) << dos.out;
    const std::string rule(77, '\xC4');
    EXPECT_EQ(lines[0], "\xDA" + rule + "\xBF");
    EXPECT_EQ(lines[2], "\xC3" + rule + "\xB4");
    EXPECT_EQ(lines[7], "\xC0" + rule + "\xD9");
    for (int i : {1, 3, 4, 5, 6}) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        ASSERT_EQ(line.size(), 79u) << "line " << i + 1;
        EXPECT_EQ(line.front(), '\xB3');
        EXPECT_EQ(line.back(), '\xB3');
    }
    EXPECT_EQ(lines[1].substr(1, 77),
              std::string(17, ' ') + "HC908 Letolto Program   V1.00    2002.09.26." + std::string(16, ' '));
    EXPECT_EQ(lines[3].substr(1, 77), " Hasznalat:  teldo.exe filename" + std::string(46, ' '));
    EXPECT_EQ(dos.out.size(), 8u * 81u);
    expectSameAsLinux(dos, runLinux({"/?"}, kNoPort));
}

TEST_F(TeldoDos, DownloadsTheFileIntoTheTargetsFlash) {
    writeFile(smallFile());
    SimProcess sim({HC908_SIM_EXE, "--tcp-listen", "0", "--dump-s19", path("DOS.DMP")});
    ASSERT_TRUE(sim.running());
    const RunResult dos = runDos({"SMALL.S19"}, sim.tcpPort());
    sim.stop();
    EXPECT_EQ(dos.status, 1) << dos.out;
    // 128 + 16 + 1 bytes in four pages: 2000, 3F80, 4000 and FD80.
    const std::string ok = "OK!  145 byte letoltve." + std::string(28, ' ') + "\r\n";
    ASSERT_GE(dos.out.size(), ok.size());
    EXPECT_EQ(dos.out.substr(dos.out.size() - ok.size()), ok);

    Flash file;
    Flash flash;
    ASSERT_TRUE(readS19(path("SMALL.S19"), file));
    ASSERT_TRUE(readS19(path("DOS.DMP"), flash));
    for (unsigned page = 0; page < 512; ++page) {
        bool needed = false;
        for (unsigned a = page * 128; a < page * 128 + 128; ++a) needed = needed || file.present[a];
        for (unsigned a = page * 128; a < page * 128 + 128; ++a) {
            ASSERT_EQ(flash.present[a], needed) << std::hex << "address " << a;
            if (needed) {
                ASSERT_EQ(flash.data[a], file.present[a] ? file.data[a] : 0xFF) << std::hex << "address " << a;
            }
        }
    }

    SimProcess linuxSim({HC908_SIM_EXE, "--dump-s19", path("LINUX.DMP")});
    ASSERT_TRUE(linuxSim.running());
    const RunResult linux = runLinux({"SMALL.S19"}, linuxSim.line());
    linuxSim.stop();
    expectSameAsLinux(dos, linux);
}

TEST_F(TeldoDos, ThreeChecksumErrorsEndInHiba) {
    writeFile(smallFile());
    SimProcess sim({HC908_SIM_EXE, "--tcp-listen", "0", "--fault", "2000:*:status=1"});
    ASSERT_TRUE(sim.running());
    const RunResult dos = runDos({"SMALL.S19"}, sim.tcpPort());
    sim.stop();
    EXPECT_EQ(dos.status, 0);
    const std::string cs = "CS nem stimmel a 2000 cimen.\r\n";
    EXPECT_NE(dos.out.find(cs + cs + cs + "HIBA!\r\n"), std::string::npos) << dos.out;

    SimProcess linuxSim({HC908_SIM_EXE, "--fault", "2000:*:status=1"});
    ASSERT_TRUE(linuxSim.running());
    const RunResult linux = runLinux({"SMALL.S19"}, linuxSim.line());
    linuxSim.stop();
    expectSameAsLinux(dos, linux);
}

// A hostile target answers page 2080 0 to 20 ms after its good reply for 2000, while the
// 34.6 ms frame for 2080 is still going out, and then ignores that frame: TELDO.EXE drops
// the forged answer, tries 2080 again and ends with every page in the flash. (The Linux
// build does the same, at a rate that leaves a loaded machine room: teldo_e2e_test.)
TEST_F(TeldoDos, AnswerBeforeTheFrameIsOutIsNoAnswer) {
    std::string text;
    for (unsigned at = 0x2000; at <= 0x2100; at += 0x80) text += s1Line(at, {1, 2, 3, static_cast<unsigned char>(at >> 7)});
    writeFile(text + "S9030000FC\r\n");
    for (const char* extra : {"0", "3", "10", "20"}) {
        SCOPED_TRACE(extra);
        const std::string fault = std::string("2000:1:extra=") + extra;
        SimProcess sim({HC908_SIM_EXE, "--tcp-listen", "0", "--fault", fault, "--dump-s19", path("DOS.DMP")});
        ASSERT_TRUE(sim.running());
        const RunResult dos = runDos({"SMALL.S19"}, sim.tcpPort());
        const std::string summary = sim.stop();
        EXPECT_EQ(dos.status, 1) << dos.out;
        EXPECT_NE(dos.out.find("Nem jott valasz a 2080 cimen.\r\n"), std::string::npos) << dos.out;
        EXPECT_NE(summary.find("(4 requests"), std::string::npos) << summary;
        Flash file;
        Flash flash;
        ASSERT_TRUE(readS19(path("SMALL.S19"), file));
        ASSERT_TRUE(readS19(path("DOS.DMP"), flash));
        for (unsigned a = 0x2000; a < 0x2180; ++a) {
            if (file.present[a]) {
                ASSERT_TRUE(flash.present[a]) << std::hex << a;
                ASSERT_EQ(flash.data[a], file.data[a]) << std::hex << a;
            }
        }
    }
}

TEST_F(TeldoDos, EscWhileConnectingIsAUserBreak) {
    // A target that never answers; the first key waiting is Esc (stdin from a file: its
    // bytes are the key presses).
    writeFile(smallFile());
    SimProcess sim({HC908_SIM_EXE, "--tcp-listen", "0", "--answer-after", "1000000"});
    ASSERT_TRUE(sim.running());
    const RunResult dos = runDos({"SMALL.S19"}, sim.tcpPort(), "\x1b");
    EXPECT_EQ(dos.status, 0);
    EXPECT_NE(dos.out.find("Kapcsolodas . . ." + std::string(33, ' ') + "\rUSER BREAK!\r\n"), std::string::npos)
        << dos.out;
}

}  // namespace
}  // namespace teldo::dosbox
