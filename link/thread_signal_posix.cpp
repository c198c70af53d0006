#include "link/thread_signal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace teldo {

struct ThreadSignal::State {
    std::mutex mutex;
    std::condition_variable changed;
};

ThreadSignal::ThreadSignal() : state_(std::make_unique<State>()) {}
ThreadSignal::~ThreadSignal() = default;

bool ThreadSignal::waitFor(int ms, bool (*done)(const void*), const void* context) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(context); });
}

void ThreadSignal::notifyAll() {
    // Taken once, so a waiter between its test and its wait cannot miss the notice.
    { std::lock_guard<std::mutex> lock(state_->mutex); }
    state_->changed.notify_all();
}

}  // namespace teldo
