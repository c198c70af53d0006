// COM n -> device path: $TELDO_COM<n> when set, else /dev/ttyS<n-1> (\\.\COMn on Windows).
// Used by both programs, so a port means the same device to each.
#pragma once

namespace teldo {

constexpr int kMaxComPort = 16;

// Writes the path into out (size bytes). false when n is outside 1..16 or out is too small.
bool comDevicePath(int n, char* out, int size);

}  // namespace teldo
