// The described containers of handles to meshes and textures.

#include "GameEngine/render/RenderContainers.h"

#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_RENDER_CONTAINERS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)
