// The engine's described lists and sets.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_LISTS_AND_SETS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
