#pragma once

// What a scene's settings, opens and closes do in sound: the scene's event banks are held under its name and
// let go when it closes; the audio buses' agent is read before a requested open closes every scene. Filled
// into the scene's slots (SceneSubsystemHandlers) by the program at start-up, emptied at shutdown.
struct SoundSceneHandlers {
    static void Install();
    static void Remove();
};
