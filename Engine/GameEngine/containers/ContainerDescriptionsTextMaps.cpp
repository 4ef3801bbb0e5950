// The engine's described maps with String keys.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_TEXT_KEYED_MAPS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
