#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A sound file resource. Its contents and loading come with the sound code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class SoundData {};

template <>
struct MetaTypeName<SoundData> {
    static constexpr auto kName = MetaName("SoundData");
};
template <>
struct MetaTypeSetUp<SoundData> {
    static void Describe(MetaTypeBuilder<SoundData>& b);
};
