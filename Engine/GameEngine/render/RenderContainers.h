#pragma once

// The described containers of handles to meshes and textures, instantiated once in RenderContainers.cpp;
// files that include this header call their getters without building them again.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"

#define ENGINE_DESCRIBED_RENDER_CONTAINERS(X)                                                                      \
    X(DCArray<Handle<D3DMesh>>)                                                                                    \
    X(DCArray<Handle<RxTexture>>)                                                                                  \
    X(List<Handle<D3DMesh>>)                                                                                       \
    X(List<Handle<RxTexture>>)

#define ENGINE_EXTERN_RENDER_CONTAINER_GETTER(...) extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_RENDER_CONTAINERS(ENGINE_EXTERN_RENDER_CONTAINER_GETTER)
#undef ENGINE_EXTERN_RENDER_CONTAINER_GETTER
