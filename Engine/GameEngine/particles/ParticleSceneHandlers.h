#pragma once

// What a scene's close does in particles: once the scene's agents are gone, its particles go too. Filled into
// the scene's slot (SceneSubsystemHandlers) by the program at start-up, emptied at shutdown.
struct ParticleSceneHandlers {
    static void Install();
    static void Remove();
};
