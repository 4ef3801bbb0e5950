#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The font resource. Its contents and loading come with the text rendering; here it is a named, described type, so that
// handles to it can be held, stored and read.
class Font {};

template <>
struct MetaTypeName<Font> {
    static constexpr auto kName = MetaName("Font");
};
template <>
struct MetaTypeSetUp<Font> {
    static void Describe(MetaTypeBuilder<Font>& b);
};
