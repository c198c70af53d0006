#include "gui/port_error_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QThread>

namespace teldo {
namespace {

BoxHook boxHook = nullptr;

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

PortErrorBox::PortErrorBox(const SerialLink& link)
    : queue_(std::make_unique<PortErrorQueue>(*this, link)) {}

PortErrorBox::~PortErrorBox() {
    queue_.reset();  // a caller still waiting leaves first
    delete openBox_.data();
}

bool PortErrorBox::Receiver::event(QEvent* event) {
    if (event->type() != kShowRequest) return QObject::event(event);
    owner_.queue_->showWaiting();
    return true;
}

bool PortErrorBox::onGuiThread() const { return QThread::currentThread() == context_.thread(); }

void PortErrorBox::wakeGuiThread() { QCoreApplication::postEvent(&context_, new QEvent(kShowRequest)); }

void PortErrorBox::showAndWait(const char* caption, const char* body) {
    QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(caption),
                    QString::fromLocal8Bit(body), QMessageBox::Ok, parent_.data());
    runBox(box);
}

QMessageBox* PortErrorBox::makeBox(const char* caption, const char* body,
                                   Qt::WindowModality modality) {
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLocal8Bit(caption),
                                QString::fromLocal8Bit(body), QMessageBox::Ok, parent_.data());
    box->setWindowModality(modality);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    fitCaption(*box);
    box->show();
    return box;
}

void PortErrorBox::showWithoutWaiting(const char* caption, const char* body) {
    QMessageBox* box = makeBox(caption, body, Qt::NonModal);
    QObject::connect(box, &QDialog::finished, &context_, [this] {
        if (!openBox_.isNull()) {
            openBox_->deleteLater();
            openBox_.clear();
        }
        queue_->boxDismissed();
    });
    openBox_ = box;
    if (boxHook != nullptr) boxHook(*box);
}

void PortErrorBox::showModalLater(const char* caption, const char* body) {
    QMessageBox* box = makeBox(caption, body, Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    if (boxHook != nullptr) boxHook(*box);
}

}  // namespace teldo
