// The described containers of animation records.

#include "GameEngine/animation/AnimationContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_ANIMATION_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
