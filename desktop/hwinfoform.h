// THWInfoForm, the HW info dialog as decisions: Set writes a one-byte ID into the
// information block at 0x1F00 of the image, Get asks for the block; both go through the
// main window's Start button. While the dialog is shown the main window's file label reads
// "HW Info at 0x1F00.".
#pragma once
#include <atomic>
#include <cstdint>

#include "desktop/front.h"
#include "download/transfer_mode.h"
#include "image/firmware_image.h"

namespace teldo {

class TDLForm;

// The ID field's text as a signed 32-bit decimal, the way atoi reads it: leading blanks,
// an optional sign, digits up to the first other character; no digits give 0. A number
// beyond 32 bits wraps modulo 2^32 (never undefined), so its low 8 bits stay its own.
std::int32_t idNumberFromText(const char* text);

class THWInfoForm {
public:
    // mode: the program's TransferMode, which Set and Get choose.
    THWInfoForm(HWInfoFront& front, Boxes& boxes, TDLForm& host, FirmwareImage& image,
                std::atomic<TransferMode>& mode);
    THWInfoForm(const THWInfoForm&) = delete;
    THWInfoForm& operator=(const THWInfoForm&) = delete;

    // The front calls these when the dialog goes from hidden to shown and back (closing
    // it only hides it).
    void FormShow();
    void FormHide();
    void SetBtnClick();
    void GetBtnClick();
    // A key in the dialog: Esc gives up a pending connection, as in the main window.
    void FormKeyDown(std::uint16_t key);

    // The menu item: shows the dialog, or brings it to the front when it is shown.
    void bringUp();
    void hide() { front_.hide(); }
    bool shown() const { return shown_; }

    // What the download run does with the block it reads.
    void clearComment() { front_.clearComment(); }
    void appendComment(const char* text) { front_.appendComment(text != nullptr ? text : ""); }

private:
    HWInfoFront& front_;
    Boxes& boxes_;
    TDLForm& host_;
    FirmwareImage& image_;
    std::atomic<TransferMode>& mode_;
    bool shown_ = false;
};

}  // namespace teldo
