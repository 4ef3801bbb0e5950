#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A style guide: the acting palettes of a character. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class StyleGuide {};

template <>
struct MetaTypeName<StyleGuide> {
    static constexpr auto kName = MetaName("StyleGuide");
};
template <>
struct MetaTypeSetUp<StyleGuide> {
    static void Describe(MetaTypeBuilder<StyleGuide>& b);
};
