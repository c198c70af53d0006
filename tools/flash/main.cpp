// teldo-flash: the desktop program's download run behind a conventional command line, for
// one target or several at once (one thread and one link each, one shared image).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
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

// The longest pause between two redraws; a signal or an ended run cuts it short.
constexpr int kRedrawMs = 200;

std::int64_t monotonicUs() { return monotonicNanos() / 1000; }

// Caption and message sink of the image in one object, which is why ImageContext is given it
// twice. The caption is also state: loadFrom() takes an empty one after loading as a refusal.
class FileLabel final : public TextHolder, public LineSink {
public:
    FileLabel(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {}
    const char* text() const override { return text_.c_str(); }
    void setText(const char* text) override { text_ = text; }
    // The loader's and the memory map's messages; kept for the report of a refusal.
    void addLine(const char* line) override {
        if (!quiet_) std::fprintf(out_, "%s\n", line);
        // Kept with --quiet too, so that a refusal can still say why.
        if (keep_) lines_.emplace_back(line);
    }
    // Stays on once load() has set it, so a later "There is no data!" joins the reason as well.
    void keepLines(bool keep) { keep_ = keep; }
    const std::vector<std::string>& lines() const { return lines_; }
private:
    std::FILE* out_;
    bool quiet_;
    bool keep_ = false;
    std::string text_;
    std::vector<std::string> lines_;
};

// --trace: one line per byte; fprintf holds the stream's lock, so lines of several ports
// never mix within a line.
class TraceFile final : public WireTrace {
public:
    // All traces of a run get the same origin, so times on different ports can be compared, and
    // the same error variable, which the run threads share.
    TraceFile(std::FILE* file, std::string prefix, std::int64_t originUs, std::atomic<int>& error)
        : file_(file), prefix_(std::move(prefix)), originUs_(originUs), error_(error) {}
    void wireBytes(bool sent, const std::uint8_t* bytes, int count) override {
        // Taken once per call, so the bytes of one call carry the same time: 1234567 us prints as
        // +1.234567.
        const std::int64_t us = monotonicUs() - originUs_;
        for (int i = 0; i < count; ++i) {
            if (std::fprintf(file_, "%s+%lld.%06lld %c %02X\n", prefix_.c_str(),
                             static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000),
                             sent ? '>' : '<', bytes[i]) < 0) {
                int none = 0;
                error_.compare_exchange_strong(none, errno != 0 ? errno : EIO);  // the first failure says why
            }
        }
    }
private:
    std::FILE* file_;
    std::string prefix_;
    std::int64_t originUs_;
    std::atomic<int>& error_;
};

// Every human line of every run, and the progress below them: bars on a terminal that
// is both stdout and stderr, else a plain line per target at every tenth.
class Console final : public TargetEvents {
public:
    // Lines makes progressed() print, Bars makes drawBarsLocked() draw, and Nothing silences both.
    enum class Show : std::uint8_t { Nothing, Lines, Bars };
    Console(std::FILE* out, const Options& options, Show show, bool gang)
        : out_(out), options_(options), show_(show), gang_(gang) {}

    void message(const std::string& port, const char* line) override {
        if (options_.quiet) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Clearing, printing and redrawing happen under one lock; otherwise another run's message
        // could land in the middle of a bar.
        bars_.clear();
        if (gang_)
            std::fprintf(out_, "%s: %s\n", port.c_str(), line);
        else
            std::fprintf(out_, "%s\n", line);
        // The message and the bars may go through different streams to one terminal, so the
        // message has to be out before the bars are drawn below it.
        std::fflush(out_);
        drawBarsLocked();
    }
    // "teldo-flash: /dev/ttyUSB0: cannot open: ...": the device names the target.
    void portError(const std::string&, const PortFailure& failure) override {
        char line[1024];
        portFailureLine(failure, line, sizeof line);
        // Printed with --quiet as well, unlike message().
        std::lock_guard<std::mutex> lock(mutex_);
        bars_.clear();
        std::fprintf(stderr, "teldo-flash: %s\n", line);
        const char* advice = portErrorAdvice(failure.code);
        if (advice[0] != '\0') std::fprintf(stderr, "teldo-flash: %s\n", advice);
        drawBarsLocked();
    }
    void failedAttempt(const std::string& port, const char* message) override {
        // Called without holding mutex_, which message() locks itself and which is not recursive.
        if (options_.verbose) this->message(port, message);
    }
    void progressed(const std::string& port, int done, int total) override {
        if (show_ != Show::Lines) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // total must not be 0 here. 32 of 128 pages give 3200 / 128 = 25%.
        std::fprintf(stderr, "%s: %d%% %d/%d pages\n", nameOf(port).c_str(), done * 100 / total, done, total);
        std::fflush(stderr);
    }

