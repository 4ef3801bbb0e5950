// The described containers of handles to chores.

#include "GameEngine/chore/ChoreContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_CHORE_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
