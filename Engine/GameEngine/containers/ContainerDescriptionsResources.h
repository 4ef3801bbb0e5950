#pragma once

// The described containers of resource handles, of footstep banks and of counted pointers to animated
// values and controllers, instantiated once in ContainerDescriptionsResources.cpp; files that include this
// header call their getters without building them again. Kept apart from the containers' own list so that
// only the files that need them see the resource types. Handles to animations and sounds have their
// containers in AnimationContainers.h and SoundContainers.h.

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundFootsteps.h"

#define ENGINE_DESCRIBED_RESOURCE_CONTAINERS(X)                                                                    \
    X(DCArray<Handle<Chore>>)                                                                                      \
    X(DCArray<Handle<D3DMesh>>)                                                                                    \
    X(DCArray<Handle<RxTexture>>)                                                                                  \
    X(List<Handle<Chore>>)                                                                                         \
    X(List<Handle<D3DMesh>>)                                                                                       \
    X(List<Handle<RxTexture>>)                                                                                     \
    X(Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>)                                               \
    X(DCArray<Ptr<AnimationValueInterfaceBase>>)                                                                   \
    X(Set<Ptr<PlaybackController>>)

#define ENGINE_EXTERN_RESOURCE_CONTAINER_GETTER(...) \
    extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_RESOURCE_CONTAINERS(ENGINE_EXTERN_RESOURCE_CONTAINER_GETTER)
#undef ENGINE_EXTERN_RESOURCE_CONTAINER_GETTER
