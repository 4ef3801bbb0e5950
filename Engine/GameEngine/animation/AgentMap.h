#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// The agent map (file extension "amap"): for each agent name, the actor the agent plays and the names of
// its models and guides. Plain described data: loading, saving, comparing and checksums are the meta
// defaults over the members. The scene layer's actor and agent look-ups read it.
class AgentMap {
public:
    struct AgentMapEntry {
        String mzName; // the same text as the entry's key
        String mzActor;
        Set<String> mazModels;
        Set<String> mazGuides;
    };

    // Keyed by agent name, in byte order.
    Map<String, AgentMapEntry> maAgents;
};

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
