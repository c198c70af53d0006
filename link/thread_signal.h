// A wait of one thread for a condition that another thread makes true, and the notice that
// ends it. One file per platform: thread_signal_posix.cpp (the C++ library's condition
// variable) and thread_signal_win32.cpp (the system's slim lock and condition variable,
// which Wine serves without a server round trip, where the C++ library's goes through the
// server on every notice).
#pragma once
#include <memory>

namespace teldo {

class ThreadSignal {
public:
    ThreadSignal();
    ~ThreadSignal();
    ThreadSignal(const ThreadSignal&) = delete;
    ThreadSignal& operator=(const ThreadSignal&) = delete;

    // Returns when done(context) holds or ms have passed (false then). done is tested
    // under the signal's lock, so a notice given after the condition was made true is
    // never missed.
    bool waitFor(int ms, bool (*done)(const void* context), const void* context);
    void notifyAll();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace teldo
