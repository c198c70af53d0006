// TSerialForm, the hidden "Serial Data Stream" window as decisions: its 1000 ms timer
// sends the handshake request while the link awaits the target; closing it only hides it.
#pragma once
#include "desktop/front.h"
#include "link/serial.h"

namespace teldo {

constexpr int kSerialTimerIntervalMs = 1000;

class TSerialForm {
public:
    // Starts Timer1 and runs FormCreate.
    TSerialForm(SerialWindowFront& front, Timer& timer, SerialLink& link);
    ~TSerialForm() { timer_.stop(); }
    TSerialForm(const TSerialForm&) = delete;
    TSerialForm& operator=(const TSerialForm&) = delete;

    void FormCreate() { front_.clearEchoMemo(); }
    // Hides the window and refuses the close: the object and its timer stay.
    bool FormCloseQuery();
    void Timer1Timer() { link_.handshakeTick(); }

private:
    SerialWindowFront& front_;
    Timer& timer_;
    SerialLink& link_;
};

}  // namespace teldo
