#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// An audio file and its length. Its contents come later; here each type is named and
// described, so that handles to it can be held, stored and read.
class AudioData {};

template <>
struct MetaTypeName<AudioData> {
    static constexpr auto kName = MetaName("AudioData");
};
template <>
struct MetaTypeSetUp<AudioData> {
    static void Describe(MetaTypeBuilder<AudioData>& b);
};
