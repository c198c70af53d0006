// The machine the platform operations of dos/platform.h act on: the current VirtualPc
// (a test's), or else the host's own, switched on at first use with COM1 and COM2 on the
// devices of TELDO_COM1 / TELDO_COM2 (default /dev/ttyS0, /dev/ttyS1; \\.\COM1 and
// \\.\COM2 on Windows, where the same file builds the machine).
#pragma once

#include "dos/pc/machine.h"

namespace teldo::pc {

VirtualPc& machine();

}  // namespace teldo::pc
