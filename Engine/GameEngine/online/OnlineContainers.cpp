// The described containers of the online records.

#include "GameEngine/online/OnlineContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_ONLINE_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
