/*
 * Hands out blocks from one fixed arena by moving a used count forward; blocks are not freed
 * singly, the arena goes as a whole.
 */
#include "GameEngine/animation/AnimationLoadContext.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>

void* AnimationLoadContext::Allocate(uint32_t n) {
    // Rounding in 64 bits cannot wrap: 5 becomes 8, and 0xFFFFFFFF becomes 0x100000000, which
    // fails the size test.
    const uint64_t rounded = (uint64_t(n) + 3) & ~uint64_t(3);
    if (!mpArena || uint64_t(mArenaUsed) + rounded > mArenaSize) return nullptr;
    void* block = mpArena + mArenaUsed;
    mArenaUsed += uint32_t(rounded);
    return block;
}

void AnimationLoadContext::AlignTo32() {
    const uint64_t aligned = (uint64_t(mArenaUsed) + 31) & ~uint64_t(31);
    mArenaUsed = aligned > UINT32_MAX ? UINT32_MAX : uint32_t(aligned);
}

uint8_t* AnimationLoadContext::AllocateArena(uint32_t size) {
    uint8_t* arena = static_cast<uint8_t*>(EngineHeap::AllocCategory(eErrorAlloc, size ? size : 1, 32));
    if (arena) std::memset(arena, 0, size);
    return arena;
}

void AnimationLoadContext::FreeArena(uint8_t* arena) { EngineHeap::Free(arena); }
