#pragma once

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

class StyleGuide;

// The map from the actor names that dialogs speak with to the agents of the running scene (".aam"): one key per
// actor, the Symbol of its name (so case does not matter), whose value is the agent's name; and the names of
// the action actors. The map in use is named by the preference "Actor to Agent Map".
//
// Main thread only.
class ActorAgentMapper {
public:
    // Bit of the map's flag word set at construction.
    static constexpr uint32_t kMapFlag = 0x40;

    ActorAgentMapper() { mActorAgentMap.AddFlags(kMapFlag); }
    ActorAgentMapper(const ActorAgentMapper&) = default;
    ActorAgentMapper& operator=(const ActorAgentMapper&) = default;

    // The map the preferences name; empty without the preference.
    static Handle<ActorAgentMapper> GetMapHandle();
    // The agent of the actor in the map in use; empty when there is none (or no map).
    static String ActorToAgent(const String& actor);
    static bool IsActor(const String& actor);
    static bool IsActionActor(const String& name);

    // Among the map's own keys only; the value may come from a parent set. Empty when the actor is not a key.
    String FindAgent(const String& actor);
    bool HasActor(const String& actor);
    bool ContainsActionActor(const String& name) const;

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

// The style guide of an actor's agent in the scene layer's older actor map: the agent's first guide with a
// dash when `dashed`, else its first without one. `out` is empty for an empty actor name, an actor without an
// agent there, or an agent without such a guide.
void GetActorStyleGuideHandle(const String& actor, Handle<StyleGuide>& out, bool dashed);

template <>
struct MetaTypeName<ActorAgentMapper> {
    static constexpr auto kName = MetaName("ActorAgentMapper");
};
template <>
struct MetaTypeSetUp<ActorAgentMapper> {
    static void Describe(MetaTypeBuilder<ActorAgentMapper>& b);
};
