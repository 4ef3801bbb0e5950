#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A voice line's coded audio. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class VoiceData {};

template <>
struct MetaTypeName<VoiceData> {
    static constexpr auto kName = MetaName("VoiceData");
};
template <>
struct MetaTypeSetUp<VoiceData> {
    static void Describe(MetaTypeBuilder<VoiceData>& b);
};
