// A Timer of the desktop layer over a QTimer child of the window that owns it.
#pragma once
#include <functional>
#include <utility>

#include <QObject>
#include <QTimer>

#include "desktop/front.h"

namespace teldo {

class QtTimer final : public Timer {
public:
    QtTimer(QObject* owner, const char* name, std::function<void()> onTick)
        : timer_(new QTimer(owner)) {
        timer_->setObjectName(QLatin1String(name));
        QObject::connect(timer_, &QTimer::timeout, owner, std::move(onTick));
    }
    void start(int intervalMs) override {
        timer_->setInterval(intervalMs);
        timer_->start();
    }
    void stop() override { timer_->stop(); }
    QTimer* timer() const { return timer_; }
private:
    QTimer* timer_;  // owned by its QObject parent
};

}  // namespace teldo
