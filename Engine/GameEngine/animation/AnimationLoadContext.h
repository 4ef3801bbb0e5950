#pragma once

#include <cstdint>

class MetaStream;

// What an animation hands each of its values while it loads them: the meta stream being read and the byte
// arena in which compressed tracks keep their key data. The arena belongs to the animation (engine heap,
// 32-byte aligned, sized from the animation's data) and outlives every track that points into it.
//
// Before each value the animation aligns the arena to 32 bytes, so a value's first block starts on a
// 32-byte boundary; a value's further blocks follow on 4-byte boundaries.
struct AnimationLoadContext {
    MetaStream* mpStream = nullptr;
    uint8_t* mpArena = nullptr;
    uint32_t mArenaSize = 0; // bytes of the arena
    uint32_t mArenaUsed = 0; // bytes taken so far

    // base + used, after which used grows by n rounded up to a multiple of 4; 0 bytes answers the current
    // position and takes nothing. Null, with nothing taken, when the rounded block would end past the arena:
    // a size read from a damaged file never writes outside it.
    void* Allocate(uint32_t n);
    // Rounds the bytes used up to the next multiple of 32 (unchanged when already one). The used count may
    // then stand past the arena's end, where every further allocation fails.
    void AlignTo32();

    // An arena for an animation's values: `size` zeroed bytes from the engine heap, 32-byte aligned; null
    // when the heap refuses. Freed with FreeArena.
    static uint8_t* AllocateArena(uint32_t size);
    static void FreeArena(uint8_t* arena);
};
