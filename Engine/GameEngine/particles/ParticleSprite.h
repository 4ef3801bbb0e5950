#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The sprite sheet that particles are drawn with. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class ParticleSprite {};

template <>
struct MetaTypeName<ParticleSprite> {
    static constexpr auto kName = MetaName("ParticleSprite");
};
template <>
struct MetaTypeSetUp<ParticleSprite> {
    static void Describe(MetaTypeBuilder<ParticleSprite>& b);
};
