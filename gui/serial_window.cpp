#include "gui/serial_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace teldo {

SerialStreamWindow::SerialStreamWindow(SerialLink& link)
    : timer1_(this, "Timer1", [this] {
          if (form_) form_->Timer1Timer();
      }) {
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

    form_ = std::make_unique<TSerialForm>(*this, timer1_, link);
}

void SerialStreamWindow::clearEchoMemo() { echoMemo_->clear(); }

void SerialStreamWindow::closeEvent(QCloseEvent* event) {
    form_->FormCloseQuery();
    // An accepted close of this window only hides it as well, and a refused one would
    // stop the application from quitting when the main window closes.
    event->accept();
}

}  // namespace teldo
