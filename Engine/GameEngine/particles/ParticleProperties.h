#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The properties that describe how a particle system emits and moves its particles. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class ParticleProperties {};

template <>
struct MetaTypeName<ParticleProperties> {
    static constexpr auto kName = MetaName("ParticleProperties");
};
template <>
struct MetaTypeSetUp<ParticleProperties> {
    static void Describe(MetaTypeBuilder<ParticleProperties>& b);
};
