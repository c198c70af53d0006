#include "download/download_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "image/host_names.h"
#include "link/monotonic_clock.h"
#include "link/protocol.h"

namespace teldo {
namespace {

// reportRange writes lines; the run's lines all go to the view's message list.
class ViewLines : public LineSink {
public:
    explicit ViewLines(DownloadView& view) : view_(view) {}
    void addLine(const char* line) override { view_.addMessage(line); }
private:
    DownloadView& view_;
};

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Waits for the receive thread to fill the reply slot: a reply counts once it has come and
// the request has left. false when kExchangeSteps steps' time has passed without one.
bool awaitReply(const SerialLink& link, DownloadView& view) {
    constexpr std::int64_t kNsPerMs = 1000000;
    const std::int64_t end = monotonicNanos() + std::int64_t{kExchangeSteps} * kExchangeStepMs * kNsPerMs;
    for (;;) {
        const std::int64_t left = end - monotonicNanos();
        if (left <= 0) return false;
        view.waitStep(link, static_cast<int>(std::min<std::int64_t>(kExchangeStepMs, (left + kNsPerMs - 1) / kNsPerMs)));
        if (link.exchangeOver()) return true;
        if (view.stopRequested()) return false;
    }
}

// The message of one failed attempt, into `message`.
void formatAttemptMessage(MessageText& message, const PageExchange& exchange, int page) {
    const unsigned address = pageAddress(page);
    switch (exchange.result) {
        case ChecksumError:
            message.format("Checksumm error at page address %04X !", address);
            break;
        case AddressError:
            message.format("Address error at page address %04X !", address);
            break;
        case PlcTimeout:
            message.format("Timeout error at page address %04X on the PLC!", address);
            break;
        case AnswerAddressMismatch:
            message.format("Diferent answer address ( Send:%04X, Rec:%04X )!", address,
                          static_cast<unsigned>(exchange.replyAddress));
            break;
        case PcTimeout:
            message.format("Timeout error at page address %04X on the PC!", address);
            break;
        case Busy:
            message.format("The previous frame is not sent yet at page address %04X !", address);
            break;
        default:
            message.format("Unknown answer %d at page address %04X !", exchange.result, address);
            break;
    }
}

void noteFailedAttempt(RunOutcome& outcome, unsigned address, int kind, bool interrupted,
                       const char* message) {
    if (outcome.failedCount >= kMaxFailedAttempts) return;
    FailedAttempt& attempt = outcome.failed[outcome.failedCount++];
    attempt.address = address;
    attempt.kind = kind;
    attempt.interrupted = interrupted;
    // Cut to the table's width; every attempt message is far shorter.
    std::size_t length = std::strlen(message);
    if (length >= sizeof attempt.message) length = sizeof attempt.message - 1;
    std::memcpy(attempt.message, message, length);
    attempt.message[length] = '\0';
}

// The history record of one run: opened for appending, closed with the run's outcome.
// A file that cannot be opened or written goes to the view; the run goes on without a record.
// One of ours that is refused (a symlink planted in a shared folder) is said in one line.
class HistoryRecord {
public:
    HistoryRecord(const char* fileName, const char* fileLabel, const PageRange& range,
                  DownloadView& view, bool named)
        : view_(view) {
        if (fileName == nullptr) return;
        // Binary: the record's bytes are the same on every system (its CR LF are written
        // here, so a text-mode file on Windows would make them CR CR LF).
        const char* refusal = "";
        file_ = named ? openFile(fileName, "ab") : openOwnFile(fileName, "ab", refusal);
        if (file_ == nullptr) {
            const int error = errno;
            if (refusal[0] != '\0') {
                MessageText message;
                view_.addMessage(message.format("%s is not opened: it %s", fileName, refusal));
            } else {
                view_.historyNotWritten(error);
            }
            return;
        }
        // The whole record leaves in one append at the end, so runs that share the file
        // (several at once) never interleave their records.
        std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
        std::tm t = localNow();
        // CR LF where a text-mode file on the desktop program's home system writes "\n".
        std::fprintf(file_, "\r\n%s (%04X-%04X): %d.%02d.%02d. %2d:%02d:%02d   ", fileLabel,
                     range.startPage * kPageSize, (range.endPage + 1) * kPageSize - 1,
                     t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    }
    ~HistoryRecord() {
        if (file_ != nullptr) std::fclose(file_);
    }
    HistoryRecord(const HistoryRecord&) = delete;
    HistoryRecord& operator=(const HistoryRecord&) = delete;

    void failedAttempt(const char* message) {
        if (file_ != nullptr) std::fprintf(file_, "%s  ", message);
    }
    void finish(bool succeeded) {
        if (file_ == nullptr) return;
        std::fputs(succeeded ? "Successful." : "Error!", file_);
        errno = 0;
        int error = std::fflush(file_) != 0 || std::ferror(file_) != 0 ? (errno != 0 ? errno : EIO) : 0;
        if (std::fclose(file_) != 0 && error == 0) error = errno;
        file_ = nullptr;
        if (error != 0) view_.historyNotWritten(error);
    }
private:
    DownloadView& view_;
    std::FILE* file_ = nullptr;
    // Holds the longest record: a full path, and two failed attempts for every page.
    char buffer_[64 * 1024];
};

void reportFailure(DownloadView& view, const MessageText& message) {
    view.addMessage(message.text());
    view.addMessage("The download does not successful!");
    view.setStatus("Error!");
}

// One block read of the information block into the comment box. A read without a reply
// is a failure of the run (the message is left in `message`).
bool readInfoBlock(DownloadContext& ctx, RunOutcome& outcome, MessageText& message,
                   std::uint16_t address, bool clearFirst) {
    SerialLink& link = ctx.link;
    buildBlockRead(link.txFrame(), address);
    link.postFrame(kBlockReadLength);
    const bool replied = awaitReply(link, ctx.view);
    // Cleared after the first block's wait whatever came of it: a failed read must not
    // leave an earlier read's text beside "Error!".
    if (clearFirst) ctx.view.clearComment();
    if (!replied) {
        if (link.readsFailed())
            message.format("Serial port lost at block address %04X !", static_cast<unsigned>(address));
        else
            message.format("Timeout error at block address %04X on the PC!",
                           static_cast<unsigned>(address));
        noteFailedAttempt(outcome, address, PcTimeout, ctx.view.stopRequested(), message.text());
        ctx.view.attemptFailed(address, message.text());
        return false;
    }
    const std::uint8_t* data = link.replyData();
    std::memcpy(outcome.info[outcome.blocksRead++], data, kFramePageSize);
    char text[kFramePageSize + 1];
    int length = 0;
    while (length < kFramePageSize && data[length] != 0) {
        text[length] = static_cast<char>(data[length]);
        ++length;
    }
    text[length] = '\0';
    ctx.view.appendComment(text);
    return true;
}

bool runInfoRead(DownloadContext& ctx, RunOutcome& outcome, MessageText& message,
                 HistoryRecord& history) {
    bool ok = readInfoBlock(ctx, outcome, message, kInfoBlockLow, true) &&
              readInfoBlock(ctx, outcome, message, kInfoBlockHigh, false);
    ctx.mode.store(TransferMode::FileDownload);
    if (!ok) {
        history.failedAttempt(message.text());
        reportFailure(ctx.view, message);
    }
    return ok;
}

PageExchange sendPage(DownloadContext& ctx, int page, const std::uint8_t* data);

// One page with its attempts: true once it went; false with the failure reported.
bool sendPageWithAttempts(DownloadContext& ctx, RunOutcome& outcome, MessageText& message, int page,
                          const std::uint8_t* data, HistoryRecord& history) {
    bool sent = false;
    for (int attempt = 0; attempt < kAttemptsPerPage && !sent; ++attempt) {
        const PageExchange exchange =
            ctx.view.stopRequested() ? PageExchange{Busy, 0} : sendPage(ctx, page, data);
        if (exchange.result == Ok) {
            sent = true;
            continue;
        }
        const bool stopped = ctx.view.stopRequested();
        if (stopped && ctx.link.readsFailed())
            message.format("Serial port lost at page address %04X !", static_cast<unsigned>(pageAddress(page)));
        else if (stopped)
            message.format("Interrupted at page address %04X !", static_cast<unsigned>(pageAddress(page)));
        else
            formatAttemptMessage(message, exchange, page);
        history.failedAttempt(message.text());
        noteFailedAttempt(outcome, pageAddress(page), exchange.result, stopped, message.text());
        ctx.view.attemptFailed(pageAddress(page), message.text());
        if (stopped) break;
    }
    if (!sent) {
        reportFailure(ctx.view, message);
        return false;
    }
    ++outcome.pagesSent;
    ctx.view.setStatus(message.format("Download %04X", static_cast<unsigned>(pageAddress(page))));
    ctx.view.stepProgress();
    return true;
}

bool runPageWrites(DownloadContext& ctx, RunOutcome& outcome, MessageText& message,
                   const bool needed[kPageCount], HistoryRecord& history) {
    const std::uint8_t* image = ctx.image.image.imageData;
    for (int page = 0; page < kPageCount; ++page) {
        if (needed[page] && !sendPageWithAttempts(ctx, outcome, message, page, image + page * kPageSize, history))
            return false;
    }
    if (ctx.idAfterFile < 0 || ctx.mode.load() != TransferMode::FileDownload) return true;
    // The ID page last, in the same connection: page 62 as the file has it (0xFF where it
    // has nothing), the ID at 0x1F00 and 0x1F01 over whatever the file put there. The image
    // stays as it is: the runs of a gang share it, each with its own ID.
    std::uint8_t idPage[kPageSize];
    std::memcpy(idPage, image + kInfoPage * kPageSize, sizeof idPage);
    idPage[0] = idPage[1] = static_cast<std::uint8_t>(ctx.idAfterFile);
    return sendPageWithAttempts(ctx, outcome, message, kInfoPage, idPage, history);
}

RunResult failureOf(const DownloadContext& ctx) {
    if (ctx.link.readsFailed()) return RunResult::PortLost;
    if (ctx.view.stopRequested()) return RunResult::Interrupted;
    return RunResult::Failed;
}

// The run's reload of its file (PrevRead): false when the file no longer loads. The image is
// then empty and the message list has the loader's message (or the open error).
bool reloadFile(DownloadContext& ctx, char (&name)[kMessageTextSize]) {
    std::snprintf(name, sizeof name, "%s", ctx.image.fileLabel.text());
    if (name[0] == '\0') return true;  // nothing named: the image is what it is
    if (!CanOpenFile(name)) {
        MessageText message;
        ctx.view.addMessage(message.format("File open error: %s", name));
        ClearTable(ctx.image.image);
        ctx.image.fileLabel.setText("");
        return false;
    }
    FillTable(ctx.image, ctx.mode);
    return ctx.image.fileLabel.text()[0] != '\0';
}

}  // namespace

void DownloadView::waitStep(const SerialLink& link, int ms) { link.waitForReply(ms); }

PageExchange KuldElALapot(DownloadContext& ctx, int page) {
    return sendPage(ctx, page, &ctx.image.image.imageData[page * kPageSize]);
}

namespace {

PageExchange sendPage(DownloadContext& ctx, int page, const std::uint8_t* data) {
    SerialLink& link = ctx.link;
    if (link.framePending()) return {Busy, 0};
    buildPageWrite(link.txFrame(), page, data);
    link.postFrame(kPageWriteLength);
    if (!awaitReply(link, ctx.view)) return {PcTimeout, 0};
    const std::uint16_t address = link.replyAddress();
    if (address != pageAddress(page)) return {AnswerAddressMismatch, address};
    return {link.replyResult(), address};
}

}  // namespace

void Letoltes(DownloadContext& ctx, RunOutcome& outcome) {
    outcome.result = RunResult::Failed;
    outcome.pagesSent = 0;
    outcome.failedCount = 0;
    outcome.blocksRead = 0;
    std::memset(outcome.info, 0, sizeof outcome.info);
    DownloadView& view = ctx.view;
    view.setProgressPosition(0);
    PageRange range;
    bool needed[kPageCount] = {};
    const bool infoRead = ctx.mode.load() == TransferMode::InfoRead;
    if (!infoRead) {
        // Only a file download reloads its file: a file found now must not turn an ID
        // write into a download of the file.
        char file[kMessageTextSize];
        if (ctx.prevRead && ctx.mode.load() == TransferMode::FileDownload && !reloadFile(ctx, file)) {
            HistoryRecord history(ctx.historyFileName, file, range, view, ctx.historyNamed);
            view.addMessage("The download does not successful!");
            view.setStatus("Error!");
            history.finish(false);
            outcome.endNs = monotonicNanos();
            view.runEnded(outcome);
            ctx.link.StopReader();
            return;
        }
        range = scanPages(ctx.image.image, ctx.mode.load(), needed);
        if (range.count == 0) {
            view.addMessage("There is no data!");
            view.setStatus("Error!");
            outcome.result = RunResult::NothingToSend;
            outcome.endNs = monotonicNanos();
            view.runEnded(outcome);
            ctx.link.StopReader();
            return;
        }
    }
    view.setProgressMaximum(range.count + (ctx.idAfterFile >= 0 && !infoRead ? 1 : 0));
    ViewLines lines(view);
    if (!infoRead || ctx.infoReadRange) reportRange(range, lines);

    HistoryRecord history(ctx.historyFileName, ctx.image.fileLabel.text(), range, view, ctx.historyNamed);
    MessageText message;  // this run's own: runs in other threads format into theirs
    const bool ok = infoRead ? runInfoRead(ctx, outcome, message, history)
                             : runPageWrites(ctx, outcome, message, needed, history);
    if (ok) {
        view.addMessage("The download is successful.");
        view.setStatus("Successful.");
        outcome.result = infoRead ? RunResult::InfoRead : RunResult::Downloaded;
    } else {
        outcome.result = failureOf(ctx);
    }
    outcome.endNs = monotonicNanos();
    std::tm t = localNow();
    view.addMessage(message.format("%d.%02d.%02d. %2d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
    history.finish(ok);
    view.runEnded(outcome);
    ctx.link.StopReader();
}

}  // namespace teldo
