#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/ResourceAddress.h"

// The open scenes.
//
// Not built yet: no scene is ever open; the scene step, closing all scenes and the changes handed to every
// open scene do nothing. The request to add a scene exists.
class Scene {
public:
    // A scene to be added at the next frame: its resource and the name it is added under.
    struct AddSceneInfo {
        ResourceAddress mSceneAddress;
        String mName;
    };

    static void UpdateScenes() {}
    static void RemoveAllScenes() {}
    // Render change bits for every open scene.
    static void SetRenderFlagsOnAll(uint32_t) {}
    // A change value handed to every light of every open scene.
    static void MarkLightsChangedOnAll(int32_t) {}
    // The scene drawn beneath the others, where agents are looked up by name; null while none is open.
    static Scene* GetBottomScene() { return nullptr; }
};

template <>
struct MetaTypeName<Scene> {
    static constexpr auto kName = MetaName("Scene");
};
template <>
struct MetaTypeSetUp<Scene> {
    static void Describe(MetaTypeBuilder<Scene>& b);
};

template <>
struct MetaTypeName<Scene::AddSceneInfo> {
    static constexpr auto kName = MetaName("Scene::AddSceneInfo");
};
template <>
struct MetaTypeSetUp<Scene::AddSceneInfo> {
    static void Describe(MetaTypeBuilder<Scene::AddSceneInfo>& b);
};
