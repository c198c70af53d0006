// hc908-sim as a command: options, the pseudo-terminal session, reset by signal and by
// stdin, the flash file and the S-record dump, the summary, a vanishing line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/protocol.h"
#include "tools/process.h"
#include "teldo_version.h"
#include "tests/common/port_holder.h"


namespace teldo {
namespace {

using Bytes = std::vector<std::uint8_t>;

using reliability::ChildProcess;

// Generous: the machine may be loaded.
constexpr int kLimitMs = 10000;

// hc908-sim running beside the test with these arguments.
std::vector<std::string> simArgs(const std::vector<std::string>& args) {
    std::vector<std::string> all{HC908_SIM};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

struct Result {
    int status;
    std::string out, err;
};

Result runToEnd(const std::vector<std::string>& args) {
    ChildProcess p(simArgs(args));
    Result r{};
    r.status = p.finish(r.out, r.err, kLimitMs);
    return r;
}

// May return fewer than count: it gives up on 3 seconds of silence, a closed line or an error, so
// callers compare size or content. The limit is for each wait, not for the whole read.
Bytes readBytes(int fd, std::size_t count) {
    Bytes out;
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) break;
        std::uint8_t buffer[256];
        // Asks for no more than is still missing, so bytes of a following reply stay queued for
        // the next call.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void send(int fd, const std::uint8_t* bytes, int count) {
    ASSERT_EQ(::write(fd, bytes, static_cast<std::size_t>(count)), count);
}

int openClient(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << path;
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode, because the terminal's line editing, echo and newline translation would hold back
    // or alter binary frames.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// As the PC does: a request every so often until the answer comes (a reset by signal or
// stdin reaches the loader a little later than the line's bytes may).
bool handshake(int fd) {
    // Up to 20 tries of 200 ms, about 4 seconds. The first bytes that arrive decide the result: a
    // wrong or short answer returns false without another request.
    for (int attempt = 0; attempt < 20; ++attempt) {
        send(fd, kHandshakeRequest, kHandshakeLength);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) == 1)
            return readBytes(fd, 4) == Bytes(kHandshakeAnswer, kHandshakeAnswer + kHandshakeLength);
    }
    return false;
}

// A silent target shows as a short result. The block's data starts at index 4 of the reply, where
// the tests look for the ID.
Bytes readBlock(int fd, std::uint16_t address) {
    std::uint8_t frame[kBlockReadLength];
    buildBlockRead(frame, address);
    send(fd, frame, kBlockReadLength);
    return readBytes(fd, kBlockReplyLength);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SimCommand, BadOptionsGetAMessageAndStatus2) {
    // Mixes bad values, a missing value, an unknown option, a stray argument and the pair --device
    // and --tcp-listen, which may not be given together.
    const std::vector<std::vector<std::string>> cases = {
        {"--baud", "12"}, {"--baud", "fast"}, {"--baud"}, {"--info-id", "256"},
        {"--answer-after", "0"}, {"--program-ms", "-1"}, {"--fault", "2000:1:boom"},
        {"--read-fault", "1F00"}, {"--fault-rate", "2"}, {"--fault-rate", "x"},
        {"--seed", "-3"}, {"--tcp-listen", "70000"}, {"--device", "/dev/tty", "--tcp-listen", "0"},
        {"--info-text", std::string(128, 'x')}, {"--bogus"}, {"stray"},
    };
    for (const auto& args : cases) {
        const Result r = runToEnd(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err.rfind("hc908-sim: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

TEST(SimCommand, WrongOptionIsNamedOnOneLine) {
    // A short option is named by its first letter only, so -vx is reported as -v, while a long one
    // is quoted with its value. The --verbose in front shows that a good option is passed over.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-h"}, "unknown option '-h'"},
        {{"--verbose", "-vx"}, "unknown option '-v'"},
        {{"--bogus=1"}, "unknown option '--bogus=1'"},
        {{"--baud"}, "option '--baud' needs a value"},
        {{"--help=1"}, "option '--help=1' takes no value"},
    };
    for (const auto& [args, message] : cases) {
        const Result r = runToEnd(args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, "hc908-sim: " + message + " (see hc908-sim --help)\n");
    }
}

TEST(SimCommand, VersionIsTheProjectVersion) {
    const Result r = runToEnd({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("hc908-sim ") + kVersion + "\n");
}

TEST(SimCommand, LineAndFlashFailuresGetStatus1) {
    Result r = runToEnd({"--device", "/nonexistent/ttyX"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nonexistent/ttyX"), std::string::npos) << r.err;
    const std::string bad = ::testing::TempDir() + "sim_short_flash_" + std::to_string(getpid()) + ".bin";
    // The temporary stream closes at the end of the statement, so the five bytes are in the file
    // before the command reads it; the message must name the 65536 that a flash file needs.
    std::ofstream(bad) << "short";
    r = runToEnd({"--flash", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("65536"), std::string::npos) << r.err;
}

TEST(SimCommand, DeviceHeldByAnotherProgramIsRefusedNamingIt) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt must come before the other end is opened. The master stays open until
    // the command has ended, since closing it would hang up the terminal.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string tty = ptsname(master);
    teldo::test::PortHolderProcess terminal(tty);
    ASSERT_TRUE(terminal.ok());
    const Result r = runToEnd({"--device", tty});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hc908-sim: " + tty + ": cannot open: Device or resource busy (held by sleep, pid " +
                         std::to_string(terminal.pid()) + ")\n");
    close(master);
}

TEST(SimCommand, HelpDocumentsEveryOptionTheLoaderAndTheWorkflow) {
    const Result r = runToEnd({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text :
         {"--device", "--tcp-listen", "--baud", "--answer-after", "--auto-reset", "--program-ms", "--info-id",
          "--info-text", "--flash", "--dump-s19", "--fault", "--read-fault", "--fault-rate", "--seed",
          "--verbose", "--version", "TELDO_COM1=", "SIGUSR1", "block read", "Status 2", "0xFE00-0xFF7F", "76800"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(SimCommand, SessionResetsFlashFileDumpAndSummary) {
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
    const std::string flash = dir + "sim_cli_flash.bin";
    const std::string dump = dir + "sim_cli_dump.s19";
    // A file left over from an earlier run would be loaded as the starting flash.
    std::remove(flash.c_str());
    {
        ChildProcess sim(simArgs({"--baud", "115200", "--verbose", "--flash", flash, "--dump-s19", dump}));
        // The first output line is the path of the pseudo-terminal, so it has to be read before a
        // client can open the line.
        const std::string path = sim.readLine(kLimitMs);
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        const int fd = openClient(path);
        ASSERT_TRUE(handshake(fd));
        // Page 62 with a new ID, then a read shows it.
        std::uint8_t data[kFramePageSize];
        for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<std::uint8_t>('a' + i % 26);
        data[127] = 0;
        std::uint8_t frame[kPageWriteLength];
        // Page 62 starts at 62 * 128 = 7936 = 0x1F00, which is the address in the reply below,
        // followed by status 0.
        buildPageWrite(frame, 62, data);
        send(fd, frame, kPageWriteLength);
        EXPECT_EQ(readBytes(fd, 5), (Bytes{0xAA, 0x55, 0x1F, 0x00, 0x00}));
        EXPECT_EQ(readBlock(fd, kInfoBlockLow)[4], 'a');
        // Both ways of resetting are tried, the signal here and a line on stdin next, and each
        // must bring the loader back to answering the handshake.
        sim.signal(SIGUSR1);
        EXPECT_TRUE(handshake(fd));
        ASSERT_TRUE(sim.writeInput("\n"));
        EXPECT_TRUE(handshake(fd));
        ::close(fd);
        sim.signal(SIGTERM);
        std::string out, err;
        EXPECT_EQ(sim.finish(out, err, kLimitMs), 0) << err;
        EXPECT_NE(out.find("write 1F00 attempt 1 checksum ok reply status 0"), std::string::npos) << out;
        EXPECT_NE(out.find("read  1F00 attempt 1 checksum ok reply block"), std::string::npos) << out;
        EXPECT_NE(out.find("hc908-sim: 1 pages programmed, 128 bytes, "), std::string::npos) << out;
        // One write and one read make the 2 requests; the first handshake and one after each reset
        // make the 3.
        EXPECT_NE(out.find("(2 requests, 3 handshakes)"), std::string::npos) << out;
    }
    const std::string image = fileText(flash);
    ASSERT_EQ(image.size(), 65536u);
    // The file is indexed by address, so the page written in the session is found at offset
    // 0x1F00.
    EXPECT_EQ(image.substr(0x1F00, 3), "abc");
    const std::string s19 = fileText(dump);
    // Length 0x13 is 19: 2 address bytes, 16 data bytes and the checksum. The data 61 to 70 is 'a'
    // to 'p', the start of the pattern, and the comparison stops before the checksum.
    EXPECT_EQ(s19.rfind("S1131F006162636465666768696A6B6C6D6E6F70", 0), 0u) << s19;
    EXPECT_NE(s19.find("\nS9030000FC\n"), std::string::npos);

    // The next run starts from the saved flash; an explicit --info-id then applies.
    for (const bool withId : {false, true}) {
        std::vector<std::string> args{"--baud", "115200", "--flash", flash};
        if (withId) args.insert(args.end(), {"--info-id", "9"});
        ChildProcess sim(simArgs(args));
        const int fd = openClient(sim.readLine(kLimitMs));
        ASSERT_TRUE(handshake(fd));
        const Bytes block = readBlock(fd, kInfoBlockLow);
        ASSERT_EQ(block.size(), static_cast<std::size_t>(kBlockReplyLength));
        EXPECT_EQ(block[4], withId ? 9 : 'a');
        // With --info-id the ID byte becomes 9 and the third byte of the block reads 0 in place of
        // the saved 'c'.
        EXPECT_EQ(block[6], withId ? 0 : 'c');
        ::close(fd);
        sim.signal(SIGINT);
        std::string out, err;
        EXPECT_EQ(sim.finish(out, err, kLimitMs), 0) << err;
    }
}

TEST(SimCommand, VanishingLineEndsTheRun) {
    // The parts are address, attempt and kind; the star stands for any address, so the write of
    // page 64 at 0x2000 sets it off.
    ChildProcess sim(simArgs({"--baud", "115200", "--fault", "*:1:vanish"}));
    const int fd = openClient(sim.readLine(kLimitMs));
    ASSERT_TRUE(handshake(fd));
    std::uint8_t data[kFramePageSize] = {};
    std::uint8_t frame[kPageWriteLength];
    buildPageWrite(frame, 64, data);
    send(fd, frame, kPageWriteLength);
    std::string out, err;
    // No signal is sent: the command must end by itself when the line goes, with status 0 and the
    // page not counted as programmed.
    EXPECT_EQ(sim.finish(out, err, kLimitMs), 0);
    EXPECT_NE(err.find("the line closed"), std::string::npos) << err;
    EXPECT_NE(out.find("0 pages programmed"), std::string::npos) << out;
    ::close(fd);
}

}  // namespace
}  // namespace teldo
