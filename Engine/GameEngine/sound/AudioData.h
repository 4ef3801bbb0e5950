#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// An audio file and its length, stored as the two members in this order.
struct AudioData {
    String mFilename;
    float mLength = 0.0f;
};

template <>
struct MetaTypeName<AudioData> {
    static constexpr auto kName = MetaName("AudioData");
};
template <>
struct MetaTypeSetUp<AudioData> {
    static void Describe(MetaTypeBuilder<AudioData>& b);
};
