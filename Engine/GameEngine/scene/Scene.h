#pragma once

#include <cstdint>

// The open scenes.
//
// Not built yet: no scene is ever open; the scene step, closing all scenes and the changes handed to every
// open scene do nothing.
class Scene {
public:
    static void UpdateScenes() {}
    static void RemoveAllScenes() {}
    // Render change bits for every open scene.
    static void SetRenderFlagsOnAll(uint32_t) {}
    // A change value handed to every light of every open scene.
    static void MarkLightsChangedOnAll(int32_t) {}
    // The scene drawn beneath the others, where agents are looked up by name; null while none is open.
    static Scene* GetBottomScene() { return nullptr; }
};
