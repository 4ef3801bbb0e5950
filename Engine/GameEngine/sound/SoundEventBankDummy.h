#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A sound event bank, named as a resource so that its file can be referred to. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class SoundEventBankDummy {};

template <>
struct MetaTypeName<SoundEventBankDummy> {
    static constexpr auto kName = MetaName("SoundEventBankDummy");
};
template <>
struct MetaTypeSetUp<SoundEventBankDummy> {
    static void Describe(MetaTypeBuilder<SoundEventBankDummy>& b);
};
