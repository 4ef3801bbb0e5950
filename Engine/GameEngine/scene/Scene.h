#pragma once

// The open scenes.
//
// Not built yet: no scene is ever open; the scene step and closing all scenes do nothing.
class Scene {
public:
    static void UpdateScenes() {}
    static void RemoveAllScenes() {}
    // The scene drawn beneath the others, where agents are looked up by name; null while none is open.
    static Scene* GetBottomScene() { return nullptr; }
};