    // To be called once, before the run threads start: runs_ and names_ are set without the lock.
    // names_ follows the order of the runs, and the list has to stay unchanged and alive while
    // bars are drawn.
    void setRuns(const std::vector<std::unique_ptr<TargetRun>>* runs) {
        runs_ = runs;
        for (const auto& run : *runs) names_.push_back(shortPortName(run->port(), run->device()));
    }
    // Relaxed is enough, since the flag announces no other data; the next redraw picks it up.
    void setInterrupted() { interrupted_.store(true, std::memory_order_relaxed); }
    void redraw() {
        std::lock_guard<std::mutex> lock(mutex_);
        drawBarsLocked();
    }
    // The bars as the runs ended stay on screen.
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        drawBarsLocked();
        bars_.leave();
        // A message after this point no longer brings the bars back.
        show_ = Show::Nothing;
    }

private:
    const std::string& nameOf(const std::string& port) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if ((*runs_)[i]->port() == port) return names_[i];
        }
        return port;
    }
    // The caller holds mutex_, which guards bars_. The views are built afresh at each call from
    // what the runs report at that moment.
    void drawBarsLocked() {
        if (show_ != Show::Bars || runs_ == nullptr) return;
        const int columns = stderrColumns();
        // One column stays free so that a full line does not push the cursor onto the next row; 80
        // columns give 79, the same as the fallback.
        const int width = columns > 0 ? columns - 1 : 79;
        std::vector<ProgressView> views;
        for (const auto& run : *runs_) {
            ProgressView view;
            // views.size() is the index of the run at hand, because its view is appended at the
            // end of the loop body.
            view.name = names_[views.size()];
            view.phase = run->phase();
            if (view.phase == Phase::Ended) view.result = run->endedAs();
            view.interrupted = interrupted_.load(std::memory_order_relaxed);
            view.done = run->pagesDone();
            view.total = run->pagesTotal();
            view.secondsSending = run->secondsSending();
            views.push_back(std::move(view));
        }
        // More bars than rows would scroll the screen away: one line for all then.
        const int rows = stderrRows();
        std::vector<std::string> lines;
        // With 4 rows, 3 targets get a bar each and 4 share the summary line. An unknown height
        // (0) keeps the bars.
        if (rows > 0 && static_cast<int>(views.size()) > rows - 1) {
            lines.push_back(summaryLine(views, width));
        } else {
            for (const ProgressView& view : views) lines.push_back(progressLine(view, width));
        }
        bars_.draw(lines);
    }

    std::FILE* out_;
    const Options& options_;
    Show show_;
    bool gang_;
    std::mutex mutex_;
    BarArea bars_;
    std::atomic<bool> interrupted_{false};
    const std::vector<std::unique_ptr<TargetRun>>* runs_ = nullptr;
    std::vector<std::string> names_;
};

// teldowin's rule: beside the program when files can be made there, else per user.
std::string defaultHistoryFile() { return historyFileName(filesFolder(programFolder())); }

std::string absolutePath(const std::string& path) { return absoluteName(path.c_str()); }

int listPorts(const Options& options) {
    const std::vector<SerialDevice> devices = listSerialDevices();
    if (options.json) {
        std::printf("%s\n", jsonText(portListJson(devices)).c_str());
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
        // The end address is inclusive. Needed pages 2, 3 and 5 print as two lines, with the
        // counts 2 and 1.
        std::fprintf(out, "Pages %04X-%04X: %d\n", page * kPageSize, (last + 1) * kPageSize - 1,
                     last - page + 1);
        // The loop's increment then moves on to the page after this group.
        page = last;
    }
}

std::string systemText(int error) { return std::strerror(error); }

