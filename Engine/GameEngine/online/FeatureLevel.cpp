/*
 * Keeps one process-wide number in a relaxed atomic, which orders no other memory.
 */
#include "GameEngine/online/FeatureLevel.h"

#include <atomic>

namespace {

std::atomic<int32_t> gFeatureLevel{0};

} // namespace

void SetFeatureLevel() { gFeatureLevel.store(4, std::memory_order_relaxed); }

int32_t GetFeatureLevel() { return gFeatureLevel.load(std::memory_order_relaxed); }
