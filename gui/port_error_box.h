// The desktop program's message boxes: the port layer's error box (PortErrorBox) and the
// one routine every box of the program is shown through (runBox), so tests can see and
// answer each box instead of blocking on it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "link/serial.h"

namespace teldo {

// Called with every box right after it is shown, before anything waits for it. A test
// installs one to read the box and press one of its buttons (or leave it open).
using BoxHook = void (*)(QMessageBox& box);
void setBoxHook(BoxHook hook);

// Shows the box modal (to the whole program, or with Qt::WindowModal to its owner window
// alone) and returns when it is dismissed (a local event loop, so the windows' timers keep
// running, as they do under any modal box).
int runBox(QMessageBox& box, Qt::WindowModality modality = Qt::ApplicationModal);

// The framework's general error box: the application's name as caption, the stop icon.
void showErrorBox(QWidget* parent, const QString& text);

// Makes the box wide enough for its whole caption in a window manager's title bar.
void fitCaption(QMessageBox& box);

// The port layer's failures, shown by the GUI thread, centred on the parent window:
// - on the GUI thread itself (OpenPort) at once and modally; while a receive-thread box is
//   open it is queued behind that one instead and shown when that one is dismissed (the
//   GUI thread never waits in a loop of its own for another box);
// - from the receive thread by a queued call: the box is shown without blocking the
//   windows, and the calling thread waits until the user dismissed it. It stops waiting
//   when the link stops its reader (StopReader must never wait for a box the GUI thread
//   cannot show while it is busy), during a download run (the run must go on: the box
//   takes clicks once the run is over), or when this object goes away.
// One box at a time: a later failure waits until the box before it was dismissed (one
// coming during a run while a box is open is dropped; the link shows the first of a
// series of failed reads only anyway).
class PortErrorBox final : public PortErrorReporter {
public:
    explicit PortErrorBox(const SerialLink& link);
    ~PortErrorBox();
    PortErrorBox(const PortErrorBox&) = delete;
    PortErrorBox& operator=(const PortErrorBox&) = delete;

    // Words the failure (port_error_text.h) and shows it as below.
    void showPortError(const PortFailure& failure) override;
    void showPortError(const char* caption, const char* body);

    // The window the boxes are centred on (the main window); may be cleared with nullptr.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    // The box shown for the receive thread, while it is open (tests).
    QMessageBox* openBox() const { return openBox_.data(); }

private:
    void showOnGuiThread(const QString& caption, const QString& body);
    void showQueued();
    void boxDismissed();
    QMessageBox* showWithoutWaiting(const QString& caption, const QString& body,
                                    Qt::WindowModality modality);
    bool waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket);

    // Lives on the GUI thread. The receive thread posts it a bare event and leaves the
    // request in the fields below, under the mutex: nothing else crosses the threads.
    class Receiver final : public QObject {
    public:
        explicit Receiver(PortErrorBox& owner) : owner_(owner) {}
        bool event(QEvent* event) override;
    private:
        PortErrorBox& owner_;
    };

    const SerialLink& link_;
    Receiver context_{*this};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool requestWaiting_ = false;  // a caption/body waits to be shown
    QString waitingCaption_;
    QString waitingBody_;
    std::uint64_t issued_ = 0;     // tickets handed to callers
    std::uint64_t shown_ = 0;      // ticket of the box on screen (or last shown)
    std::uint64_t dismissed_ = 0;  // every ticket up to this one was dismissed
    bool closing_ = false;
    int callers_ = 0;              // receive-thread calls inside showPortError

    QPointer<QMessageBox> openBox_;  // GUI thread only
    QPointer<QWidget> parent_;       // GUI thread only
    bool guiBoxQueued_ = false;      // GUI thread only: a box of OpenPort waits for openBox_
    QString guiCaption_;
    QString guiBody_;
};

}  // namespace teldo
