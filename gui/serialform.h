// TSerialForm, the hidden "Serial Data Stream" window: its 1000 ms timer sends the
// handshake request while the link awaits the target. Closing it only hides it.
#pragma once
#include <QWidget>

#include "link/serial.h"

class QPlainTextEdit;
class QTimer;

namespace teldo {

constexpr int kSerialTimerIntervalMs = 1000;

class TSerialForm final : public QWidget {
public:
    explicit TSerialForm(SerialLink& link);
    TSerialForm(const TSerialForm&) = delete;
    TSerialForm& operator=(const TSerialForm&) = delete;

    void FormCreate();
    bool FormCloseQuery();  // hides the window; the object and its timer stay
    void Timer1Timer();

    QPlainTextEdit* EchoMemo() const { return echoMemo_; }
    QTimer* Timer1() const { return timer1_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SerialLink& link_;
    QPlainTextEdit* echoMemo_ = nullptr;
    QTimer* timer1_ = nullptr;
};

}  // namespace teldo
