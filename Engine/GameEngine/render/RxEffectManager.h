#pragma once

// The effect manager over effect binary files and its preload step.
//
// Not built yet: no effect manager is made (a run without a device needs none).
class RxEffectManagerFXBImpl {
public:
    // False: no effect manager was made.
    static bool Create() { return false; }
    static void Destroy() {}
};

class RxEffectPreloadManager {
public:
    static void Update() {}
};
