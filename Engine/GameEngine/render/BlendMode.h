#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A blend mode that materials and effects name as a resource. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class BlendMode {};

template <>
struct MetaTypeName<BlendMode> {
    static constexpr auto kName = MetaName("BlendMode");
};
template <>
struct MetaTypeSetUp<BlendMode> {
    static void Describe(MetaTypeBuilder<BlendMode>& b);
};
