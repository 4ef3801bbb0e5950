// The described containers of handles to sound records.

#include "GameEngine/sound/SoundContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_SOUND_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
