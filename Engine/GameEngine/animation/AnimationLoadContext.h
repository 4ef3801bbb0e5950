#pragma once

#include <cstdint>

class MetaStream;

// What an animation hands each of its values while it loads them: the meta stream being read and the
// animation's byte arena, from which packed tracks take the memory for their key data. The arena belongs to
// the animation and outlives its values.
struct AnimationLoadContext {
    MetaStream* mpStream = nullptr;
    uint8_t* mpArena = nullptr;
    uint32_t mArenaSize = 0;
    uint32_t mArenaUsed = 0;
};
