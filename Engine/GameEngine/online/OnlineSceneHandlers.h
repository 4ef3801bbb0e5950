#pragma once

// What a scene's open does in online: the session's event log records every requested scene that opens.
// Filled into the scene's slot (SceneSubsystemHandlers) by the program at start-up, emptied at shutdown.
struct OnlineSceneHandlers {
    static void Install();
    static void Remove();
};
