#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A reverb parameter block. Its contents and loading come with the sound code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class SoundReverbDefinition {};

template <>
struct MetaTypeName<SoundReverbDefinition> {
    static constexpr auto kName = MetaName("SoundReverbDefinition");
};
template <>
struct MetaTypeSetUp<SoundReverbDefinition> {
    static void Describe(MetaTypeBuilder<SoundReverbDefinition>& b);
};
