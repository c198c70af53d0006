// teldo-flash: the desktop program's download run behind a conventional command line, for
// one target or several at once (one thread and one link each, one shared image).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/file_locations.h"
#include "image/host_names.h"
#include "link/monotonic_clock.h"
#include "tools/flash/console_platform.h"
#include "tools/flash/options.h"
#include "tools/flash/port_list.h"
#include "tools/flash/report.h"

namespace teldo::flash {
namespace {

constexpr int kRedrawMs = 200;

std::int64_t monotonicUs() { return monotonicNanos() / 1000; }

class FileLabel final : public TextHolder, public LineSink {
public:
    FileLabel(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {}
    const char* text() const override { return text_.c_str(); }
    void setText(const char* text) override { text_ = text; }
    // The loader's and the memory map's messages.
    void addLine(const char* line) override {
        if (!quiet_) std::fprintf(out_, "%s\n", line);
    }
private:
    std::FILE* out_;
    bool quiet_;
    std::string text_;
};

// --trace: one line per byte; fprintf holds the stream's lock, so lines of several ports
// never mix within a line.
class TraceFile final : public WireTrace {
public:
    TraceFile(std::FILE* file, std::string prefix, std::int64_t originUs)
        : file_(file), prefix_(std::move(prefix)), originUs_(originUs) {}
    void wireBytes(bool sent, const std::uint8_t* bytes, int count) override {
        const std::int64_t us = monotonicUs() - originUs_;
        for (int i = 0; i < count; ++i) {
            std::fprintf(file_, "%s+%lld.%06lld %c %02X\n", prefix_.c_str(),
                         static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000),
                         sent ? '>' : '<', bytes[i]);
        }
    }
private:
    std::FILE* file_;
    std::string prefix_;
    std::int64_t originUs_;
};

// Every human line of every run, and the progress lines below them on a terminal.
class Console final : public TargetEvents {
public:
    Console(std::FILE* out, const Options& options, bool bar, bool gang)
        : out_(out), options_(options), bar_(bar), gang_(gang) {}

    void message(const std::string& port, const char* line) override {
        if (options_.quiet) return;
        std::lock_guard<std::mutex> lock(mutex_);
        clearBarsLocked();
        if (gang_)
            std::fprintf(out_, "%s: %s\n", port.c_str(), line);
        else
            std::fprintf(out_, "%s\n", line);
        std::fflush(out_);
        drawBarsLocked();
    }
    // "teldo-flash: /dev/ttyUSB0: cannot open: ...": the device names the target.
    void portError(const std::string&, const PortFailure& failure) override {
        char line[1024];
        portFailureLine(failure, line, sizeof line);
        std::lock_guard<std::mutex> lock(mutex_);
        clearBarsLocked();
        std::fprintf(stderr, "teldo-flash: %s\n", line);
        const char* advice = portErrorAdvice(failure.code);
        if (advice[0] != '\0') std::fprintf(stderr, "teldo-flash: %s\n", advice);
        drawBarsLocked();
    }
    void failedAttempt(const std::string& port, const char* message) override {
        if (options_.verbose) this->message(port, message);
    }

    void setRuns(const std::vector<std::unique_ptr<TargetRun>>* runs) { runs_ = runs; }
    void redraw() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBarsLocked();
        drawBarsLocked();
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bar_ && drawn_ > 0) std::fputc('\n', stderr);  // the last bars stay on screen
        drawn_ = 0;
        bar_ = false;
    }

private:
    void clearBarsLocked() {
        if (drawn_ == 0) return;
        std::fputc('\r', stderr);
        if (drawn_ > 1) std::fprintf(stderr, "\x1b[%dA", drawn_ - 1);
        std::fputs("\x1b[J", stderr);
        std::fflush(stderr);
        drawn_ = 0;
    }
    void drawBarsLocked() {
        if (!bar_ || runs_ == nullptr) return;
        const int columns = stderrColumns();
        const int width = columns > 0 ? columns - 1 : 79;
        for (std::size_t i = 0; i < runs_->size(); ++i) {
            const TargetRun& run = *(*runs_)[i];
            std::fprintf(stderr, "%s%s", i > 0 ? "\n" : "",
                         progressLine(run.port(), run.connected(), run.pagesDone(), run.pagesTotal(),
                                      run.secondsSending(), width)
                             .c_str());
        }
        std::fflush(stderr);
        drawn_ = static_cast<int>(runs_->size());
    }