// A file the run will write, refused now when it cannot be: a folder, a missing folder, a
// folder that is not ours to write in, or a file we may not append to.
bool writableDestination(const std::string& path, std::string& why) {
    // Passing an error code keeps status() from throwing; the tests below go by the file type it
    // returns.
    std::error_code error;
    const std::filesystem::path file = utf8Path(path);
    const auto status = std::filesystem::status(file, error);
    if (std::filesystem::is_directory(status)) return why = systemText(EISDIR), false;
    if (std::filesystem::exists(status)) {
        // Append mode tests the right to write without emptying a history that is already there.
        std::FILE* probe = openFile(path.c_str(), "ab");
        if (probe == nullptr) return why = systemText(errno), false;
        std::fclose(probe);
        return true;
    }
    // A bare name such as log.txt has no parent path, so the current folder is tested.
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const auto folder = std::filesystem::status(parent, error);
    if (!std::filesystem::exists(folder)) return why = systemText(ENOENT), false;
    if (!std::filesystem::is_directory(folder)) return why = systemText(ENOTDIR), false;
    // u8string() yields char8_t, which has to be copied into the plain char string that
    // folderWritable() takes.
    const std::u8string folderName = parent.u8string();
    if (!folderWritable(std::string(folderName.begin(), folderName.end()))) return why = systemText(EACCES), false;
    return true;
}

// Carries one invocation from parsed options to exit status. run() makes its checks, chooses the
// mode and fills image_; flash() runs one thread per target and gathers their outcomes. Apart from
// the port list, each return leads through report(), which closes the trace and writes the JSON
// document, so a new way out has to go there too.
class Flasher {
public:
    explicit Flasher(const Options& options) : options_(options), label_(human(), options.quiet) {}

    int run() {
        if (options_.listPorts) return listPorts(options_);
        // The terminal taken as a port would carry the program's own text and the user's keys on
        // the link, so this is tested before anything is opened.
        for (const std::string& port : options_.ports) {
            std::string device;
            devicePath(port, device);
            if (isOwnTerminal(device))
                return refuse("--port " + port + ": " + device + " is this program's own terminal", kExitUsage);
        }
        std::string why;
        // Tests a history file named on the command line; the default location is not probed here.
        if (!options_.noHistory && !options_.history.empty() && !writableDestination(options_.history, why))
            return refuse("--history " + options_.history + ": " + why, kExitUsage);
        if (!options_.trace.empty()) {
            // Opening empties an earlier trace. The file stays open until report() closes it.
            trace_ = openFile(options_.trace.c_str(), "w");
            if (trace_ == nullptr) return refuse("--trace " + options_.trace + ": " + systemText(errno), kExitUsage);
        }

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
            // The name used in messages and in the document; "-" is kept because it stands for
            // standard input.
            file_ = options_.file == "-" ? "-" : absolutePath(options_.file);
            loaded = load();
        }
        bool needed[kPageCount] = {};
        // Reading the information block sends no pages, so nothing is scanned and needed stays all
        // false.
        if (loaded && mode != TransferMode::InfoRead) {
            range_ = scanPages(*image_, mode, needed);
            hasRange_ = range_.count > 0;
            if (range_.count == 0) {
                label_.addLine("There is no data!");
                loaded = false;
            }
        }
        if (!loaded) {
            // Joins the open error, if there is one, and the loader's lines into one text: "a" and
            // "b" become "a; b".
            std::string reason = fileError_;
            for (const std::string& line : label_.lines()) reason += (reason.empty() ? "" : "; ") + line;
            // With --quiet, addLine() printed nothing, so the lines go out now. Otherwise they
            // were shown as they came, and refuse() is told not to repeat them.
            if (options_.quiet) {
                for (const std::string& line : label_.lines()) std::fprintf(stderr, "%s\n", line.c_str());
                std::fprintf(stderr, "teldo-flash: %s: refused\n", file_.c_str());
            }
            return refuse(reason, kExitRefused, true);
        }
        // Ends after loading and scanning: no port is opened and the --id-from counter is not
        // read.
        if (options_.dryRun) {
            ImageLines lines(label_);
            reportRange(range_, lines);
            if (!options_.quiet) printPages(human(), needed);
            return report({}, kExitOk);
        }
        if (!options_.idFrom.empty()) {
            // A counter that cannot give an ID is found before any board is reset.
            idCounter_ = std::make_unique<IdCounter>(options_.idFrom);
            // The number is dropped: peek() reserves nothing, and another station may take it
            // before a board here does.
            int next = 0;
            std::string error;
            if (!idCounter_->peek(next, error)) return refuse("--id-from " + error, kExitUsage);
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

    // With --json, standard output belongs to the document alone, so that it can be parsed; the
    // human lines move to stderr.
    std::FILE* human() const { return options_.json ? stderr : stdout; }

    // Ends before any port opens: the reason on stderr (unless it was said already) and in
    // the document, one refused target per port for a refused file.
    int refuse(const std::string& reason, int status, bool file = false) {
        reason_ = reason;
        if (!file) std::fprintf(stderr, "teldo-flash: %s\n", reason.c_str());
        std::vector<TargetReport> reports;
        if (file) {
            for (const std::string& port : options_.ports) {
                std::string device;
                devicePath(port, device);
                // No outcome: this target never ran.
                reports.push_back({port, device, nullptr});
            }
        }
        return report(reports, status);
    }

    // Prints at once, even with --quiet, and keeps the text for the document. It always returns
    // false so that callers can return its result directly.
    bool fileError(const std::string& text) {
        std::fprintf(stderr, "teldo-flash: %s\n", text.c_str());
        fileError_ = text;
        return false;
    }

    bool load() {
        label_.keepLines(true);
        if (file_ != "-") return loadFrom(file_);
        // Standard input whole into a file of its own, then loaded and checked as any file.
        std::string copy;
        std::string why;
        if (!copyStandardInput(copy, why)) return fileError("standard input: " + why);
        const bool loaded = loadFrom(copy);
        std::error_code error;
        // The copy goes whether or not it loaded, and a failed removal is ignored.
        std::filesystem::remove(utf8Path(copy), error);
        // Replaces the temporary path in the caption. Done on success alone, since an empty
        // caption means a refusal.
        if (loaded) label_.setText("-");
        return loaded;
    }

    bool loadFrom(const std::string& path) {
        std::error_code error;
        const auto status = std::filesystem::status(utf8Path(path), error);
        // Opening a FIFO could block without end, so special files are turned away first. Missing
        // paths and folders pass on to CanOpenFile().
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
            !std::filesystem::is_directory(status)) {
            return fileError(file_ + ": not a regular file");
        }
        label_.setText(path.c_str());
        // Messages name file_ rather than path, so a copy of standard input appears as "-".
        if (!CanOpenFile(path.c_str())) return fileError(file_ + ": " + systemText(errno));
        ImageContext ctx{*image_, label_, label_};
        std::atomic<TransferMode> mode{TransferMode::FileDownload};
        FillTable(ctx, mode, FileFormats::SRecordOrIntelHex);
        const bool loaded = label_.text()[0] != '\0';
        if (!loaded) rangeOfRefused(path);
        return loaded;
    }

