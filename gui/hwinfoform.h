// THWInfoForm, the HW info dialog: writes a one-byte ID into the information block at
// 0x1F00 (Set) and reads the block back (Get), both through the main window's Start button.
#pragma once
#include <atomic>
#include <cstdint>

#include <QDialog>
#include <QString>

#include "image/firmware_image.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace teldo {

// The ID field's text as a signed 32-bit decimal, the way atoi reads it: leading blanks,
// an optional sign, digits up to the first other character; no digits give 0. A number
// beyond 32 bits wraps modulo 2^32 (never undefined), so its low 8 bits stay its own.
std::int32_t idNumberFromText(const char* text);

// What the dialog needs of the main window.
class HWInfoHost {
public:
    virtual QString fileCaption() const = 0;               // Label1
    virtual void setFileCaption(const QString& caption) = 0;
    virtual QString titleCaption() const = 0;              // Label3
    virtual void setTitleCaption(const QString& caption) = 0;
    virtual void Button1Click() = 0;                       // Start or cancel
    virtual void escapePressed() = 0;                      // gives up a pending connection
protected:
    ~HWInfoHost() = default;
};

class THWInfoForm final : public QDialog {
public:
    // mode: the program's TransferMode, which Set and Get choose.
    THWInfoForm(HWInfoHost& host, FirmwareImage& image, std::atomic<TransferMode>& mode);
    THWInfoForm(const THWInfoForm&) = delete;
    THWInfoForm& operator=(const THWInfoForm&) = delete;

    void FormShow();
    void FormHide();
    void SetBtnClick();
    void GetBtnClick();

    // A file chosen while the dialog is shown is the one to put back when it is hidden.
    void fileChosen(const QString& path);

    // What the download run does with the block it reads.
    void clearComment();
    void appendComment(const char* text);

    QLabel* Label1() const { return label1_; }
    QLineEdit* IDEdit() const { return idEdit_; }
    QPlainTextEdit* CommentMemo() const { return commentMemo_; }
    QPushButton* GetBtn() const { return getBtn_; }
    QPushButton* SetBtn() const { return setBtn_; }
    const QString& savedFileCaption() const { return savedFileCaption_; }
    const QString& savedTitleCaption() const { return savedTitleCaption_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    HWInfoHost& host_;
    FirmwareImage& image_;
    std::atomic<TransferMode>& mode_;
    QLabel* label1_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QPlainTextEdit* commentMemo_ = nullptr;
    QPushButton* getBtn_ = nullptr;
    QPushButton* setBtn_ = nullptr;
    QString savedFileCaption_;
    QString savedTitleCaption_;
};

}  // namespace teldo
