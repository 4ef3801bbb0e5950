#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A reference to a style guide that an agent or an actor uses. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class StyleGuideRef {};

template <>
struct MetaTypeName<StyleGuideRef> {
    static constexpr auto kName = MetaName("StyleGuideRef");
};
template <>
struct MetaTypeSetUp<StyleGuideRef> {
    static void Describe(MetaTypeBuilder<StyleGuideRef>& b);
};
