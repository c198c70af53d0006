// hc908-sim: the simulated target on a pseudo-terminal, a tty or a TCP socket.
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/sim.h"
#include "teldo_version.h"

namespace {

using teldo::sim::Fault;
using teldo::sim::RequestKind;
using teldo::sim::RequestRecord;

// The defaults, ranges and times quoted here are plain text. They repeat the checks in main() and
// the constants in sim/loader.h, so a change there needs the same change here.
const char kHelp[] =
    "Usage: hc908-sim [OPTION]...\n"
    "A simulated 68HC908 target with its resident serial loader: it answers the handshake,\n"
    "programs page writes into a 64 KiB flash model and answers block reads of the\n"
    "information block, paced at the line rate so timings are what a real wire would give.\n"
    "\n"
    "The first line of output is the line to use: a pseudo-terminal path (default), the\n"
    "--device path, or 127.0.0.1:PORT with --tcp-listen.\n"
    "\n"
    "Pseudo-terminal workflow:\n"
    "  hc908-sim --dump-s19 out.s19 &          # prints e.g. /dev/pts/7\n"
    "  TELDO_COM1=/dev/pts/7 teldo firmware.s19\n"
    "  (teldowin reads the same TELDO_COM<n> variables for COM n.)\n"
    "\n"
    "Line:\n"
    "  --device PATH        open a real tty (for example a null-modem cable) instead\n"
    "  --tcp-listen PORT    listen on 127.0.0.1:PORT (0 = any free port), one client at a\n"
    "                       time, raw bytes both ways (DOSBox: serial1=nullmodem ...)\n"
    "  --baud RATE          line rate, 300 to 921600 (default 38400); a tty is set exactly\n"
    "                       (76800 included); a pseudo-terminal or TCP line is paced at it\n"
    "\n"
    "Loader:\n"
    "  --answer-after N     answer the N-th handshake request after a reset (default 1)\n"
    "  --listen-ms N        after a reset (and at start) answer only a handshake that ends\n"
    "                       within N ms; later the application runs and the line is\n"
    "                       ignored until the next reset (default: listen for ever)\n"
    "  --auto-reset         a handshake request between frames counts as a reset\n"
    "  --program-ms MS      programming time of one page before its reply (default 0)\n"
    "  --info-id N          ID byte at 0x1F00 and 0x1F01, 0 to 255 (default 65)\n"
    "  --info-text TEXT     text at 0x1F80, up to 127 characters\n"
    "                       (default \"hc908-sim 68HC908 loader\")\n"
    "  --flash FILE         load the flash (65536 bytes) from FILE if it exists, save it\n"
    "                       there at exit; --info-id/--info-text, when given, then apply\n"
    "  --dump-s19 FILE      at exit, write the programmed pages as S1 records and S9\n"
    "\n"
    "Faults (repeatable; each FAULT is a fault text ADDR:ATTEMPT:KIND):\n"
    "  --fault FAULT        for page writes\n"
    "  --read-fault FAULT   for block reads (status=N does not apply)\n"
    "      ADDR     the request's address in hex (2000, 0x1F00) or * for any\n"
    "      ATTEMPT  1 for the first request for that address, 2 for the next, ..., * all\n"
    "      KIND     status=N  reply with status N (1 checksum, 2 address, 3 time-out, or\n"
    "                         any 0 to 255); the page is programmed only when N is 0\n"
    "               noreply   the request is lost: nothing programmed, no reply\n"
    "               header    the reply starts AA 5A\n"
    "               address   the reply names the address + 0x80\n"
    "               noise     four noise bytes before the reply\n"
    "               split     a 200 ms pause after the reply's first two bytes\n"
    "               late      the reply leaves 6 s after the request (past the PC's 5 s)\n"
    "               vanish    the line closes instead of a reply; hc908-sim then exits\n"
    "               extra=MS  a hostile target: MS ms after the reply, one more, AA 55\n"
    "                         <next page> 00, as if that page were done; the next frame\n"
    "                         for that page is then ignored (no reply, not programmed)\n"
    "  --fault-rate R       random faults on page writes with chance R (0 to 1): status 1,\n"
    "                       2, 3 or 7, noreply, header, address, noise or split\n"
    "  --seed N             seed of the random faults (default 1)\n"
    "\n"
    "Other:\n"
    "  --verbose            print every request (time, address, attempt, checksum, reply)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Reset: SIGUSR1 or a line on standard input makes the loader answer the next handshake,\n"
    "as the target's reset button would. A new TCP client always meets a reset target.\n"
    "SIGINT or SIGTERM end the run: the flash is saved, the dump written and a summary\n"
    "printed (pages programmed, bytes, time from the first request to the last reply).\n"
    "\n"
    "How this loader works:\n"
    "  Block read or page write: 55 AA hi lo c, where hi:lo is 1F00 or 1F80 and c is its\n"
    "  checksum (1F or 9F), is a block read only when no further byte follows within\n"
    "  3 character times plus 10 ms; everything else starting 55 AA is a 133-byte page\n"
    "  write (page 62's first data byte may be 1F). Block reads of other addresses are\n"
    "  not known to this loader.\n"
    "  Page write: a wrong checksum gets status 1. Status 2 for an address that is not the\n"
    "  start of a page, below 0x1000 (RAM and registers) or in the loader's own area\n"
    "  0xFE00-0xFF7F. Otherwise the page is erased and programmed, status 0.\n"
    "  A frame that stops for 100 ms after its address gets status 3.\n"
    "  Block reply: AA 55 hi lo, 128 bytes of flash, then the checksum of address and\n"
    "  data as its final byte. The information block is flash: 0x1F00 and 0x1F01 hold the\n"
    "  ID, 0x1F02 a zero, 0x1F80 the text with a zero after it, the rest 0xFF; writing\n"
    "  page 62 changes what a later read shows.\n"
    "\n"
    "Exit status: 0 after a clean run, 1 when the flash or the dump cannot be written or\n"
    "the line fails to open, 2 for bad options.\n";

// Returns the exit status, so main() can print the message and leave in one statement. All its
// uses come before the line is opened or the flash is touched.
int badUsage(const std::string& message) {
    std::fprintf(stderr, "hc908-sim: %s (see hc908-sim --help)\n", message.c_str());
    return 2;
}

// Base 0 lets the user write 0x41 for 65, but also makes 010 mean 8. `value` is set only on
// success.
bool parseInt(const char* text, long min, long max, long& value) {
    // Without this test an empty value would pass as 0, since strtol reports no error for it and
    // `end` would already be at the terminator.
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise look like
    // a bad number.
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    // The test of `end` refuses trailing text: "38400x" stops at the x.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

// Turns simulator events into lines on standard output, and the closing of the line into a byte on
// a pipe that wakes the poll in main(). It keeps only the descriptor of the pipe's write end and
// does not close it.
class Printer : public teldo::sim::Events {
public:
    Printer(bool verbose, int closedPipe) : verbose_(verbose), closedPipe_(closedPipe) {}
    void requestSeen(const RequestRecord& r) override {
        if (!verbose_) return;
        char reply[48];
        // The kind is tested first because a block read also carries status -1 and would otherwise
        // print as "none", although it was answered.
        if (r.kind == RequestKind::BlockRead) std::snprintf(reply, sizeof reply, "block");
        else if (r.status < 0) std::snprintf(reply, sizeof reply, "none");
        else std::snprintf(reply, sizeof reply, "status %d", r.status);
        // A good page write prints like "1.234567 write 2000 attempt 1 checksum ok reply status
        // 0"; the fault name is added only when a fault was applied.
        std::printf("%10.6f %s %04X attempt %d checksum %s%s reply %s%s%s\n", r.time,
                    r.kind == RequestKind::BlockRead ? "read " : "write", r.address, r.attempt,
                    r.checksumOk ? "ok" : "bad", r.complete ? "" : " (incomplete)", reply,
                    r.faulted ? " fault " : "", r.faulted ? teldo::sim::faultKindName(r.fault) : "");
        // Standard output is buffered in blocks when it goes to a pipe or file, so without the
        // flush a reader would see requests long after they happened.
        std::fflush(stdout);
    }
    void handshakeAnswered() override {
        if (!verbose_) return;
        std::printf("handshake answered\n");
        std::fflush(stdout);
    }
    void lineClosed() override {
        const char byte = 1;
        // The value of the byte does not matter, only that the pipe becomes readable. The result
        // is stored just to quiet the warning about an ignored return value.
        [[maybe_unused]] const ssize_t n = ::write(closedPipe_, &byte, 1);
    }
private:
    bool verbose_;
    int closedPipe_;
};

}  // namespace

// Runs in a fixed order: read all options, block the signals, load the flash, open the line, print
// its path, start the simulator, then wait for signals, a closed line or input. After the loop the
// simulator is stopped before its flash and statistics are used.
int main(int argc, char** argv) {
    // Values from 1000 up cannot collide with a character code, so ':' and '?' stay distinct, and
    // an optopt of kDevice or more must be one of these long options.
    enum : int {
        kDevice = 1000, kTcp, kBaud, kAnswerAfter, kListenMs, kAutoReset, kProgramMs, kInfoId, kInfoText,
        kFlash, kDump, kFault, kReadFault, kFaultRate, kSeed, kVerbose, kHelpOption, kVersionOption
    };
    static const option kOptions[] = {
        {"device", required_argument, nullptr, kDevice},
        {"tcp-listen", required_argument, nullptr, kTcp},
        {"baud", required_argument, nullptr, kBaud},
        {"answer-after", required_argument, nullptr, kAnswerAfter},
        {"listen-ms", required_argument, nullptr, kListenMs},
        {"auto-reset", no_argument, nullptr, kAutoReset},
        {"program-ms", required_argument, nullptr, kProgramMs},
        {"info-id", required_argument, nullptr, kInfoId},
        {"info-text", required_argument, nullptr, kInfoText},
        {"flash", required_argument, nullptr, kFlash},
        {"dump-s19", required_argument, nullptr, kDump},
        {"fault", required_argument, nullptr, kFault},
        {"read-fault", required_argument, nullptr, kReadFault},
        {"fault-rate", required_argument, nullptr, kFaultRate},
        {"seed", required_argument, nullptr, kSeed},
        {"verbose", no_argument, nullptr, kVerbose},
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };
    teldo::sim::Options options;
    std::string device, flashPath, dumpPath;
    // -1 means the option was not given, because 0 is a valid request for any free port.
    int tcpPort = -1;
    // infoGiven records that the user chose the ID or the text, which decides whether a loaded
    // flash file has its information block overwritten.
    bool verbose = false, infoGiven = false;
    // Silences getopt's own messages, so each error is printed once, by badUsage().
    opterr = 0;
    int c = 0;
    // The leading ':' tells a missing value (':') from an unknown option ('?').
    while ((c = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
        long value = 0;
        std::string error;
        Fault fault;
        switch (c) {
        case kDevice: device = optarg; break;
        case kTcp:
            if (!parseInt(optarg, 0, 65535, value)) return badUsage("--tcp-listen: a port 0 to 65535");
            tcpPort = static_cast<int>(value);
            break;
        case kBaud:
            if (!parseInt(optarg, 300, 921600, value)) return badUsage("--baud: a rate 300 to 921600");
            options.baud = static_cast<int>(value);
            break;
        case kAnswerAfter:
            // The upper bound is what makes the narrowing cast to int below lossless.
            if (!parseInt(optarg, 1, INT_MAX, value)) return badUsage("--answer-after: a number from 1");
            options.answerAfter = static_cast<int>(value);
            break;
        case kListenMs:
            // Starts at 1 because the loader settings use 0 for listening without a limit; leaving
            // the option out is how to ask for that.
            if (!parseInt(optarg, 1, 600000, value)) return badUsage("--listen-ms: 1 to 600000");
            options.listenMs = static_cast<int>(value);
            break;
        case kAutoReset: options.autoReset = true; break;
        case kProgramMs:
            if (!parseInt(optarg, 0, 60000, value)) return badUsage("--program-ms: 0 to 60000");
            options.programMs = static_cast<int>(value);
            break;
        case kInfoId:
            if (!parseInt(optarg, 0, 255, value)) return badUsage("--info-id: 0 to 255");
            options.infoId = static_cast<std::uint8_t>(value);
            infoGiven = true;
            break;
        case kInfoText:
            // The text starts at 0x1F80 and shares a 128-byte page with the zero after it, so 127
            // characters is the most that fits.
            if (std::strlen(optarg) > 127) return badUsage("--info-text: at most 127 characters");
            options.infoText = optarg;
            infoGiven = true;
            break;
        case kFlash: flashPath = optarg; break;
        case kDump: dumpPath = optarg; break;
        case kFault:
        case kReadFault:
            // Both options use the same fault syntax; only the request kind attached to the fault
            // differs. Repeated options append, so the faults keep their command-line order.
            if (!teldo::sim::parseFault(optarg, c == kFault ? RequestKind::PageWrite : RequestKind::BlockRead,
                                        fault, error))
                return badUsage(error);
            options.faults.push_back(fault);
            break;
        case kFaultRate: {
            char* end = nullptr;
            const double rate = std::strtod(optarg, &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused: every
            // comparison with it is false.
            if (*optarg == '\0' || *end != '\0' || !(rate >= 0.0 && rate <= 1.0))
                return badUsage("--fault-rate: a number from 0 to 1");
            options.faultRate = rate;
            break;
        }
        case kSeed:
            if (!parseInt(optarg, 0, UINT32_MAX, value)) return badUsage("--seed: 0 to 4294967295");
            options.seed = static_cast<std::uint32_t>(value);
            break;
        case kVerbose: verbose = true; break;
        // Takes effect as soon as it is reached, so options after it are not checked, while a bad
        // one before it has already ended the run with status 2.
        case kHelpOption: std::fputs(kHelp, stdout); return 0;
        case kVersionOption: std::printf("hc908-sim %s\n", teldo::kVersion); return 0;
        case ':': return badUsage(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            // For a long option given an unwanted value, as in --verbose=1, getopt_long puts the
            // option's number in optopt. For an unknown long option optopt is 0, which leads to
            // the last message.
            if (optopt >= kDevice) return badUsage(std::string("option '") + argv[optind - 1] + "' takes no value");
            // An unknown short option may sit inside a group ("-vh"): name the letter.
            if (optopt != 0) return badUsage(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            return badUsage(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // getopt_long moves plain arguments behind the options, so any left over start at optind
    // wherever they were typed.
    if (optind < argc) return badUsage(std::string("unexpected argument '") + argv[optind] + "'");
    if (!device.empty() && tcpPort >= 0) return badUsage("--device and --tcp-listen exclude each other");

    // Signals are taken from a signalfd; the loop thread inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // A hang-up is handled like SIGINT, so closing the terminal still saves the flash and writes
    // the dump.
    sigaddset(&signals, SIGHUP);
    // The signals must be blocked for signalfd to receive them; otherwise their default action
    // would end the process before anything was saved.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // In the background a terminal read fails (EIO) instead of stopping the process.
    signal(SIGTTIN, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    int closedPipe[2] = {-1, -1};
    if (signalFd < 0 || pipe(closedPipe) != 0) {
        std::fprintf(stderr, "hc908-sim: %s\n", std::strerror(errno));
        return 1;
    }

    teldo::sim::Simulator sim(options);
    std::string error;
    if (!flashPath.empty()) {
        struct stat st {};
        // A path that cannot be found is no error: the run starts with the simulator's own flash
        // and creates the file at exit.
        if (stat(flashPath.c_str(), &st) == 0) {
            // A file that exists but does not load ends the run here, before the save at exit
            // could replace it.
            if (!sim.loadFlash(flashPath, error)) {
                std::fprintf(stderr, "hc908-sim: %s\n", error.c_str());
                return 1;
            }
            // Must follow the load, so that the given values land on top of the file's contents.
            // If only one of the two options was given, the other value comes from its default,
            // not from the file.
            if (infoGiven) sim.writeInfoBlock(options.infoId, options.infoText);
        }
    }
    // The pseudo-terminal is the fallback when neither option was given; the check above has ruled
    // out having both.
    const bool opened = !device.empty() ? sim.openDevice(device, error)
                        : tcpPort >= 0  ? sim.listenTcp(tcpPort, error)
                                        : sim.openPseudoTerminal(error);
    if (!opened) {
        std::fprintf(stderr, "hc908-sim: %s\n", error.c_str());
        return 1;
    }
    // First line, before any request can be printed: scripts read the line to use here.
    std::printf("%s\n", sim.linePath().c_str());
    // A script waiting on a pipe for the path would hang without this flush, as the program may
    // print nothing more for a long time.
    std::fflush(stdout);
    Printer printer(verbose, closedPipe[1]);
    // Set before start(), so that the very first request or handshake already reaches the printer.
    sim.setEvents(&printer);
    if (!sim.start(error)) {
        std::fprintf(stderr, "hc908-sim: %s\n", error.c_str());
        return 1;
    }

    bool stdinOpen = true;
    bool done = false;
    while (!done) {
        // Built afresh in each round, which also clears the revents of the round before.
        pollfd fds[3] = {{signalFd, POLLIN, 0}, {closedPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // After the end of input, standard input is left out altogether. It would otherwise report
        // ready at once every time and turn this wait into a busy loop.
        const int ready = poll(fds, stdinOpen ? 3 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            // Takes one signal per round. If more are pending, the descriptor stays readable and
            // the next poll returns immediately.
            if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                // Of the four blocked signals only SIGUSR1 keeps the run going.
                if (info.ssi_signo == SIGUSR1) sim.reset();
                else done = true;
            }
        }
        // The byte is left unread because the loop ends here. The exit status stays 0 unless
        // saving fails, so a vanish fault counts as a normal end.
        if (fds[1].revents & POLLIN) {
            std::fprintf(stderr, "hc908-sim: the line closed\n");
            done = true;
        }
        // A closed pipe may report only POLLHUP without POLLIN, so that is accepted too; the read
        // then returns 0 and marks the end.
        if (stdinOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // EINTR and EAGAIN are passed over and the next poll tries again. Other errors, such
            // as EIO from a background terminal read, end the use of standard input but not the
            // run.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                stdinOpen = false;  // end of input: only SIGUSR1 resets from now on
            } else if (n > 0) {
                // Only newlines count, so no partial line has to be kept between reads: "ab" now
                // and "c\n" later give one reset, and two lines in one buffer give two.
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] == '\n') sim.reset();
            }
        }
    }
    // Comes before the save, the dump and the statistics, so that all three describe the same
    // finished run.
    sim.stop();

    int status = 0;
    // A failed save does not skip the dump below; each is tried on its own and either failure
    // makes the exit status 1.
    if (!flashPath.empty() && !sim.saveFlash(flashPath, error)) {
        std::fprintf(stderr, "hc908-sim: %s\n", error.c_str());
        status = 1;
    }
    if (!dumpPath.empty() && !sim.writeS19(dumpPath, error)) {
        std::fprintf(stderr, "hc908-sim: %s\n", error.c_str());
        status = 1;
    }
    const teldo::sim::Stats stats = sim.stats();
    // Stays 0 when there was no request, marked by a negative time, or no reply after it. A first
    // request at 1.250 and a last reply at 3.750 give 2.500 s.
    const double seconds =
        stats.firstRequest >= 0 && stats.lastReply >= stats.firstRequest ? stats.lastReply - stats.firstRequest : 0.0;
    // The byte count is whole pages, so 10 programmed pages print as 1280 bytes however much of
    // each page held real data.
    std::printf("hc908-sim: %d pages programmed, %d bytes, %.3f s (%d requests, %d handshakes)\n",
                stats.pagesProgrammed, stats.pagesProgrammed * teldo::kFramePageSize, seconds,
                stats.requests, stats.handshakes);
    std::fflush(stdout);
    return status;
}
