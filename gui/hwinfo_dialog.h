// The Qt front of THWInfoForm, the HW info dialog: the ID field, the text box for the block
// read back, and the Get and Set buttons. Not modal; closing it only hides it.
#pragma once
#include <atomic>

#include <QDialog>

#include "desktop/hwinfoform.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace teldo {

class MainWindow;

class HWInfoDialog final : public QDialog, public HWInfoFront {
public:
    // mode: the program's TransferMode, which Set and Get choose.
    HWInfoDialog(MainWindow& main, FirmwareImage& image, std::atomic<TransferMode>& mode);
    HWInfoDialog(const HWInfoDialog&) = delete;
    HWInfoDialog& operator=(const HWInfoDialog&) = delete;

    THWInfoForm& form() { return form_; }

    QLabel* Label1() const { return label1_; }
    QLineEdit* IDEdit() const { return idEdit_; }
    QPlainTextEdit* CommentMemo() const { return commentMemo_; }
    QPushButton* GetBtn() const { return getBtn_; }
    QPushButton* SetBtn() const { return setBtn_; }

    // HWInfoFront.
    void show() override;
    void raise() override;
    void hide() override { QDialog::hide(); }
    std::string idText() const override;
    void clearComment() override;
    void appendComment(const char* bytes) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* label1_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QPlainTextEdit* commentMemo_ = nullptr;
    QPushButton* getBtn_ = nullptr;
    QPushButton* setBtn_ = nullptr;
    THWInfoForm form_;
};

}  // namespace teldo
