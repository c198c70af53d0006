// One download run of the desktop program (Letoltes) and one page exchange (KuldElALapot),
// over the link and a few small views of the windows, so it runs without them.
#pragma once
#include <cstdint>

#include "download/page_range.h"
#include "image/firmware_image.h"
#include "link/serial.h"

namespace teldo {

// What came of a run. The captions and lines the run shows are for the user; programs
// learn what happened from here.
enum class RunResult : std::uint8_t {
    Downloaded,     // every needed page was sent ("Successful.")
    Failed,         // a page failed three times, or a block read got no reply
    Interrupted,    // stopRequested() ended it
    PortLost,       // it failed after the port's reads had failed (the device went away)
    NothingToSend,  // no page needed sending ("There is no data!")
    InfoRead,       // both halves of the information block were read
};

// Every page may fail twice and still be sent; the last one fails three times.
constexpr int kMaxFailedAttempts = kPageCount * (kAttemptsPerPage - 1) + 1;
constexpr int kAttemptMessageSize = 128;

struct FailedAttempt {
    unsigned address = 0;  // the page's, or the block's
    // The exchange's PageResult (a target status above 3 as it came); PcTimeout for a block
    // read without a reply; Busy for an attempt that a stop request ended.
    int kind = Ok;
    bool interrupted = false;
    char message[kAttemptMessageSize] = "";  // as the history file has it
};

struct RunOutcome {
    RunResult result = RunResult::Failed;
    int pagesSent = 0;
    int failedCount = 0;
    FailedAttempt failed[kMaxFailedAttempts];  // the first failedCount, in order
    int blocksRead = 0;                        // of an InfoRead: 0, 1 or 2
    std::uint8_t info[2][kPageSize] = {};      // 0x1F00 and 0x1F80, as they came
    std::int64_t endNs = 0;  // monotonic time the outcome was known, before the port closed

    bool succeeded() const { return result == RunResult::Downloaded || result == RunResult::InfoRead; }
};

// What one page exchange gave.
struct PageExchange {
    int result = PcTimeout;          // PageResult, or a target status above 3
    std::uint16_t replyAddress = 0;  // of the reply, when one came
};

// What the run needs of the main window and the HW info dialog.
class DownloadView {
public:
    virtual void addMessage(const char* line) = 0;           // ListBox1: append one line
    virtual void setStatus(const char* text) = 0;            // Label2, repainted at once
    virtual void setProgressPosition(int position) = 0;      // ProgressBar1
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void stepProgress() = 0;                         // advance by one
    virtual void clearComment() = 0;                         // HW info CommentMemo
    virtual void appendComment(const char* text) = 0;        // one more line in it
    // Every wait of the run for a reply passes here, ms at most: by default the link's
    // waitForReply (which ends when the reply is there); a window first handles its paint
    // and window-manager events.
    virtual void waitStep(const SerialLink& link, int ms);
    // One failed attempt at `address` (a page, or a block read), as the history gets it.
    virtual void attemptFailed(unsigned address, const char* message) {
        (void)address;
        (void)message;
    }
    // Asked between attempts and while a reply is awaited: true ends the run as failed.
    virtual bool stopRequested() const { return false; }
    // The outcome is known: its messages are shown, the port is not closed yet.
    virtual void runEnded(const RunOutcome& outcome) { (void)outcome; }
    // The history record could not be opened or written (the system's error code). The
    // desktop program goes on without a word, as it always did.
    virtual void historyNotWritten(int error) { (void)error; }
protected:
    ~DownloadView() = default;
};

struct DownloadContext {
    SerialLink& link;
    ImageContext& image;        // fileLabel = Label1, messages = ListBox1
    DownloadView& view;
    std::atomic<TransferMode>& mode;
    bool prevRead;              // the PrevRead setting
    const char* historyFileName;
    // The "Start address" lines of a block read, which has no range (teldo-flash leaves
    // them out).
    bool infoReadRange = true;
    bool historyNamed = false;  // the user named it: opened as named, not as a file of ours
    // teldo-flash --id: after the file's pages, the ID page (page 62, the ID at 0x1F00 and
    // 0x1F01) with this ID, 0 to 255; -1: none.
    int idAfterFile = -1;
};

PageExchange KuldElALapot(DownloadContext& ctx, int page);
// The outcome is the caller's (a fixed table of about 140 KiB: not for a small stack).
void Letoltes(DownloadContext& ctx, RunOutcome& outcome);

}  // namespace teldo
