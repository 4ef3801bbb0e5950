#pragma once

#include <cstdint>

// Animation managers.
//
// Not built yet: there are none to update.
class AnimationManager {
public:
    static void UpdateAll(uint32_t) {}
};
