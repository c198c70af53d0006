// teldo-check FILE: the lines teldowin's message list shows when FILE is chosen, then the
// range a file download would report. Exit 0 accepted with data, 1 otherwise, 2 usage.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "download/page_range.h"
#include "image/firmware_image.h"
#include "image/host_names.h"
#include "teldo_version.h"

namespace {

constexpr int kExitAccepted = 0;
constexpr int kExitRejected = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = "Usage: teldo-check FILE\n";
constexpr char kHelp[] =
    "Usage: teldo-check FILE\n"
    "       teldo-check --help | --version\n"
    "\n"
    "Checks an S-record file (.s19) the way teldowin does when the file is chosen and\n"
    "prints, one per line, the messages its message list would show: loader messages and\n"
    "memory-map breaches, with the file's absolute path. When the file is accepted, the\n"
    "start address, end address and size that a download of it would report follow, or\n"
    "\"There is no data!\" when no page would be sent. Nothing else is printed.\n"
    "A FILE whose name begins with - follows --: teldo-check -- -old.s19\n"
    "\n"
    "Exit status:\n"
    "  0  the file is accepted and has data to send\n"
    "  1  the file is rejected, cannot be opened, or has no data to send\n"
    "  2  usage error (no FILE, more than one argument, or an unknown option)\n"
    "\n"
    "A file loads whole or not at all: a bad record or a missing terminator record\n"
    "rejects it with the loader's message alone, as teldowin does.\n"
    "\n"
    "An Intel HEX file (.hex, .ihx: its first character is ':') is read as well, with\n"
    "the same messages and the same memory-map check; teldowin itself takes S-records.\n";

// addLine has no return value, so a failed write is remembered here and check asks for it once at
// the end.
class StdoutLines final : public teldo::LineSink {
public:
    void addLine(const char* line) override {
        if (std::fputs(line, stdout) == EOF || std::fputc('\n', stdout) == EOF) failed_ = true;
    }
    bool failed() const { return failed_; }
private:
    bool failed_ = false;
};

// The label carries the verdict as well as the name: if it is empty after FillTable, the file was
// not accepted and the status stays at rejected.
int check(const char* argument) {
    // An empty argument has no absolute form; it names no file either way.
    teldo::StringText label(teldo::absoluteName(argument));
    StdoutLines out;
    const auto image = std::make_unique<teldo::FirmwareImage>();  // 192 KiB: not on the stack
    std::atomic<teldo::TransferMode> mode{teldo::TransferMode::FileDownload};
    teldo::ImageContext ctx{*image, label, out};

    // Only the branch that finds pages to send changes this, so every other path ends with 1.
    int status = kExitRejected;
    if (!teldo::CanOpenFile(label.text())) {
        // teldowin only blanks its label here; a pipeline needs to be told.
        teldo::MessageText message;
        out.addLine(message.format("File open error: %s", label.text()));
    } else {
        teldo::FillTable(ctx, mode, teldo::FileFormats::SRecordOrIntelHex);
        if (label.text()[0] != '\0') {
            // scanPages wants this array, but only the range it returns is used here.
            bool needed[teldo::kPageCount];
            const teldo::PageRange range =
                teldo::scanPages(*image, mode.load(), needed);
            // A file can be accepted and still leave no page to send; that also exits with 1.
            if (range.count == 0) {
                out.addLine("There is no data!");
            } else {
                teldo::reportRange(range, out);
                status = kExitAccepted;
            }
        }
    }
    // stdout is buffered, so a full disk may show only at the flush. Lost output overrides an
    // accepted file: a script must not take 0 for a report it never got.
    if (out.failed() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "teldo-check: cannot write the output: %s\n", std::strerror(errno));
        return kExitRejected;
    }
    return status;
}

// Gives help and version the same rule: exit status 0 only if the text really went out.
int printed(int status) {
    return std::fflush(stdout) == 0 ? status : kExitRejected;
}

// Options are settled before any file is touched: help and version only as the sole argument, then
// unknown options, then the argument count.
int checkMain(int argc, char** argv) {
    // A missing argument becomes "", which matches no option and fails the count below.
    const char* first = argc > 1 ? argv[1] : "";
    const bool help = std::strcmp(first, "--help") == 0;
    const bool version = std::strcmp(first, "--version") == 0;
    if (argc == 2 && help) {
        std::fputs(kHelp, stdout);
        return printed(kExitAccepted);
    }
    if (argc == 2 && version) {
        std::printf("teldo-check %s\n", teldo::kVersion);
        return printed(kExitAccepted);
    }
    // "--" ends the options, so a file named "-x.s19" can still be checked.
    const bool endOfOptions = std::strcmp(first, "--") == 0;
    // A lone "-" is not an option here; it goes on as a file name.
    if (first[0] == '-' && first[1] != '\0' && !endOfOptions && !help && !version) {
        std::fprintf(stderr, "teldo-check: unknown option '%s' (see teldo-check --help)\n", first);
        return kExitUsage;
    }
    // "-- -old.s19" has argc 3 and fileIndex 2, so the count fits. "a.s19 b.s19" also has argc 3,
    // but fileIndex 1 allows just 2, so it gets the usage text, as does "--help" with anything
    // after it.
    const int fileIndex = endOfOptions ? 2 : 1;
    if (help || version || argc != fileIndex + 1) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    return check(argv[fileIndex]);
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, so that any file name arrives whole.
int wmain(int argc, wchar_t** argv) {
    // A named object lives until checkMain has returned; an unnamed temporary would be gone before
    // the call.
    const teldo::Utf8Console console;
    return teldo::runWithUtf8Arguments(argc, argv, checkMain);
}
#else
int main(int argc, char** argv) { return checkMain(argc, argv); }
#endif
