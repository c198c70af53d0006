// A broken invariant in a fuzz target: say which, then abort so libFuzzer keeps the input.
#pragma once
#include <cstdio>
#include <cstdlib>

namespace teldo::fuzz {

inline void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace teldo::fuzz
