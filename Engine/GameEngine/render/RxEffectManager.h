#pragma once

// The effect manager over effect binary files and its preload step.
//
// Not built yet: there are no effects, so the manager made for the device manages none.
class RxEffectManagerFXBImpl {
public:
    static bool Create() { return true; }
    static void Destroy() {}
};

// The effect manager's start (false: the engine cannot draw) and its teardown.
inline bool InitEffectManager() { return RxEffectManagerFXBImpl::Create(); }
inline void ShutdownEffects() { RxEffectManagerFXBImpl::Destroy(); }

class RxEffectPreloadManager {
public:
    static void Update() {}
};
