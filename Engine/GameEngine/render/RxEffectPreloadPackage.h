#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The list of effect programs a game preloads. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class RxEffectPreloadPackage {};

template <>
struct MetaTypeName<RxEffectPreloadPackage> {
    static constexpr auto kName = MetaName("RxEffectPreloadPackage");
};
template <>
struct MetaTypeSetUp<RxEffectPreloadPackage> {
    static void Describe(MetaTypeBuilder<RxEffectPreloadPackage>& b);
};
