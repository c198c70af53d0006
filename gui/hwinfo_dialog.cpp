#include "gui/hwinfo_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "desktop/dlform.h"
#include "gui/form_font.h"
#include "gui/main_window.h"

namespace teldo {

HWInfoDialog::HWInfoDialog(MainWindow& main, FirmwareImage& image, std::atomic<TransferMode>& mode)
    : form_(*this, main, main.dl(), image, mode) {
    setObjectName(QStringLiteral("HWInfoForm"));
    setWindowTitle(QStringLiteral("HW info"));
    setFont(formFont(8, false));
    setModal(false);
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window alone ends the program
    move(366, 163);
    resize(365, 308);

    label1_ = new QLabel(QStringLiteral("ID"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setTextFormat(Qt::PlainText);
    label1_->setFont(fittingFormFont(10, true, {{{QStringLiteral("ID")}, QSize(25, 17)}}));
    label1_->setGeometry(8, 8, 25, 17);

    idEdit_ = new QLineEdit(this);
    idEdit_->setObjectName(QStringLiteral("IDEdit"));
    idEdit_->setGeometry(32, 8, 33, 21);

    commentMemo_ = new QPlainTextEdit(this);
    commentMemo_->setObjectName(QStringLiteral("CommentMemo"));
    commentMemo_->setGeometry(8, 32, 337, 201);
    commentMemo_->setTabChangesFocus(true);  // Tab moves on to the next control, never into the text

    getBtn_ = new QPushButton(QStringLiteral("Get"), this);
    getBtn_->setObjectName(QStringLiteral("GetBtn"));
    getBtn_->setGeometry(8, 248, 75, 25);
    getBtn_->setDefault(true);
    connect(getBtn_, &QPushButton::clicked, this, [this] { form_.GetBtnClick(); });

    setBtn_ = new QPushButton(QStringLiteral("Set"), this);
    setBtn_->setObjectName(QStringLiteral("SetBtn"));
    setBtn_->setGeometry(272, 248, 75, 25);
    connect(setBtn_, &QPushButton::clicked, this, [this] { form_.SetBtnClick(); });

    setTabOrder(idEdit_, getBtn_);
    setTabOrder(getBtn_, setBtn_);
    setTabOrder(setBtn_, commentMemo_);
}

void HWInfoDialog::showEvent(QShowEvent* event) {
    // A window coming back from the task bar is not shown anew.
    if (!event->spontaneous()) form_.FormShow();
    QDialog::showEvent(event);
}

void HWInfoDialog::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) form_.FormHide();
    QDialog::hideEvent(event);
}

void HWInfoDialog::keyPressEvent(QKeyEvent* event) {
    // Esc does not close this window (only its close box does); it gives up a pending
    // connection, as it does in the main window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        form_.FormKeyDown(kVkEscape);
        return;
    }
    QDialog::keyPressEvent(event);
}

void HWInfoDialog::show() { QDialog::show(); }

void HWInfoDialog::raise() {
    // Minimized, it is visible but not on screen: bring it back first.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    QDialog::raise();
    activateWindow();
}

std::string HWInfoDialog::idText() const { return idEdit_->text().toStdString(); }

void HWInfoDialog::clearComment() { commentMemo_->clear(); }

void HWInfoDialog::appendComment(const char* bytes) {
    // Bytes of the target, one character each.
    commentMemo_->appendPlainText(QString::fromLatin1(bytes != nullptr ? bytes : ""));
}

}  // namespace teldo
