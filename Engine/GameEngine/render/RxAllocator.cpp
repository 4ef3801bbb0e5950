#include "GameEngine/render/RxAllocator.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"

const RxHeapAllocator RxHeapAllocator::sInstance;
const RxFastTempAllocator RxFastTempAllocator::sInstance;

// Large blocks are whole vertex sets that blends stream through every frame: on a cache line, no vector
// load or store of theirs straddles two lines.
void* RxHeapAllocator::Alloc(uint32_t size) const { return EngineHeap::Alloc(size, size >= 1024 ? 64 : 4); }

void RxHeapAllocator::Free(void* block) const { EngineHeap::Free(block); }

void* RxFastTempAllocator::Alloc(uint32_t size) const { return ScratchStack::Alloc(size, 4); }

// The scratch stack gives its blocks back when the scope that marked it ends, not one by one.
void RxFastTempAllocator::Free(void*) const {}
