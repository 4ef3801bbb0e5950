#include "GameEngine/core/StringHeap.h"

#include "GameEngine/core/EngineHeap.h"

// Placeholder until the region heap arrives: every buffer comes from the engine heap.
void* StringHeap::Alloc(uint32_t bytes) { return EngineHeap::AllocCategory(kStringFallbackCategory, bytes, 4); }
void StringHeap::Free(void* buffer, uint32_t) { EngineHeap::Free(buffer); }
std::recursive_mutex& StringHeap::Lock() {
    static std::recursive_mutex lock;
    return lock;
}
void StringHeap::Destroy() {}
