#pragma once

// Walk animators.
//
// Not built yet: there are none to update.
class WalkAnimator {
public:
    static void UpdateAll(float) {}
};
