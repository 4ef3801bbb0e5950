#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/ResourceAddress.h"

// The open scenes.
//
// Not built yet: no scene is ever open; the scene step and closing all scenes do nothing. The request to add
// a scene exists.
class Scene {
public:
    // A scene to be added at the next frame: its resource and the name it is added under.
    struct AddSceneInfo {
        ResourceAddress mSceneAddress;
        String mName;
    };

    static void UpdateScenes() {}
    static void RemoveAllScenes() {}
};

template <>
struct MetaTypeName<Scene> {
    static constexpr auto kName = MetaName("Scene");
};
template <>
struct MetaTypeName<Scene::AddSceneInfo> {
    static constexpr auto kName = MetaName("Scene::AddSceneInfo");
};
template <>
struct MetaTypeSetUp<Scene::AddSceneInfo> {
    static void Describe(MetaTypeBuilder<Scene::AddSceneInfo>& b);
};
