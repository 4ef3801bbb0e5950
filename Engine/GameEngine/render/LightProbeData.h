#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The light probes of a scene. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class LightProbeData {};

template <>
struct MetaTypeName<LightProbeData> {
    static constexpr auto kName = MetaName("LightProbeData");
};
template <>
struct MetaTypeSetUp<LightProbeData> {
    static void Describe(MetaTypeBuilder<LightProbeData>& b);
};