    std::FILE* out_;
    const Options& options_;
    bool bar_;
    bool gang_;
    std::mutex mutex_;
    const std::vector<std::unique_ptr<TargetRun>>* runs_ = nullptr;
    int drawn_ = 0;
};

// teldowin's rule: beside the program when files can be made there, else per user.
std::string defaultHistoryFile() { return historyFileName(filesFolder(programFolder())); }

std::string absolutePath(const std::string& path) { return absoluteName(path.c_str()); }

int listPorts(const Options& options) {
    const std::vector<SerialDevice> devices = listSerialDevices();
    if (options.json) {
        std::printf("%s\n", portListJson(devices).dump(2).c_str());
    } else {
        for (const SerialDevice& d : devices) std::printf("%s\n", describeDevice(d).c_str());
    }
    return kExitOk;
}

// The page list of --dry-run: one line per run of consecutive pages.
void printPages(std::FILE* out, const bool needed[kPageCount]) {
    for (int page = 0; page < kPageCount; ++page) {
        if (!needed[page]) continue;
        int last = page;
        while (last + 1 < kPageCount && needed[last + 1]) ++last;
        std::fprintf(out, "Pages %04X-%04X: %d\n", page * kPageSize, (last + 1) * kPageSize - 1,
                     last - page + 1);
        page = last;
    }
}

class Flasher {
public:
    explicit Flasher(const Options& options) : options_(options), label_(human(), options.quiet) {}

    int run() {
        if (options_.listPorts) return listPorts(options_);
        TransferMode mode = TransferMode::FileDownload;
        bool loaded = true;
        if (options_.readInfo) {
            mode = TransferMode::InfoRead;
            label_.setText(kInfoCaption);
        } else if (options_.writeId) {
            mode = TransferMode::InfoWrite;
            label_.setText(kInfoCaption);
            ClearTable(*image_);  // the rest of page 62 erased
            placeInfoId(*image_, static_cast<std::uint8_t>(*options_.writeId));
        } else {
            file_ = absolutePath(options_.file);
            loaded = load();
        }
        bool needed[kPageCount] = {};
        if (loaded && mode != TransferMode::InfoRead) {
            range_ = scanPages(*image_, mode, needed);
            if (range_.count == 0) {
                label_.addLine("There is no data!");
                loaded = false;
            }
        }
        if (!loaded) return report({}, kExitRefused);
        if (options_.dryRun) {
            ImageLines lines(label_);
            reportRange(range_, lines);
            if (!options_.quiet) printPages(human(), needed);
            return report({}, kExitOk);
        }
        return flash(mode);
    }

private:
    class ImageLines final : public LineSink {
    public:
        explicit ImageLines(FileLabel& label) : label_(label) {}
        void addLine(const char* line) override { label_.addLine(line); }
    private:
        FileLabel& label_;
    };

    std::FILE* human() const { return options_.json ? stderr : stdout; }

    bool load() {
        label_.setText(file_.c_str());
        if (!CanOpenFile(file_.c_str())) {
            std::fprintf(stderr, "teldo-flash: %s: %s\n", file_.c_str(), std::strerror(errno));
            return false;
        }
        ImageContext ctx{*image_, label_, label_};
        std::atomic<TransferMode> mode{TransferMode::FileDownload};
        FillTable(ctx, mode, FileFormats::SRecordOrIntelHex);
        return label_.text()[0] != '\0';
    }

