#pragma once

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RenderObjectInterface.h"

// The description of the render-object base: its shared members, and a lifetime that makes nothing (render
// objects come and go with their agents) but resolves an object to its concrete type.
template <>
struct MetaTypeName<RenderObjectInterface> {
    static constexpr auto kName = MetaName("RenderObjectInterface");
};
template <>
struct MetaTypeSetUp<RenderObjectInterface> {
    static void Describe(MetaTypeBuilder<RenderObjectInterface>& b);
};
