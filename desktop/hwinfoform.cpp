#include "desktop/hwinfoform.h"

#include <cstring>
#include <string>

#include "desktop/dlform.h"

namespace teldo {
namespace {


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
    while (*at >= '0' && *at <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(*at - '0');
        ++at;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

THWInfoForm::THWInfoForm(HWInfoFront& front, Boxes& boxes, TDLForm& host, FirmwareImage& image,
                         std::atomic<TransferMode>& mode)
    : front_(front), boxes_(boxes), host_(host), image_(image), mode_(mode) {}

void THWInfoForm::FormShow() {
    shown_ = true;
    host_.showInfoCaption();
}

void THWInfoForm::FormHide() {
    shown_ = false;
    // A Get or Set still awaiting its target must not become a file download.
    host_.giveUpPendingConnection();
    mode_.store(TransferMode::FileDownload);
    host_.hideInfoCaption();
}

void THWInfoForm::SetBtnClick() {
    if (host_.runInProgress()) return;  // the run's image is not touched
    const std::string text = front_.idText();
    if (text.empty()) {
        boxes_.dialogBox("Attention!", "The ID field must be filled!");
        return;
    }
    mode_.store(TransferMode::InfoWrite);
    placeInfoId(image_, static_cast<std::uint8_t>(idNumberFromText(text.c_str()) & 0xFF));
    host_.Button1Click();
}

void THWInfoForm::GetBtnClick() {
    if (host_.runInProgress()) return;
    mode_.store(TransferMode::InfoRead);
    host_.Button1Click();
}

void THWInfoForm::FormKeyDown(std::uint16_t key) { host_.Button1KeyDown(key); }

void THWInfoForm::bringUp() {
    if (shown_) {
        front_.raise();
    } else {
        front_.show();
    }
}

}  // namespace teldo
