#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The map from the actor names that dialogs speak with to the agents of the running scene. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class ActorAgentMapper {};

template <>
struct MetaTypeName<ActorAgentMapper> {
    static constexpr auto kName = MetaName("ActorAgentMapper");
};
template <>
struct MetaTypeSetUp<ActorAgentMapper> {
    static void Describe(MetaTypeBuilder<ActorAgentMapper>& b);
};
