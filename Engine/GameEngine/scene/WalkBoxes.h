#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A scene's walkable floor. Its contents and loading come with the walk-box code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class WalkBoxes {};

template <>
struct MetaTypeName<WalkBoxes> {
    static constexpr auto kName = MetaName("WalkBoxes");
};
template <>
struct MetaTypeSetUp<WalkBoxes> {
    static void Describe(MetaTypeBuilder<WalkBoxes>& b);
};
