#pragma once

#include "GameEngine/core/WeakPtr.h"

// The clock a preload request measures its wishes on: a record's mPreloadTime is a time on the timer of the
// request that last preloaded it, honoured only while that timer lives (records point to it weakly). The
// object cache owns one and advances it every frame; scenes embed their own.
class PreloadTimer : public WeakPointerID {
public:
    PreloadTimer() = default;
    ~PreloadTimer() override = default;

    float mTime = 0.0f; // seconds
};
