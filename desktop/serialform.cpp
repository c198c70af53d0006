#include "desktop/serialform.h"

namespace teldo {

TSerialForm::TSerialForm(SerialWindowFront& front, Timer& timer, SerialLink& link)
    : front_(front), timer_(timer), link_(link) {
    timer_.start(kSerialTimerIntervalMs);
    FormCreate();
}

bool TSerialForm::FormCloseQuery() {
    front_.hide();
    return false;
}

}  // namespace teldo
