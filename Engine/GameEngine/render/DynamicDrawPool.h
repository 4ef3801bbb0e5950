#pragma once

#include <cstdint>

// The pool of dynamic draw buffers and the pool of temporary render targets.
//
// Not built yet: neither pool holds anything, so there is nothing to release or clear.
class DynamicDrawPool {
public:
    static void ReleaseAll() {}
    // Releases buffers unused for a while until at least `bytes` are freed; answers the bytes released.
    static uint64_t ReleaseIdle(uint64_t) { return 0; }
};

class RenderTargetPool {
public:
    static void Clear() {}
    // The per-frame step of the pool.
    static void Collect() {}
};
