// One target of teldo-flash: open its port, wait for its loader's handshake, then the
// desktop program's download run (Letoltes) over its own link and the shared image.
// Several TargetRuns may go at once, one per thread; each touches only its own link.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "download/download_run.h"
#include "tools/flash/id_counter.h"

namespace teldo::flash {

enum class Result : std::uint8_t { Ok, Failed, Refused, NoTarget, PortError, Interrupted };
const char* resultName(Result result);  // "ok", "failed", ... as the JSON has them

enum class ResetLine : std::uint8_t { None, Dtr, Rts };

// Where a run is, for its progress line.
enum class Phase : std::uint8_t { Opening, Waiting, Sending, Ended };

constexpr int kResetPulseMs = 100;

// A production station resets board after board: a request every 100 ms finds a loader
// within a tenth of a second of its reset, and one that listens only briefly.
constexpr int kDefaultHandshakeIntervalMs = 100;
constexpr int kMinHandshakeIntervalMs = 20;
constexpr int kMaxHandshakeIntervalMs = 1000;

struct TargetSettings {
    int baud = 38400;
    int connectTimeoutSeconds = 60;  // 0: for ever
    int handshakeIntervalMs = kDefaultHandshakeIntervalMs;
    ResetLine reset = ResetLine::None;
    TransferMode mode = TransferMode::FileDownload;
    const char* historyFile = nullptr;  // nullptr: no record
    bool infoReadRange = false;  // the range lines of a block read (which has none)
    bool historyNamed = false;          // given with --history: opened as named
    int id = -1;                   // --id: the ID page after the file's pages; -1: none
    IdCounter* idCounter = nullptr;  // --id-from: a target's ID is taken once it answers
};

// Where a run's lines go. Called from the run's thread; an implementation shared by several
// runs serialises them itself.
class TargetEvents {
public:
    virtual void message(const std::string& port, const char* line) = 0;
    virtual void portError(const std::string& port, const PortFailure& failure) = 0;
    virtual void failedAttempt(const std::string& port, const char* message) = 0;
    // The sent pages passed another tenth of the total.
    virtual void progressed(const std::string& port, int done, int total) {
        (void)port;
        (void)done;
        (void)total;
    }
protected:
    ~TargetEvents() = default;
};

struct TargetOutcome {
    Result result = Result::Failed;
    double seconds = 0;  // from the first handshake request to the run's outcome
    RunOutcome run;      // the download run's, when it ran (pages, failed attempts, info)
    bool portFailed = false;
    PortFailure portFailure;  // the first one, when portFailed
    std::string reason;    // why the run did not succeed: its last message of failure
    int historyError = 0;  // the system's error when the history record was lost
    bool withId = false;   // --id or --id-from was given
    int id = -1;           // the ID this target was given; -1: none (it never got that far)
};

class TargetRun final : private DownloadView, private PortErrorReporter {
public:
    // port: the -p argument; device: the path it names.
    TargetRun(std::string port, std::string device, TargetEvents& events);

    // The whole target, start to end. image is read, never written (the run does not
    // reload it). stop ends a wait or a run early (Ctrl-C).
    void run(ImageContext& image, const TargetSettings& settings, const std::atomic<bool>& stop,
             WireTrace* trace);

    // No thread could be had for this target (its run's or its receive thread): a port
    // error of its own, said in one line; error is the system's code.
    void cannotStart(int error);

    const std::string& port() const { return port_; }
    const std::string& device() const { return device_; }
    const TargetOutcome& outcome() const { return outcome_; }

    // Progress, readable from any thread while the run goes.
    Phase phase() const { return phase_.load(std::memory_order_acquire); }
    bool connected() const { return phase() >= Phase::Sending; }
    // The result once phase() is Ended.
    Result endedAs() const { return endedAs_.load(std::memory_order_acquire); }
    int pagesDone() const { return pagesDone_.load(std::memory_order_relaxed); }
    int pagesTotal() const { return pagesTotal_.load(std::memory_order_relaxed); }
    // Seconds since the first page went out (0 before), up to the last page or the outcome.
    double secondsSending() const;

private:
    Result awaitTarget(SerialLink& link, const TargetSettings& settings);
    Result runLink(ImageContext& image, const TargetSettings& settings, std::atomic<TransferMode>& mode,
                   const ReplyModeSource& replies, WireTrace* trace);
    void end(Result result);

    void addMessage(const char* line) override;
    void setStatus(const char* text) override;
    void setProgressPosition(int position) override;
    void setProgressMaximum(int maximum) override;
    void stepProgress() override;
    void clearComment() override;
    void appendComment(const char* text) override;
    void attemptFailed(unsigned address, const char* message) override;
    bool stopRequested() const override;
    void showPortError(const PortFailure& failure) override;
    void historyNotWritten(int error) override;

    std::string port_;
    std::string device_;
    TargetEvents& events_;
    const std::atomic<bool>* stop_ = nullptr;
    const SerialLink* link_ = nullptr;  // while run() goes
    // About 140 KiB: a TargetRun lives on the heap.
    TargetOutcome outcome_;
    std::atomic<Phase> phase_{Phase::Opening};
    std::atomic<Result> endedAs_{Result::Failed};
    std::mutex failureMutex_;  // outcome_.portFailure
    std::atomic<int> pagesDone_{0};
    std::atomic<int> pagesTotal_{0};
    std::atomic<std::int64_t> sendingSinceNs_{0};
    std::atomic<std::int64_t> sendingUntilNs_{0};  // 0 while pages still go
};

}  // namespace teldo::flash
