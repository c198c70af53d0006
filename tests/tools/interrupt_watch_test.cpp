// teldo-flash's main thread waits on the interrupt watch between redraws: a run thread
// that ends wakes it, so the program ends with its last run, not at the next redraw.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tools/flash/console_platform.h"

namespace teldo::flash {
namespace {

TEST(InterruptWatch, AWakeEndsTheWaitInProgressOrTheNextOne) {
    // Far beyond any scheduling delay: a wake that did not work would wait all of it.
    constexpr int kLongMs = 60000;
    InterruptWatch watch;
    watch.wake();  // before the wait: kept for it
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.wait(kLongMs), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongMs / 2));

    std::thread ender([&watch] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.wake();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.wait(kLongMs), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongMs / 2));
    ender.join();

    // Taken: the next wait runs its time.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.wait(20), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace
}  // namespace teldo::flash
