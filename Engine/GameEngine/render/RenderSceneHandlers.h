#pragma once

// What a scene's settings do in render: their change bits reach the scene's render objects, a change value
// reaches its lights, and the scene asks render which features are on. Filled into the scene's slots
// (SceneSubsystemHandlers) by the program at start-up, emptied at shutdown.
struct RenderSceneHandlers {
    static void Install();
    static void Remove();
};
