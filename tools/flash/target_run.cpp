#include "tools/flash/target_run.h"

#include "download/transfer_replies.h"
#include "link/monotonic_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace teldo::flash {
namespace {

std::int64_t nowNs() { return monotonicNanos(); }

Result resultOf(RunResult result) {
    switch (result) {
        case RunResult::Downloaded:
        case RunResult::InfoRead: return Result::Ok;
        case RunResult::Interrupted: return Result::Interrupted;
        case RunResult::NothingToSend: return Result::Refused;
        case RunResult::Failed: return Result::Failed;
        // The device went away or the connection was dropped under the run.
        case RunResult::PortLost: return Result::PortError;
    }
    return Result::Failed;
}

}  // namespace

const char* resultName(Result result) {
    switch (result) {
        case Result::Ok: return "ok";
        case Result::Failed: return "failed";
        case Result::Refused: return "refused";
        case Result::NoTarget: return "no-target";
        case Result::PortError: return "port-error";
        case Result::Interrupted: return "interrupted";
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; this
    // line serves a value outside the enumeration.
    return "failed";
}

TargetRun::TargetRun(std::string port, std::string device, TargetEvents& events)
    : port_(std::move(port)), device_(std::move(device)), events_(events) {}

double TargetRun::secondsSending() const {
    const std::int64_t since = sendingSinceNs_.load(std::memory_order_relaxed);
    const std::int64_t until = sendingUntilNs_.load(std::memory_order_relaxed);
    if (since == 0) return 0.0;
    return static_cast<double>((until != 0 ? until : nowNs()) - since) / 1e9;
}

void TargetRun::end(Result result) {
    outcome_.result = result;
    if (result == Result::NoTarget && outcome_.reason.empty()) outcome_.reason = "No answer from the target.";
    if (result == Result::Failed || result == Result::Interrupted) {
        if (outcome_.run.failedCount > 0) outcome_.reason = outcome_.run.failed[outcome_.run.failedCount - 1].message;
    }
    if (result == Result::PortError && outcome_.reason.empty() && outcome_.run.failedCount > 0)
        outcome_.reason = outcome_.run.failed[outcome_.run.failedCount - 1].message;
    if (result == Result::Interrupted && outcome_.reason.empty()) outcome_.reason = "Interrupted.";
    if (result == Result::Ok) outcome_.reason.clear();
    if (sendingSinceNs_.load(std::memory_order_relaxed) != 0 && sendingUntilNs_.load(std::memory_order_relaxed) == 0)
        sendingUntilNs_.store(outcome_.run.endNs != 0 ? outcome_.run.endNs : nowNs(), std::memory_order_relaxed);
    endedAs_.store(result, std::memory_order_release);
    phase_.store(Phase::Ended, std::memory_order_release);
}

// The hidden window's timer, without a window, at handshakeIntervalMs.
Result TargetRun::awaitTarget(SerialLink& link, const TargetSettings& settings) {
    char line[512];
    std::snprintf(line, sizeof line, "Waiting for the target on %s: reset it now (Ctrl-C gives up)",
                  device_.c_str());
    phase_.store(Phase::Waiting, std::memory_order_release);
    events_.message(port_, line);
    if (settings.reset != ResetLine::None &&
        !link.pulseModemLine(settings.reset == ResetLine::Dtr ? ModemLine::Dtr : ModemLine::Rts,
                             kResetPulseMs)) {
        return Result::PortError;
    }
    const int timeoutMs = settings.connectTimeoutSeconds > 0 ? settings.connectTimeoutSeconds * 1000 : 0;
    switch (teldo::awaitTarget(link, timeoutMs, stop_, settings.handshakeIntervalMs)) {
        case TargetWait::Connected: return Result::Ok;
        case TargetWait::Stopped: return Result::Interrupted;
        case TargetWait::PortLost: return Result::PortError;
        case TargetWait::TimedOut: break;
    }
    events_.message(port_, "No answer from the target.");
    return Result::NoTarget;
}

void TargetRun::run(ImageContext& image, const TargetSettings& settings,
                    const std::atomic<bool>& stop, WireTrace* trace) {
    stop_ = &stop;
    outcome_.withId = settings.id >= 0 || settings.idCounter != nullptr;
    std::atomic<TransferMode> mode{settings.mode};
    TransferModeReplies replies(mode);
    end(runLink(image, settings, mode, replies, trace));
}

// The link lives only in here: once it is gone, so is its receive thread, and every port
// failure it reported is in the outcome.
Result TargetRun::runLink(ImageContext& image, const TargetSettings& settings,
                          std::atomic<TransferMode>& mode, const ReplyModeSource& replies, WireTrace* trace) {
    SerialLink link(replies);
    link.setErrorReporter(this);
    link.setWireTrace(trace);
    link.setPromptReads(true);
    link.setCloseWhenReaderGone(true);
    if (!link.OpenPortPath(device_.c_str(), kFormat8N1, settings.baud)) {
        events_.message(port_, "Cannot open serial port!");
        return Result::PortError;
    }
    startAwaitingTarget(link);
    if (!link.readerRunning()) {
        cannotStart(EAGAIN);
        link.StopReader();  // the port and its lock go back now
        return Result::PortError;
    }
    const std::int64_t start = nowNs();
    const Result waited = awaitTarget(link, settings);
    if (waited != Result::Ok) {
        link.setLinkState(LinkState::Idle);
        link.StopReader();
        outcome_.seconds = static_cast<double>(nowNs() - start) / 1e9;
        return waited;
    }
    phase_.store(Phase::Sending, std::memory_order_release);
    events_.message(port_, "Connection right.");

    // A counter's ID only for a board that answered: one that never does takes none.
    int id = settings.id;
    if (settings.idCounter != nullptr) {
        std::string error;
        if (!settings.idCounter->take(id, error)) {
            link.setLinkState(LinkState::Idle);
            link.StopReader();
            events_.message(port_, ("teldo-flash: --id-from " + error).c_str());
            outcome_.reason = error;
            outcome_.seconds = static_cast<double>(nowNs() - start) / 1e9;
            return Result::Refused;
        }
    }
    if (outcome_.withId) {
        char line[64];
        std::snprintf(line, sizeof line, "ID: %d", id);
        events_.message(port_, line);
    }

    DownloadContext ctx{link, image, *this, mode, false, settings.historyFile, settings.infoReadRange,
                        settings.historyNamed};
    ctx.idAfterFile = id;
    link_ = &link;
    Letoltes(ctx, outcome_.run);
    link_ = nullptr;
    outcome_.seconds = static_cast<double>(outcome_.run.endNs - start) / 1e9;
    if (outcome_.run.succeeded()) {
        outcome_.id = id;
    } else if (settings.idCounter != nullptr &&
               outcome_.run.pagesSent < pagesTotal_.load(std::memory_order_relaxed) - 1) {
        // The run ended before its ID page was tried: no board can hold this ID. Once tried,
        // a lost reply may hide a written page, so the ID stays used.
        settings.idCounter->giveBack(id);
    }
    return resultOf(outcome_.run.result);
}

void TargetRun::cannotStart(int error) {
    char line[256];
    std::snprintf(line, sizeof line, "Cannot start a thread for this port: %s", std::strerror(error));
    events_.message(port_, line);
    if (outcome_.reason.empty()) outcome_.reason = line;
    end(Result::PortError);  // its progress line ends too
}

void TargetRun::addMessage(const char* line) { events_.message(port_, line); }

// The status caption is for a window; the outcome comes whole at the end.
void TargetRun::setStatus(const char*) {}

void TargetRun::setProgressPosition(int position) {
    pagesDone_.store(position, std::memory_order_relaxed);
}

void TargetRun::setProgressMaximum(int maximum) {
    pagesTotal_.store(maximum, std::memory_order_relaxed);
    // Starts the clock that secondsSending() reads; a later call starts it again.
    sendingSinceNs_.store(nowNs(), std::memory_order_relaxed);
}

void TargetRun::stepProgress() {
    const int done = pagesDone_.fetch_add(1, std::memory_order_relaxed) + 1;
    const int total = pagesTotal_.load(std::memory_order_relaxed);
    if (total <= 0) return;
    if (done >= total) sendingUntilNs_.store(nowNs(), std::memory_order_relaxed);  // the rate stops here
    if (done * 10 / total != (done - 1) * 10 / total) events_.progressed(port_, done, total);
}

// The blocks come with the outcome.
void TargetRun::clearComment() {}
void TargetRun::appendComment(const char*) {}

void TargetRun::attemptFailed(unsigned, const char* message) { events_.failedAttempt(port_, message); }

// A port whose reads fail has lost its device: no attempt can succeed, so the run ends at
// once instead of after three time-outs.
bool TargetRun::stopRequested() const {
    if (link_ != nullptr && link_->readsFailed()) return true;
    return stop_ != nullptr && stop_->load(std::memory_order_acquire);
}

void TargetRun::historyNotWritten(int error) { outcome_.historyError = error; }

// From the run's thread or the receive thread (a reset pulse and a read may fail at once).
void TargetRun::showPortError(const PortFailure& failure) {
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (!outcome_.portFailed) {
            outcome_.portFailed = true;
            outcome_.portFailure = failure;
            char reason[512];
            portFailureLine(failure, reason, sizeof reason);
            outcome_.reason = reason;
        }
    }
    events_.portError(port_, failure);
}

}  // namespace teldo::flash
