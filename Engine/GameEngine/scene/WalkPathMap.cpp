// The described map of walk paths by name.

#include "GameEngine/scene/WalkPathMap.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<Symbol, WalkPath>);
