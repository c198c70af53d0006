/*
 * Gives ThreadSignal its Windows form: waitFor tests the condition under a slim lock and sleeps on
 * a condition variable until it holds or the time is up, and notifyAll wakes the sleepers.
 */
#include <windows.h>

#include "link/thread_signal.h"

#include "link/monotonic_clock.h"

namespace teldo {

struct ThreadSignal::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

ThreadSignal::ThreadSignal() : state_(std::make_unique<State>()) {}
ThreadSignal::~ThreadSignal() = default;

bool ThreadSignal::waitFor(int ms, bool (*done)(const void*), const void* context) {
    // The deadline is fixed once, so early wakes do not lengthen the wait; zero or negative ms
    // still tests done once.
    const Nanos end = monotonicNanos() + Nanos{ms > 0 ? ms : 0} * kNanosPerMs;
    AcquireSRWLockExclusive(&state_->lock);
    bool met = done(context);
    for (Nanos left = end - monotonicNanos(); !met && left > 0; left = end - monotonicNanos()) {
        // The lock is given up while asleep and held again on return. Rounding up turns 0.4 ms
        // left into 1 ms, since a 0 ms sleep would make the loop spin.
        SleepConditionVariableSRW(&state_->changed, &state_->lock,
                                  static_cast<DWORD>((left + kNanosPerMs - 1) / kNanosPerMs), 0);
        met = done(context);
    }
    ReleaseSRWLockExclusive(&state_->lock);
    return met;
}

void ThreadSignal::notifyAll() {
    // Taken once, so a waiter between its test and its wait cannot miss the notice.
    AcquireSRWLockExclusive(&state_->lock);
    ReleaseSRWLockExclusive(&state_->lock);
    WakeAllConditionVariable(&state_->changed);
}

}  // namespace teldo