    // A file the memory map refused still has a range: load it again, quietly, to say it.
    void rangeOfRefused(const std::string& path) {
        // Takes the loader's messages and drops them; the first attempt has already reported its
        // own, and a second set would double the reason.
        class Silent final : public TextHolder, public LineSink {
        public:
            explicit Silent(const std::string& name) : name_(name) {}
            const char* text() const override { return name_.c_str(); }
            void setText(const char* text) override { name_ = text; }
            void addLine(const char*) override {}
        private:
            std::string name_;
        } silent(path);
        ImageContext ctx{*image_, silent, silent};
        // The refused attempt may have left data in the image, which would widen the range.
        ClearTable(*image_);
        if (loadFirmwareFile(ctx, FileFormats::SRecordOrIntelHex) == 0) {
            bool needed[kPageCount] = {};
            range_ = scanPages(*image_, TransferMode::FileDownload, needed);
            hasRange_ = range_.count > 0;
        }
        // The load was for the range alone, so no data of a refused file stays behind in the
        // image.
        ClearTable(*image_);
    }

    int flash(TransferMode mode) {
        const bool gang = options_.ports.size() > 1;
        Console::Show show = Console::Show::Nothing;
        // --quiet outranks both settings. Bar draws bars wherever the output goes; Auto does so
        // when stdout and stderr share a terminal, and prints plain lines otherwise.
        if (!options_.quiet && options_.progress == Progress::Bar) show = Console::Show::Bars;
        if (!options_.quiet && options_.progress == Progress::Auto)
            show = outputsShareTerminal() ? Console::Show::Bars : Console::Show::Lines;
        Console console(human(), options_, show, gang);

        std::vector<std::unique_ptr<TargetRun>> runs;
        for (const std::string& port : options_.ports) {
            std::string device;
            devicePath(port, device);
            runs.push_back(std::make_unique<TargetRun>(port, device, console));
        }
        const std::int64_t origin = monotonicUs();
        std::vector<std::unique_ptr<TraceFile>> traces;
        // Made without --trace too, with a null file; the thread loop below then passes a null
        // pointer instead, so they are not used.
        for (const auto& run : runs)
            traces.push_back(std::make_unique<TraceFile>(trace_, gang ? run->device() + " " : "", origin, traceError_));

        const std::string history = options_.noHistory ? std::string()
                                    : options_.history.empty() ? defaultHistoryFile()
                                                               : options_.history;
        TargetSettings settings;
        settings.baud = options_.baud;
        settings.connectTimeoutSeconds = options_.connectTimeoutSeconds;
        settings.handshakeIntervalMs = options_.handshakeIntervalMs;
        settings.reset = options_.reset;
        settings.mode = mode;
        // Points into history, which has to outlive the threads; they are joined before this
        // function returns.
        settings.historyFile = history.empty() ? nullptr : history.c_str();
        settings.historyNamed = !options_.history.empty();
        // -1 stands for no ID given.
        settings.id = options_.id.value_or(-1);
        settings.idCounter = idCounter_.get();

        InterruptWatch interrupts;  // before the run threads, which inherit its signal mask

        console.setRuns(&runs);
        std::atomic<bool> stop{false};
        // Starts at the full number of targets. Counting up as threads start could show 0 while
        // some are still to come, if the first ended quickly.
        std::atomic<int> running{static_cast<int>(runs.size())};
        ImageContext image{*image_, label_, label_};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            TraceFile* trace = trace_ != nullptr ? traces[i].get() : nullptr;
            try {
                // i and trace are copied because the loop moves on while the thread runs; the rest
                // is shared by reference and outlives the join.
                threads.emplace_back([&, i, trace] {
                    runs[i]->run(image, settings, stop, trace);
                    // Before the wake: the other way round, the main loop could wake, see the old
                    // count and wait another 200 ms.
                    running.fetch_sub(1, std::memory_order_acq_rel);
                    interrupts.wake();
                });
            } catch (const std::system_error& e) {
                // Too many threads for this user (ulimit -u): this target cannot go; the
                // others do.
                runs[i]->cannotStart(e.code().value());
                // No thread will count this target down, and without this the loop below would not
                // end.
                running.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        int signal = 0;
        while (running.load(std::memory_order_acquire) > 0) {
            const int event = interrupts.wait(kRedrawMs);
            // The first signal counts; a resize is negative and leads just to the redraw. The loop
            // goes on after a signal until the runs have seen stop and ended.
            if (event > 0 && signal == 0) {
                signal = event;
                console.setInterrupted();
                stop.store(true, std::memory_order_release);
            }
            console.redraw();
        }
        // A count of 0 is not enough to go on: a thread still calls interrupts.wake() after its
        // decrement.
        for (std::thread& t : threads) t.join();
        console.finish();

        std::vector<TargetReport> reports;
        // The reports point into the runs, so they must not outlive them.
        for (const auto& run : runs) reports.push_back({run->port(), run->device(), &run->outcome()});
        if (options_.readInfo && !options_.quiet) {
            for (const TargetReport& r : reports) {
                const RunOutcome& read = r.outcome->run;
                // Both blocks are needed for the ID and the text; a target that read fewer is
                // passed over here.
                if (read.blocksRead < 2) continue;
                const std::string prefix = gang ? r.port + ": " : "";
                std::fprintf(human(), "%sID: %d\n%sText: %s\n", prefix.c_str(), read.info[0][0], prefix.c_str(),
                             infoText(read).c_str());
            }
        }
        if (gang && !options_.quiet) std::fputs(resultTable(reports).c_str(), human());
        // A signal outranks the targets' results, even if they all finished: Ctrl-C (2) gives 130,
        // SIGTERM (15) gives 143.
        int status = signal != 0 ? 128 + signal : exitStatus(reports);
        if (signal != 0 && !options_.quiet) std::fputs("Interrupted.\n", human());
        for (const TargetReport& r : reports) {
            const TargetOutcome& outcome = *r.outcome;
            // With --quiet, message() printed nothing, so each failed target gets one line here.
            // Interrupted ones are left to the exit status.
            if (options_.quiet && outcome.result != Result::Ok && outcome.result != Result::Interrupted)
                std::fprintf(stderr, "teldo-flash: %s: %s: %s\n", r.port.c_str(), resultName(outcome.result),
                             outcome.reason.c_str());
            if (outcome.historyError != 0) {
                std::fprintf(stderr, "teldo-flash: %s: the history record could not be written to %s: %s\n",
                             r.port.c_str(), history.c_str(), systemText(outcome.historyError).c_str());
                // The target keeps its result; report() turns this into an exit status of its own
                // when all else went well.
                recordLost_ = true;
            }
        }
        return report(reports, status);
    }

    // The JSON document when asked for, then the records' fate: a download whose trace or
    // document could not be written ends with 6.
    int report(const std::vector<TargetReport>& reports, int status) {
        if (trace_ != nullptr) {
            // Cleared so that an error from earlier work is not named as the cause; EIO fills in
            // when the failure sets none.
            errno = 0;
            const bool failed = std::fflush(trace_) != 0 || std::ferror(trace_) != 0;
            if (failed && traceError_.load() == 0) traceError_.store(errno != 0 ? errno : EIO);
            // Closing can fail after a good flush. An error noted earlier is kept, since the first
            // one says why.
            if (std::fclose(trace_) != 0 && traceError_.load() == 0) traceError_.store(errno);
            if (traceError_.load() != 0) {
                std::fprintf(stderr, "teldo-flash: --trace %s: could not be written: %s\n", options_.trace.c_str(),
                             systemText(traceError_.load()).c_str());
                recordLost_ = true;
            }
            trace_ = nullptr;
        }
        if (options_.json) {
            RunReport run;
            run.file = file_;
            // Null when no data was found or no image was scanned.
            run.range = hasRange_ ? &range_ : nullptr;
            run.reason = reason_;
            run.withInfo = options_.readInfo;
            const std::string text = jsonText(jsonDocument(run, reports));
            errno = 0;
            std::fputs(text.c_str(), stdout);
            std::fputc('\n', stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                std::fprintf(stderr, "teldo-flash: --json: the document could not be written: %s\n",
                             systemText(errno != 0 ? errno : EIO).c_str());
                recordLost_ = true;
            }
        }
        std::fflush(stdout);  // human lines: a reader that went away loses them, nothing more
        // Changes success alone: a failed or interrupted run keeps its own status.
        if (recordLost_ && status == kExitOk) {
            std::fputs("teldo-flash: downloaded, but a record could not be written\n", stderr);
            return kExitRecordLost;
        }
        return status;
    }

    // Has to stay ahead of label_, whose initializer calls human(), which reads it.
    const Options& options_;
    FileLabel label_;
    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    std::unique_ptr<IdCounter> idCounter_;  // --id-from
    std::string file_;
    PageRange range_;
    bool hasRange_ = false;
    std::string reason_;
    std::string fileError_;
    std::FILE* trace_ = nullptr;
    // 0 while all is well, else the errno of the first failure, set by the run threads or by
    // report().
    std::atomic<int> traceError_{0};
    bool recordLost_ = false;
};

}  // namespace
}  // namespace teldo::flash

namespace {

int flashMain(int argc, char** argv) {
    // Outside the try block, because the handler reads options.json and Flasher keeps a reference
    // to it.
    teldo::flash::Options options;
    try {
        teldo::flash::ignoreBrokenPipes();
        std::string out;
        std::string err;
        // A value means there is nothing to run: the texts are printed and it becomes the exit
        // status.
        if (auto done = teldo::flash::parseOptions(argc, argv, options, out, err)) {
            std::fputs(out.c_str(), stdout);
            std::fputs(err.c_str(), stderr);
            return *done;
        }
        return teldo::flash::Flasher(options).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "teldo-flash: %s\n", e.what());
        // A caller that asked for JSON still gets a document, with the reason and no targets.
        if (options.json) {
            teldo::flash::RunReport run;
            run.reason = e.what();
            std::printf("%s\n", teldo::flash::jsonText(teldo::flash::jsonDocument(run, {})).c_str());
        }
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
