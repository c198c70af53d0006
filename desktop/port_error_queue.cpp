#include "desktop/port_error_queue.h"

#include <chrono>

#include "desktop/port_error_text.h"

namespace teldo {
namespace {

// How often a waiting receive thread looks whether its reader was stopped meanwhile.
constexpr std::chrono::milliseconds kAbandonCheck{20};

}  // namespace

PortErrorQueue::PortErrorQueue(PortBoxFront& front, const SerialLink& link)
    : front_(front), link_(link) {}

PortErrorQueue::~PortErrorQueue() {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    // A caller still inside leaves at once now; it must be gone before the queue is.
    changed_.wait(lock, [this] { return callers_ == 0; });
}

void PortErrorQueue::showPortError(const PortFailure& failure) {
    char body[1024];
    portErrorBody(failure, body, sizeof body);
    show(portErrorCaption(failure), body);
}

void PortErrorQueue::show(const char* caption, const char* body) {
    const std::string captionText = caption != nullptr ? caption : "";
    const std::string bodyText = body != nullptr ? body : "";
    if (front_.onGuiThread()) {
        showOnGuiThread(captionText, bodyText);
        return;
    }

    std::unique_lock<std::mutex> lock(mutex_);
    ++callers_;
    // One at a time: the box before this one must be gone first.
    if (waitFor(lock, issued_)) {
        const std::uint64_t ticket = ++issued_;
        waitingCaption_ = captionText;
        waitingBody_ = bodyText;
        requestWaiting_ = true;
        front_.wakeGuiThread();
        waitFor(lock, ticket);
    }
    --callers_;
    changed_.notify_all();
}

// true when every box up to `ticket` was dismissed; false when the wait was given up.
bool PortErrorQueue::waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket) {
    while (dismissed_ < ticket) {
        if (closing_ || !link_.readerRunning() || link_.linkState() == LinkState::Connected)
            return false;
        changed_.wait_for(lock, kAbandonCheck);
    }
    return true;
}

void PortErrorQueue::showOnGuiThread(const std::string& caption, const std::string& body) {
    // A box asked for by the receive thread goes first, and is dismissed first, with the
    // windows still alive.
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued = requestWaiting_;
    }
    if (queued) showWaiting();
    if (boxOpen_) {
        // Behind the open one: waiting here in a loop of its own would hang the program
        // once the application is told to exit.
        guiBoxQueued_ = true;
        guiCaption_ = caption;
        guiBody_ = body;
        return;
    }
    front_.showAndWait(caption.c_str(), body.c_str());
}

void PortErrorQueue::showWaiting() {
    std::string caption;
    std::string body;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!requestWaiting_) return;
        requestWaiting_ = false;
        caption = waitingCaption_;
        body = waitingBody_;
        shown_ = issued_;
    }
    boxOpen_ = true;
    front_.showWithoutWaiting(caption.c_str(), body.c_str());
}

void PortErrorQueue::boxDismissed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dismissed_ = shown_;
    }
    changed_.notify_all();
    boxOpen_ = false;
    if (guiBoxQueued_) {
        guiBoxQueued_ = false;
        front_.showModalLater(guiCaption_.c_str(), guiBody_.c_str());
    }
}

}  // namespace teldo
