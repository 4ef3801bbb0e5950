#pragma once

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
};

inline SoundSystem* GetSoundSystem() { return nullptr; }
