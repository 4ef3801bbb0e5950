// The described containers of the localization records.

#include "GameEngine/lang/LangContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_LANG_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
