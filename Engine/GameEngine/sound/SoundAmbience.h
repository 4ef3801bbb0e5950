#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// Ambient sound. Its behaviour comes with the sound code; here the ambience definition resource is named
// and described, so that handles to it can be held, stored and read.
struct SoundAmbience {
    // One authored ambience.
    struct AmbienceDefinition {};
};

template <>
struct MetaTypeName<SoundAmbience::AmbienceDefinition> {
    static constexpr auto kName = MetaName("SoundAmbience::AmbienceDefinition");
};
template <>
struct MetaTypeSetUp<SoundAmbience::AmbienceDefinition> {
    static void Describe(MetaTypeBuilder<SoundAmbience::AmbienceDefinition>& b);
};
