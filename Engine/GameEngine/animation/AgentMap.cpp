#include "GameEngine/animation/AgentMap.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<AgentMap>::Describe(MetaTypeBuilder<AgentMap>& b) { b.Extension("amap"); }
