#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class StyleGuide;

// The agent map (file extension "amap"): for each agent name, the actor the agent plays and the names of
// its models and guides. Plain described data: loading, saving, comparing and checksums are the meta
// defaults over the members. The scene layer's actor and agent look-ups read it.
//
// Agent, actor and model names match ignoring case; an agent's entry is the first in key order whose name
// matches. Enumerations walk by position (a cursor from 0), so names that differ only in case are each
// answered once.
class AgentMap {
public:
    struct AgentMapEntry {
        String mzName; // the same text as the entry's key
        String mzActor;
        Set<String> mazModels;
        Set<String> mazGuides;
    };

    bool HasAgents() const { return !maAgents.empty(); }
    const AgentMapEntry* FindEntry(const String& agent) const;
    // Empty when the agent has no entry.
    String AgentToActor(const String& agent) const;
    // The first agent (key order) played by the actor; empty when none.
    String ActorToAgent(const String& actor) const;
    // The agent's model at the cursor, moving the cursor on; empty at the end or without an entry.
    String AgentToModel(const String& agent, int32_t& cursor) const;
    // The next agent from the cursor (an entry position) whose models hold the model; the cursor moves past
    // it. Empty at the end of the map.
    String ModelToAgent(const String& model, int32_t& cursor) const;
    String NextModelOfAgent(const String& agent, int32_t& cursor) const { return AgentToModel(agent, cursor); }
    String NextAgentWithModel(const String& model, int32_t& cursor) const { return ModelToAgent(model, cursor); }
    void GetAgents(Set<String>& agents) const;
    void CollectAgentNames(Set<String>& agents) const { GetAgents(agents); }
    // Makes an entry for an agent that has none.
    void SetActor(const String& actor, const String& agent);
    // "<guide>.style" of the agent's first guide without a dash, and of its first with one.
    Handle<StyleGuide> GetStyleGuide(const String& agent) const;
    Handle<StyleGuide> GetDashedStyleGuide(const String& agent) const;

    // Keyed by agent name, in byte order.
    Map<String, AgentMapEntry> maAgents;
};

// The map named by the preference "Agent Map"; empty without preferences or key. The first call that finds
// the key loads the map at once. Main thread only.
Handle<AgentMap> GetActorAgentMap();
// Shutdown: the next GetActorAgentMap loads the map at once again.
void ResetActorAgentMapLoad();

template <>
struct MetaTypeName<AgentMap> {
    static constexpr auto kName = MetaName("AgentMap");
};
template <>
struct MetaTypeSetUp<AgentMap> {
    static void Describe(MetaTypeBuilder<AgentMap>& b);
};
template <>
struct MetaTypeName<AgentMap::AgentMapEntry> {
    static constexpr auto kName = MetaName("AgentMap::AgentMapEntry");
};
template <>
struct MetaTypeSetUp<AgentMap::AgentMapEntry> {
    static void Describe(MetaTypeBuilder<AgentMap::AgentMapEntry>& b);
};
