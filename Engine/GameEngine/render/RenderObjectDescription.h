#pragma once

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RenderObjectInterface.h"

// The description of the render-object base: its shared members, and a lifetime that makes nothing (render
// objects come and go with their agents) but deletes, destroys and resolves an object to its concrete type.
template <>
struct MetaTypeName<RenderObjectInterface> {
    static constexpr auto kName = MetaName("RenderObjectInterface");
};
template <>
struct MetaTypeSetUp<RenderObjectInterface> {
    static void Describe(MetaTypeBuilder<RenderObjectInterface>& b);
};

// The base's set-up, for the render objects described as the base is (the same lifetime and members).
void DescribeAsRenderObject(MetaDescriptionBuilder& b);
