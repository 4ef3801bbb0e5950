// The engine's described maps with integer and Symbol keys.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_OTHER_MAPS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
