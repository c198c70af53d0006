// The desktop program's download run without its windows: Start, the handshake timer, the
// run, and the run's messages on stdout. For benchmarks and scripted fault campaigns.
//
//   teldowin-headless [--port N] [--baud RATE] [--history FILE] [--no-prev-read]
//                     [--original-timing] [--timing] FILE.s19
//
// Exit status: 0 the run succeeded ("Successful."), 1 it failed ("Error!"), 2 bad arguments, a port
// that does not open, or no handshake answer within --connect-seconds (default 10).
// --timing adds "timing time=<s> cpu=<s> pages=<n>": from the first handshake request to
// the run's outcome line, wall and CPU seconds of this process. --original-timing turns the
// link's prompt replies off (a reply at the end of its read, the run's 10 ms polls).
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/download_run.h"
#include "download/transfer_replies.h"
#include "desktop/port_error_text.h"
#include "link/monotonic_clock.h"

namespace teldo {
namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class ConsoleView : public DownloadView {
public:
    void addMessage(const char* line) override { std::printf("%s\n", line); }
    void setStatus(const char* text) override { std::snprintf(status_, sizeof status_, "%s", text); }
    const char* status() const { return status_; }
    void setProgressPosition(int) override {}
    void setProgressMaximum(int) override {}
    void stepProgress() override {}
    void clearComment() override {}
    void appendComment(const char* text) override { std::printf("HW info: %s\n", text); }
    void runEnded(const RunOutcome& outcome) override {
        endWall = static_cast<double>(outcome.endNs) / 1e9;
        endCpu = cpuSeconds();
    }

    double endWall = 0;
    double endCpu = 0;
private:
    char status_[128] = "";
};

class FileLabel : public StringText, public LineSink {
public:
    explicit FileLabel(const char* name) : StringText(name) {}
    void addLine(const char* line) override { std::printf("%s\n", line); }
};

// The box's caption and body, as teldowin words them.
class StderrReporter : public PortErrorReporter {
public:
    void showPortError(const PortFailure& failure) override {
        char body[1024];
        portErrorBody(failure, body, sizeof body);
        std::fprintf(stderr, "%s: %s\n", portErrorCaption(failure), body);
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: teldowin-headless [--port N] [--baud RATE] [--history FILE]\n"
                 "                         [--no-prev-read] [--connect-seconds S]"
                 " [--original-timing]\n"
                 "                         [--timing] FILE.s19\n");
    return 2;
}

int run(int argc, char** argv) {
    int port = 1;
    int baud = 38400;
    int connectSeconds = 10;
    const char* history = nullptr;
    const char* file = nullptr;
    bool prevRead = true;
    bool timing = false;
    bool originalTiming = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--baud" && hasValue) {
            baud = std::atoi(argv[++i]);
        } else if (arg == "--history" && hasValue) {
            history = argv[++i];
        } else if (arg == "--connect-seconds" && hasValue) {
            connectSeconds = std::atoi(argv[++i]);
        } else if (arg == "--no-prev-read") {
            prevRead = false;
        } else if (arg == "--original-timing") {
            originalTiming = true;
        } else if (arg == "--timing") {
            timing = true;
        } else if (arg[0] != '-' && file == nullptr) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (file == nullptr || baud <= 0) return usage();

    static FirmwareImage image;  // 192 KiB: not on the stack
    FileLabel label(file);
    ImageContext imageContext{image, label, label};
    std::atomic<TransferMode> mode{TransferMode::FileDownload};
    FillTable(imageContext, mode);  // as choosing the file does
    if (label.text()[0] == '\0') return 1;

    TransferModeReplies replies(mode);
    SerialLink link(replies);
    StderrReporter reporter;
    link.setErrorReporter(&reporter);
    link.setPromptReplies(!originalTiming);
    if (!link.OpenPort(port, kFormat8N1, baud)) {
        std::printf("Cannot open serial port!\n");
        return 2;
    }
    startAwaitingTarget(link);
    std::printf("File: %s\nConnect...\n", label.text());

    const double startWall = monotonicSeconds();
    const double startCpu = cpuSeconds();
    constexpr int kMostSeconds = 86400;
    const int waitSeconds = connectSeconds > kMostSeconds ? kMostSeconds : connectSeconds;
    if (waitSeconds <= 0 || awaitTarget(link, waitSeconds * 1000) != TargetWait::Connected) {
        link.StopReader();
        std::printf("No answer from the target.\n");
        return 2;
    }
    std::printf("Connection right.\n");
    ConsoleView view;
    DownloadContext ctx{link, imageContext, view, mode, prevRead, history};
    static RunOutcome outcome;
    Letoltes(ctx, outcome);
    std::printf("%s\n", view.status());
    if (timing) {
        std::printf("timing time=%.3f cpu=%.3f pages=%d\n", view.endWall - startWall,
                    view.endCpu - startCpu, outcome.pagesSent);
    }
    return outcome.succeeded() ? 0 : 1;
}

}  // namespace
}  // namespace teldo

int main(int argc, char** argv) { return teldo::run(argc, argv); }
