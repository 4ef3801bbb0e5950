#pragma once

#include "GameEngine/core/Quaternion.h"

// The agent module that moves an agent's node from its animated transforms. So far it carries only the
// rotation its smoothing starts from each frame, which path-blocking values turn towards their focus.
//
// Not built yet: the per-frame step of every Mover (there are none), and its place on an agent's node
// (under the empty name).
class Mover {
public:
    static void UpdateAll(float) {}

    Quaternion mBaseRotation;
};
