#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The data of one authored sound event. Its contents and loading come with the sound code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class SoundEventData {};

template <>
struct MetaTypeName<SoundEventData> {
    static constexpr auto kName = MetaName("SoundEventData");
};
template <>
struct MetaTypeSetUp<SoundEventData> {
    static void Describe(MetaTypeBuilder<SoundEventData>& b);
};
