/*
 * Turns button clicks into transfers that the host carries out. A click stores the transfer mode,
 * fills the shared image first if it is a write, and only then calls the host's Button1Click.
 * While shown, the window borrows the host's two captions: FormShow saves and replaces them,
 * FormHide puts them back and returns the mode to FileDownload. Text for the memo arrives through
 * clearComment and appendComment.
 */
#include "gui/hwinfoform.h"

#include <cstring>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/form_font.h"
#include "gui/port_error_box.h"

namespace teldo {
namespace {

constexpr int kIdFirst = kInfoBlockAddress;      // the ID is kept twice
constexpr int kIdSecond = kInfoBlockAddress + 1;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t idNumberFromText(const char* text) {
    if (text == nullptr) return 0;
    const char* at = text;
    while (isBlank(*at)) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    std::uint32_t value = 0;  // unsigned: wraps instead of overflowing
    // Stops at the first non-digit, the terminating zero included. 4294967301 is 2^32 + 5 and ends
    // as 5.
    while (*at >= '0' && *at <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(*at - '0');
        ++at;
    }
    // Negation wraps too: -1 becomes 0xFFFFFFFF, whose low byte SetBtnClick stores as 255.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

THWInfoForm::THWInfoForm(HWInfoHost& host, FirmwareImage& image, std::atomic<TransferMode>& mode)
    : host_(host), image_(image), mode_(mode) {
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
    // Enter in the ID field therefore reads the block instead of writing it.
    getBtn_->setDefault(true);
    connect(getBtn_, &QPushButton::clicked, this, [this] { GetBtnClick(); });

    setBtn_ = new QPushButton(QStringLiteral("Set"), this);
    setBtn_->setObjectName(QStringLiteral("SetBtn"));
    setBtn_->setGeometry(272, 248, 75, 25);
    connect(setBtn_, &QPushButton::clicked, this, [this] { SetBtnClick(); });

    // By creation order the memo would come second; these calls make it last, after ID, Get and
    // Set.
    setTabOrder(idEdit_, getBtn_);
    setTabOrder(getBtn_, setBtn_);
    setTabOrder(setBtn_, commentMemo_);
}

void THWInfoForm::showEvent(QShowEvent* event) {
    // A window coming back from the task bar is not shown anew.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void THWInfoForm::hideEvent(QHideEvent* event) {
    // Minimising is spontaneous and must leave the mode and the borrowed captions alone; only a
    // real hide ends the session.
    if (!event->spontaneous()) FormHide();
    QDialog::hideEvent(event);
}

void THWInfoForm::keyPressEvent(QKeyEvent* event) {
    // Esc does not close this window (only its close box does); it gives up a pending
    // connection, as it does in the main window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        host_.escapePressed();
        return;
    }
    QDialog::keyPressEvent(event);
}

void THWInfoForm::FormShow() {
    // Both captions must be saved before either is replaced, or FormHide would restore this
    // dialog's own text.
    savedFileCaption_ = host_.fileCaption();
    savedTitleCaption_ = host_.titleCaption();
    host_.setFileCaption(QStringLiteral("HW Info at 0x1F00."));
    host_.setTitleCaption(QString());
}

void THWInfoForm::FormHide() {
    // Without this, the InfoRead or InfoWrite of the last click would stay in force after the
    // dialog is gone.
    mode_.store(TransferMode::FileDownload);
    host_.setTitleCaption(savedTitleCaption_);
    host_.setFileCaption(savedFileCaption_);
}

void THWInfoForm::SetBtnClick() {
    if (idEdit_->text().isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Attention!"),
                        QStringLiteral("The ID field must be filled!"), QMessageBox::Ok, this);
        runBox(box, Qt::WindowModal);  // owned by the dialog: the main window stays usable
        return;
    }
    mode_.store(TransferMode::InfoWrite);
    // Flags left from an earlier use are cleared, so just the two ID bytes set below are marked.
    std::memset(image_.infoFlags, 0, sizeof image_.infoFlags);
    const QByteArray text = idEdit_->text().toLocal8Bit();
    // Only the low byte is kept: 300 is stored as 44, and text without leading digits as 0.
    const auto id = static_cast<std::uint8_t>(idNumberFromText(text.constData()) & 0xFF);
    image_.imageData[kIdFirst] = id;
    image_.infoFlags[kIdFirst] = 1;
    image_.imageData[kIdSecond] = id;
    image_.infoFlags[kIdSecond] = 1;
    host_.Button1Click();
}

void THWInfoForm::GetBtnClick() {
    mode_.store(TransferMode::InfoRead);
    host_.Button1Click();
}

// While hidden there is nothing to replace, since the next FormShow reads the caption afresh from
// the host.
void THWInfoForm::fileChosen(const QString& path) {
    if (isVisible()) savedFileCaption_ = path;
}

void THWInfoForm::clearComment() { commentMemo_->clear(); }

// Null counts as empty text. Latin-1 maps each byte 0 to 255 to one character, whatever the
// locale.
void THWInfoForm::appendComment(const char* text) {
    // Bytes of the target, one character each.
    commentMemo_->appendPlainText(QString::fromLatin1(text != nullptr ? text : ""));
}

}  // namespace teldo