    int flash(TransferMode mode) {
        const bool gang = options_.ports.size() > 1;
        const bool bar = options_.progress == Progress::Bar ||
                         (options_.progress == Progress::Auto && stderrIsTerminal() && !options_.quiet);
        Console console(human(), options_, bar, gang);

        std::vector<std::unique_ptr<TargetRun>> runs;
        for (const std::string& port : options_.ports) {
            std::string device;
            devicePath(port, device);
            runs.push_back(std::make_unique<TargetRun>(port, device, console));
        }
        std::FILE* traceFile = nullptr;
        if (!options_.trace.empty()) {
            traceFile = openFile(options_.trace.c_str(), "w");
            if (traceFile == nullptr) {
                std::fprintf(stderr, "teldo-flash: --trace %s: %s\n", options_.trace.c_str(), std::strerror(errno));
                return kExitUsage;
            }
        }
        const std::int64_t origin = monotonicUs();
        std::vector<std::unique_ptr<TraceFile>> traces;
        for (const auto& run : runs)
            traces.push_back(std::make_unique<TraceFile>(traceFile, gang ? run->device() + " " : "", origin));

        const std::string history = options_.noHistory ? std::string()
                                    : options_.history.empty() ? defaultHistoryFile()
                                                               : options_.history;
        TargetSettings settings;
        settings.baud = options_.baud;
        settings.connectTimeoutSeconds = options_.connectTimeoutSeconds;
        settings.handshakeIntervalMs = options_.handshakeIntervalMs;
        settings.reset = options_.reset;
        settings.mode = mode;
        settings.historyFile = history.empty() ? nullptr : history.c_str();

        InterruptWatch interrupts;  // before the run threads, which inherit its signal mask

        console.setRuns(&runs);
        std::atomic<bool> stop{false};
        std::atomic<int> running{static_cast<int>(runs.size())};
        ImageContext image{*image_, label_, label_};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            TraceFile* trace = traceFile != nullptr ? traces[i].get() : nullptr;
            threads.emplace_back([&, i, trace] {
                runs[i]->run(image, settings, stop, trace);
                running.fetch_sub(1, std::memory_order_acq_rel);
            });
        }
        bool interrupted = false;
        while (running.load(std::memory_order_acquire) > 0) {
            if (interrupts.wait(kRedrawMs)) {
                interrupted = true;
                stop.store(true, std::memory_order_release);
            }
            console.redraw();
        }
        for (std::thread& t : threads) t.join();
        console.finish();
        if (traceFile != nullptr) std::fclose(traceFile);

        std::vector<TargetReport> reports;
        for (const auto& run : runs) reports.push_back({run->port(), run->device(), &run->outcome()});
        if (gang && !options_.quiet) std::fputs(resultTable(reports).c_str(), human());
        const int status = exitStatus(reports);
        if (interrupted && !options_.quiet) std::fputs("Interrupted.\n", human());
        return report(reports, interrupted ? kExitInterrupted : status);
    }

    // The JSON document when asked for; with no run (refused, dry run) one element per port.
    int report(std::vector<TargetReport> reports, int status) {
        if (options_.json) {
            if (reports.empty() && !options_.dryRun) {
                for (const std::string& port : options_.ports) {
                    std::string device;
                    devicePath(port, device);
                    reports.push_back({port, device, nullptr});
                }
            }
            const auto doc = jsonDocument(file_, range_, reports, options_.readInfo);
            std::printf("%s\n", doc.dump(2).c_str());
        }
        std::fflush(stdout);
        return status;
    }

    const Options& options_;
    FileLabel label_;
    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    std::string file_;
    PageRange range_;
};

}  // namespace
}  // namespace teldo::flash

namespace {

int flashMain(int argc, char** argv) {
    try {
        teldo::flash::Options options;
        std::string out;
        std::string err;
        if (auto done = teldo::flash::parseOptions(argc, argv, options, out, err)) {
            std::fputs(out.c_str(), stdout);
            std::fputs(err.c_str(), stderr);
            return *done;
        }
        return teldo::flash::Flasher(options).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "teldo-flash: %s\n", e.what());
        return teldo::flash::kExitFailed;
    }
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, so that any file name arrives whole.
int wmain(int argc, wchar_t** argv) {
    const teldo::Utf8Console console;
    return teldo::runWithUtf8Arguments(argc, argv, flashMain);
}
#else
int main(int argc, char** argv) { return flashMain(argc, argv); }
#endif
