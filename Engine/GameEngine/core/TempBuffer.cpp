#include "GameEngine/core/TempBuffer.h"

#include "GameEngine/core/EngineHeap.h"

// Placeholder until scratch stacks arrive: every buffer comes from the engine heap.
void* TempBuffer::Allocate(uint32_t size, uint32_t alignment) {
    if (mpData || size == 0) return nullptr;
    mpData = EngineHeap::AllocCategory(0, size, alignment);
    mSize = mpData ? size : 0;
    mMark = -1;
    return mpData;
}

void TempBuffer::Release() {
    if (!mpData) return;
    EngineHeap::Free(mpData);
    mpData = nullptr;
    mSize = 0;
    mMark = -1;
}
