#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The agent map: each agent's actor, models and guides. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class AgentMap {};

template <>
struct MetaTypeName<AgentMap> {
    static constexpr auto kName = MetaName("AgentMap");
};
template <>
struct MetaTypeSetUp<AgentMap> {
    static void Describe(MetaTypeBuilder<AgentMap>& b);
};
