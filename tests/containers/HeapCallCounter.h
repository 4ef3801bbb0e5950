#pragma once

#include <atomic>
#include <cstdint>

// Calls of the global operator new made by the test program (replaced in HeapCallCounter.cpp), so that
// tests see whether a container took memory from the C++ heap instead of the engine's pools. Always 0 under
// clang's ThreadSanitizer, which keeps the operators its own.
struct HeapCallCounter {
    static std::atomic<int64_t> sCalls;
    static int64_t Calls() { return sCalls.load(std::memory_order_relaxed); }
};
