#include "gui/serialform.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace teldo {

TSerialForm::TSerialForm(SerialLink& link) : link_(link) {
    setObjectName(QStringLiteral("SerialForm"));
    setWindowTitle(QStringLiteral("Serial Data Stream"));
    resize(400, 300);
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window alone ends the program

    echoMemo_ = new QPlainTextEdit(this);
    echoMemo_->setObjectName(QStringLiteral("EchoMemo"));
    echoMemo_->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    echoMemo_->setFont(font);
    echoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(echoMemo_);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kSerialTimerIntervalMs);
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    timer1_->start();

    FormCreate();
}

void TSerialForm::FormCreate() { echoMemo_->clear(); }

bool TSerialForm::FormCloseQuery() {
    hide();
    return false;
}

void TSerialForm::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    // An accepted close of this window only hides it as well, and a refused one would
    // stop the application from quitting when the main window closes.
    event->accept();
}

void TSerialForm::Timer1Timer() { link_.handshakeTick(); }

}  // namespace teldo
