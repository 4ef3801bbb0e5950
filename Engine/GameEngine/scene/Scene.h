#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The open scenes.
//
// Not built yet: no scene is ever open; the scene step and closing all scenes do nothing.
class Scene {
public:
    static void UpdateScenes() {}
    static void RemoveAllScenes() {}
};

template <>
struct MetaTypeName<Scene> {
    static constexpr auto kName = MetaName("Scene");
};
template <>
struct MetaTypeSetUp<Scene> {
    static void Describe(MetaTypeBuilder<Scene>& b);
};
