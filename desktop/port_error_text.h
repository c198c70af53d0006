// teldowin's words for a port failure: the error box's caption names the comm driver's
// failing call, its body is the system's text for the error. Free of Qt, so the
// desktop program's run without windows (teldowin-headless) says the same.
#pragma once
#include "link/port_failure.h"

namespace teldo {

// "DO908 Vurivazevi error. Open serial port (CreateFile)" and the like.
const char* portErrorCaption(const PortFailure& failure);
// "COM3 = /dev/ttyUSB0: Device or resource busy (held by minicom, pid 1234)", advice on a
// line of its own.
void portErrorBody(const PortFailure& failure, char* out, int size);

}  // namespace teldo
