// The port layer's error boxes, one at a time, whichever thread fails:
// - on the GUI thread (OpenPort) the box is shown at once and waited for; while a box of
//   the receive thread is open it is queued behind that one instead and shown when that one
//   is dismissed (the GUI thread never waits in a loop of its own for another box);
// - from the receive thread the GUI thread is woken to show the box without blocking the
//   windows, and the calling thread waits until the user dismissed it. It stops waiting
//   when the link stops its reader (StopReader must never wait for a box the GUI thread
//   cannot show while it is busy), when the target answered (a run must go on: the box
//   takes clicks once the run is over), or when this object goes away.
// A later failure waits until the box before it was dismissed.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "desktop/front.h"
#include "link/serial.h"

namespace teldo {

class PortErrorQueue final : public PortErrorReporter {
public:
    PortErrorQueue(PortBoxFront& front, const SerialLink& link);
    // Lets a waiting caller go, and waits until it has left.
    ~PortErrorQueue();
    PortErrorQueue(const PortErrorQueue&) = delete;
    PortErrorQueue& operator=(const PortErrorQueue&) = delete;

    // Any thread: words the failure as teldowin's box does (port_error_text.h), then show().
    void showPortError(const PortFailure& failure) override;
    void show(const char* caption, const char* body);

    // GUI thread: the front calls these when woken, and when the box it showed without
    // waiting is dismissed.
    void showWaiting();
    void boxDismissed();
    bool boxOpen() const { return boxOpen_; }

private:
    void showOnGuiThread(const std::string& caption, const std::string& body);
    bool waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket);

    PortBoxFront& front_;
    const SerialLink& link_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool requestWaiting_ = false;  // a caption and body wait to be shown
    std::string waitingCaption_;
    std::string waitingBody_;
    std::uint64_t issued_ = 0;     // tickets handed to callers
    std::uint64_t shown_ = 0;      // ticket of the box on screen (or last shown)
    std::uint64_t dismissed_ = 0;  // every ticket up to this one was dismissed
    bool closing_ = false;
    int callers_ = 0;              // receive-thread calls inside showPortError

    bool boxOpen_ = false;       // GUI thread only: a receive-thread box is on screen
    bool guiBoxQueued_ = false;  // GUI thread only: a box of OpenPort waits behind it
    std::string guiCaption_;
    std::string guiBody_;
};

}  // namespace teldo
