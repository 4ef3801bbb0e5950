#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A compiled effect program. Its contents come later; here each type is named and
// described, so that handles to it can be held, stored and read.
class RxEffectBinary {};

template <>
struct MetaTypeName<RxEffectBinary> {
    static constexpr auto kName = MetaName("RxEffectBinary");
};
template <>
struct MetaTypeSetUp<RxEffectBinary> {
    static void Describe(MetaTypeBuilder<RxEffectBinary>& b);
};
