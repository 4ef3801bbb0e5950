#pragma once

#include <atomic>
#include <cstdint>

// The engine-wide counters that handle records, the object cache, scenes and the render layer read:
// - the frame counter: +1 every engine frame and +1 more at each scene open; records keep it as their
//   last use;
// - the cache generation: advanced by the object cache, by the rendering step after each rendered frame
//   and at each scene open; a record stamped with the current value is in use by the frame being rendered
//   and is not unloaded;
// - the preload batch: +1 at each scene open and +n by the script's request to advance it.
// Read on every thread (the render thread stamps, loader threads stamp on access): relaxed atomics, whose
// loads cost what plain loads cost.
class EngineCounters {
public:
    static int32_t FrameCounter() { return sFrameCounter.load(std::memory_order_relaxed); }
    static int32_t CacheGeneration() { return sCacheGeneration.load(std::memory_order_relaxed); }
    static int32_t PreloadBatch() { return sPreloadBatch.load(std::memory_order_relaxed); }

    static void AdvanceFrameCounter(int32_t n = 1) { Add(sFrameCounter, n); }
    static void AdvanceCacheGeneration(int32_t n = 1) { Add(sCacheGeneration, n); }
    static void AdvancePreloadBatch(int32_t n = 1) { Add(sPreloadBatch, n); }
    // Opening a scene advances all three by one.
    static void AdvanceForSceneOpen() {
        AdvanceFrameCounter();
        AdvanceCacheGeneration();
        AdvancePreloadBatch();
    }

    // Tests and engine restart.
    static void Reset();

private:
    // Atomic additions wrap; the render layer and the main thread may both advance the generation.
    static void Add(std::atomic<int32_t>& counter, int32_t n) { counter.fetch_add(n, std::memory_order_relaxed); }

    static constinit inline std::atomic<int32_t> sFrameCounter{0};
    static constinit inline std::atomic<int32_t> sCacheGeneration{0};
    static constinit inline std::atomic<int32_t> sPreloadBatch{0};
};
