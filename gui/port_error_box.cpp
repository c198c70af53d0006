#include "gui/port_error_box.h"

#include <chrono>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QThread>

#include "gui/port_error_text.h"

namespace teldo {
namespace {

BoxHook boxHook = nullptr;

// How often a waiting receive thread looks whether its reader was stopped meanwhile.
constexpr std::chrono::milliseconds kAbandonCheck{20};

constexpr QEvent::Type kShowRequest = static_cast<QEvent::Type>(QEvent::User + 1);

// Beside the caption a title bar holds the window's icon and its buttons.
constexpr int kTitleBarExtra = 140;

}  // namespace

void setBoxHook(BoxHook hook) { boxHook = hook; }

int runBox(QMessageBox& box, Qt::WindowModality modality) {
    bool done = false;
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, [&done, &loop] {
        done = true;
        loop.quit();
    });
    box.setWindowModality(modality);
    fitCaption(box);
    box.show();
    if (boxHook != nullptr) boxHook(box);
    if (!done) loop.exec();
    return box.result();
}

void showErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, parent);
    runBox(box);
}

void fitCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
    // A box sizes itself to its text; a spacer as wide as the title bar needs holds it open.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

PortErrorBox::PortErrorBox(const SerialLink& link) : link_(link) {}

bool PortErrorBox::Receiver::event(QEvent* event) {
    if (event->type() != kShowRequest) return QObject::event(event);
    owner_.showQueued();
    return true;
}

PortErrorBox::~PortErrorBox() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        changed_.notify_all();
        // A caller still inside leaves at once now; it must be gone before the box is.
        changed_.wait(lock, [this] { return callers_ == 0; });
    }
    delete openBox_.data();
}

void PortErrorBox::showPortError(const PortFailure& failure) {
    char body[1024];
    portErrorBody(failure, body, sizeof body);
    showPortError(portErrorCaption(failure), body);
}

void PortErrorBox::showPortError(const char* caption, const char* body) {
    const QString captionText = QString::fromLocal8Bit(caption != nullptr ? caption : "");
    const QString bodyText = QString::fromLocal8Bit(body != nullptr ? body : "");
    if (QThread::currentThread() == context_.thread()) {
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
        QCoreApplication::postEvent(&context_, new QEvent(kShowRequest));
        waitFor(lock, ticket);
    }
    --callers_;
    changed_.notify_all();
}

// true when every box up to `ticket` was dismissed; false when the wait was given up.
bool PortErrorBox::waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket) {
    while (dismissed_ < ticket) {
        if (closing_ || !link_.readerRunning() || link_.linkState() == LinkState::Connected)
            return false;
        changed_.wait_for(lock, kAbandonCheck);
    }
    return true;
}

void PortErrorBox::showOnGuiThread(const QString& caption, const QString& body) {
    // A box asked for by the receive thread goes first, and is dismissed first, with the
    // windows still alive.
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued = requestWaiting_;
    }
    if (queued) showQueued();
    if (!openBox_.isNull()) {
        // Behind the open one: waiting here in a loop of its own would hang the program
        // once the application is told to exit (every later exec() returns at once).
        guiBoxQueued_ = true;
        guiCaption_ = caption;
        guiBody_ = body;
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, body, QMessageBox::Ok, parent_.data());
    runBox(box);
}

QMessageBox* PortErrorBox::showWithoutWaiting(const QString& caption, const QString& body,
                                              Qt::WindowModality modality) {
    auto* box = new QMessageBox(QMessageBox::Critical, caption, body, QMessageBox::Ok,
                                parent_.data());
    box->setWindowModality(modality);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    fitCaption(*box);
    box->show();
    return box;
}

void PortErrorBox::showQueued() {
    QString caption;
    QString body;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!requestWaiting_) return;
        requestWaiting_ = false;
        caption = waitingCaption_;
        body = waitingBody_;
        shown_ = issued_;
    }
    QMessageBox* box = showWithoutWaiting(caption, body, Qt::NonModal);
    QObject::connect(box, &QDialog::finished, &context_, [this] { boxDismissed(); });
    openBox_ = box;
    if (boxHook != nullptr) boxHook(*box);
}

void PortErrorBox::boxDismissed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dismissed_ = shown_;
    }
    changed_.notify_all();
    if (!openBox_.isNull()) {
        openBox_->deleteLater();
        openBox_.clear();
    }
    if (guiBoxQueued_) {
        guiBoxQueued_ = false;
        QMessageBox* box = showWithoutWaiting(guiCaption_, guiBody_, Qt::ApplicationModal);
        QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
        if (boxHook != nullptr) boxHook(*box);
    }
}

}  // namespace teldo
