/*
 * Zeroes the three shared counters separately, so concurrent readers may see a mix.
 */
#include "GameEngine/resource/EngineCounters.h"

void EngineCounters::Reset() {
    sFrameCounter.store(0, std::memory_order_relaxed);
    sCacheGeneration.store(0, std::memory_order_relaxed);
    sPreloadBatch.store(0, std::memory_order_relaxed);
}
