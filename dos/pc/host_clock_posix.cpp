#include "dos/pc/machine.h"

#include <sys/prctl.h>
#include <time.h>

#include "link/monotonic_clock.h"

namespace teldo::pc {

HostClock::HostClock() : origin_(monotonicNanos()) {
    // Wake-ups a byte time apart: the default 50 us of timer slack would be most of one.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

Nanos HostClock::now() { return monotonicNanos() - origin_; }

void HostClock::sleepUntil(Nanos deadline, pollfd* fds, int count) {
    const Nanos left = deadline - now();
    if (left <= 0) return;
    timespec ts{};
    const bool forever = deadline == kNever;
    if (!forever) {
        ts.tv_sec = static_cast<time_t>(left / 1000000000);
        ts.tv_nsec = static_cast<long>(left % 1000000000);
    }
    // EINTR (a signal) just ends the wait early; the caller looks at the time again.
    (void)ppoll(fds, static_cast<nfds_t>(count), forever ? nullptr : &ts, nullptr);
}

}  // namespace teldo::pc
