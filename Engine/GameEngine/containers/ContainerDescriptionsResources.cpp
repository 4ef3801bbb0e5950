// The described containers of resource handles, footstep banks and counted pointers.

#include "GameEngine/containers/ContainerDescriptionsResources.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_RESOURCE_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
