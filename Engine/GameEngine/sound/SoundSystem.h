#pragma once

#include "GameEngine/core/Symbol.h"

// The sound system and its audio thread.
//
// Not built yet: no sound system exists (GetSoundSystem answers null), and creating the bus descriptions
// makes none.
class SoundSystem {
public:
    static void CreateBusDescriptions() {}
    static void Destroy() {}

    void UpdateMainThread() {}
    void PostPauseSystem(bool) {}
    void PostMuteSystem(bool) {}
    // The event banks registered for an owner (a scene, by its name): emptied, then filled bank by bank.
    void UnloadEventBanksOfOwner(const Symbol&) {}
    void LoadEventBank(const Symbol& /*owner*/, const Symbol& /*bank*/) {}
};

inline SoundSystem* GetSoundSystem() { return nullptr; }
