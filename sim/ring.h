// A fixed-size queue for the line's bytes: no allocation once constructed.
#pragma once
#include <array>
#include <cstdint>

#include "link/monotonic_clock.h"

namespace teldo::sim {

template <typename T, int N>
class Ring {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the counters wrap: a power of two");
public:
    static constexpr int kCapacity = N;
    bool empty() const { return head_ == tail_; }
    bool full() const { return tail_ - head_ == N; }
    int size() const { return static_cast<int>(tail_ - head_); }
    const T& front() const { return items_[head_ % N]; }
    const T& at(int i) const { return items_[(head_ + static_cast<unsigned>(i)) % N]; }
    void pop(int count = 1) { head_ += static_cast<unsigned>(count); }
    bool push(const T& item) {
        if (full()) return false;
        items_[tail_ % N] = item;
        ++tail_;
        return true;
    }
    void clear() { head_ = tail_ = 0; }
private:
    std::array<T, N> items_{};
    unsigned head_ = 0;
    unsigned tail_ = 0;
};

// Times on whatever clock the caller runs (monotonic, or virtual in tests).
using teldo::kNanosPerMs;
using teldo::kNever;
using teldo::Nanos;

struct TimedByte {
    std::uint8_t value;
    Nanos time;  // arrival of an incoming byte, due time of an outgoing one
};

// Reply bytes on their way out; a full queue drops, as an overrun line would.
using ReplyBytes = Ring<TimedByte, 4096>;

}  // namespace teldo::sim
