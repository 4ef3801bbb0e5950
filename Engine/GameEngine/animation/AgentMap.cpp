#include "GameEngine/animation/AgentMap.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<AgentMap::AgentMapEntry>::Describe(MetaTypeBuilder<AgentMap::AgentMapEntry>& b) {
    using Entry = AgentMap::AgentMapEntry;
    b.Member("mzName", &Entry::mzName);
    b.Member("mzActor", &Entry::mzActor);
    b.Member("mazModels", &Entry::mazModels);
    b.Member("mazGuides", &Entry::mazGuides);
}

void MetaTypeSetUp<AgentMap>::Describe(MetaTypeBuilder<AgentMap>& b) {
    b.Extension("amap");
    b.Member("maAgents", &AgentMap::maAgents);
}
