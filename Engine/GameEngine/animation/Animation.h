#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The animation resource: a length and the animated values it plays. Its contents and loading come with the playback code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class Animation {};

template <>
struct MetaTypeName<Animation> {
    static constexpr auto kName = MetaName("Animation");
};
template <>
struct MetaTypeSetUp<Animation> {
    static void Describe(MetaTypeBuilder<Animation>& b);
};
