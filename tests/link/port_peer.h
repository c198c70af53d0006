// The far end of the wire for the port-layer tests on this platform: a pseudo-terminal's
// master on Linux, COM2 bridged to the link's COM1 on Windows (under Wine).
#pragma once
#ifdef _WIN32
#include "tests/wine/windows/com_peer.h"
namespace teldo::test {
using Peer = ComPeer;
}
#else
#include "tests/common/pty_peer.h"
namespace teldo::test {
using Peer = PtyPeer;
}
#endif
