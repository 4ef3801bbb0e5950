#include "GameEngine/render/RxAllocator.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"

const RxHeapAllocator RxHeapAllocator::sInstance;
const RxFastTempAllocator RxFastTempAllocator::sInstance;

void* RxHeapAllocator::Alloc(uint32_t size) const { return EngineHeap::Alloc(size, 4); }

void RxHeapAllocator::Free(void* block) const { EngineHeap::Free(block); }

void* RxFastTempAllocator::Alloc(uint32_t size) const { return ScratchStack::Alloc(size, 4); }

// The scratch stack gives its blocks back when the scope that marked it ends, not one by one.
void RxFastTempAllocator::Free(void*) const {}
