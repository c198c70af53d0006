// One download run of the desktop program (Letoltes) and one page exchange (KuldElALapot),
// over the link and a few small views of the windows, so it runs without them.
#pragma once
#include "download/page_range.h"
#include "image/firmware_image.h"
#include "link/serial.h"

namespace teldo {

// What the run needs of the main window and the HW info dialog.
class DownloadView {
public:
    virtual void addMessage(const char* line) = 0;           // ListBox1: append one line
    virtual void setStatus(const char* text) = 0;            // Label2, repainted at once
    virtual const char* status() const = 0;                  // Label2's caption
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
};

int KuldElALapot(DownloadContext& ctx, int page);
void Letoltes(DownloadContext& ctx);

}  // namespace teldo
