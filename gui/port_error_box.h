// The desktop program's message boxes: the port layer's error box (PortErrorBox) and the
// one routine every box of the program is shown through (runBox), so tests can see and
// answer each box instead of blocking on it.
#pragma once
#include <memory>

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "desktop/port_error_queue.h"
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

// The port layer's failures, shown by the GUI thread, centred on the parent window, one at a
// time: the Qt front of PortErrorQueue (desktop/port_error_queue.h says who waits for what).
class PortErrorBox final : public PortErrorReporter, public PortBoxFront {
public:
    explicit PortErrorBox(const SerialLink& link);
    ~PortErrorBox();
    PortErrorBox(const PortErrorBox&) = delete;
    PortErrorBox& operator=(const PortErrorBox&) = delete;

    // Words the failure (desktop/port_error_text.h) and shows it, one box at a time.
    void showPortError(const PortFailure& failure) override { queue_->showPortError(failure); }
    void showPortError(const char* caption, const char* body) { queue_->show(caption, body); }

    // The window the boxes are centred on (the main window); may be cleared with nullptr.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    // The box shown for the receive thread, while it is open (tests).
    QMessageBox* openBox() const { return openBox_.data(); }

    // PortBoxFront.
    bool onGuiThread() const override;
    void wakeGuiThread() override;
    void showAndWait(const char* caption, const char* body) override;
    void showWithoutWaiting(const char* caption, const char* body) override;
    void showModalLater(const char* caption, const char* body) override;

private:
    QMessageBox* makeBox(const char* caption, const char* body, Qt::WindowModality modality);

    // Lives on the GUI thread; the receive thread posts it a bare event.
    class Receiver final : public QObject {
    public:
        explicit Receiver(PortErrorBox& owner) : owner_(owner) {}
        bool event(QEvent* event) override;
    private:
        PortErrorBox& owner_;
    };

    Receiver context_{*this};
    QPointer<QMessageBox> openBox_;  // GUI thread only
    QPointer<QWidget> parent_;       // GUI thread only
    std::unique_ptr<PortErrorQueue> queue_;
};

}  // namespace teldo
