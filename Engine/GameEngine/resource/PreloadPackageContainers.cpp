// The described containers of preload records.

#include "GameEngine/resource/PreloadPackageContainers.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_PRELOAD_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
