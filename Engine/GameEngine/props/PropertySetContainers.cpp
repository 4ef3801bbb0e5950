// The described containers of property sets.

#include "GameEngine/props/PropertySetContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_PROPERTY_SET_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
