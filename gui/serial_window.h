// The Qt front of TSerialForm, the hidden "Serial Data Stream" window: its echo memo and the
// 1000 ms timer of the handshake. Closing it only hides it.
#pragma once
#include <memory>

#include <QWidget>

#include "desktop/serialform.h"
#include "gui/qt_timer.h"

class QPlainTextEdit;
class QTimer;

namespace teldo {

class SerialStreamWindow final : public QWidget, public SerialWindowFront {
public:
    explicit SerialStreamWindow(SerialLink& link);
    SerialStreamWindow(const SerialStreamWindow&) = delete;
    SerialStreamWindow& operator=(const SerialStreamWindow&) = delete;

    TSerialForm& form() { return *form_; }
    QPlainTextEdit* EchoMemo() const { return echoMemo_; }
    QTimer* Timer1() const { return timer1_.timer(); }

    // SerialWindowFront.
    void clearEchoMemo() override;
    void hide() override { QWidget::hide(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* echoMemo_ = nullptr;
    QtTimer timer1_;
    std::unique_ptr<TSerialForm> form_;
};

}  // namespace teldo
