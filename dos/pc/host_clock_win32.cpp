#include "dos/pc/machine.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <timeapi.h>

#include "link/monotonic_clock.h"

namespace teldo::pc {

HostClock::HostClock() : origin_(monotonicNanos()) {
    // Waits in whole milliseconds, not in the default 15.6 ms scheduler steps.
    timeBeginPeriod(1);
}

Nanos HostClock::now() { return monotonicNanos() - origin_; }

void HostClock::sleepUntil(Nanos deadline, pollfd* fds, int count) {
    const Nanos left = deadline - now();
    if (left <= 0) return;
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    for (int i = 0; i < count && n < MAXIMUM_WAIT_OBJECTS; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd != -1 && fds[i].events != 0)
            handles[n++] = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fds[i].fd));
    }
    // Whole milliseconds, rounded up: waking early only makes the caller wait again.
    const DWORD ms = deadline == kNever ? INFINITE
                                        : static_cast<DWORD>((left + kNanosPerMs - 1) / kNanosPerMs);
    const DWORD woke = n == 0 ? (Sleep(ms), WAIT_TIMEOUT) : WaitForMultipleObjects(n, handles, FALSE, ms);
    if (woke < WAIT_OBJECT_0 + n) {
        // A signalled handle stands for what its owner asked for; the owner checks.
        const HANDLE ready = handles[woke - WAIT_OBJECT_0];
        for (int i = 0; i < count; ++i) {
            if (reinterpret_cast<HANDLE>(static_cast<intptr_t>(fds[i].fd)) == ready)
                fds[i].revents = fds[i].events;
        }
    }
}

}  // namespace teldo::pc
