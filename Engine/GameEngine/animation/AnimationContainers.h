#pragma once

// The described containers of animation records and of counted pointers to animated values and
// controllers, instantiated once in AnimationContainers.cpp; files that include this header call their
// getters without building them again.

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/resource/Handle.h"

#define ENGINE_DESCRIBED_ANIMATION_CONTAINERS(X)                                                                   \
    X(DCArray<Handle<AnimOrChore>>)                                                                                \
    X(List<Handle<AnimOrChore>>)                                                                                   \
    X(Map<String, PhonemeTable::PhonemeEntry>)                                                                     \
    X(Map<Symbol, PhonemeTable::PhonemeEntry>)                                                                     \
    X(DCArray<Ptr<AnimationValueInterfaceBase>>)                                                                   \
    X(Set<Ptr<PlaybackController>>)

#define ENGINE_EXTERN_ANIMATION_CONTAINER_GETTER(...) \
    extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_ANIMATION_CONTAINERS(ENGINE_EXTERN_ANIMATION_CONTAINER_GETTER)
#undef ENGINE_EXTERN_ANIMATION_CONTAINER_GETTER
