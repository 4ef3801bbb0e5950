#pragma once

// The mixers of the value types: AnimationMixer<T> for each type of the list, instantiated once
// (AnimationMixerTypes.cpp), and operation 7 on their descriptions, installed by RegisterMixerOperations.
// The skeleton pose joins with its own mixer; script enums and resource handles get theirs with their
// descriptions.

#include "GameEngine/animation/AnimationMixer.h"

// In the order start-up installs operation 7.
#define ENGINE_MIXED_VALUE_TYPES(X)                                                                                \
    X(Vector3)                                                                                                     \
    X(Quaternion)                                                                                                  \
    X(Transform)                                                                                                   \
    X(float)                                                                                                       \
    X(int)                                                                                                         \
    X(bool)                                                                                                        \
    X(String)                                                                                                      \
    X(Symbol)                                                                                                      \
    X(Color)                                                                                                       \
    X(AnimOrChore)                                                                                                 \
    X(PhonemeKey)                                                                                                  \
    X(Polar)                                                                                                       \
    X(SoundEventName<0>)                                                                                           \
    X(SoundEventName<2>)                                                                                           \
    X(SoundEventName<1>)                                                                                           \
    X(RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>)                                                 \
    X(RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>)

#define ENGINE_EXTERN_MIXER(...)                                                                                   \
    extern template class AnimationMixer<__VA_ARGS__>;                                                             \
    extern template MetaClassDescription* TypeDescriptionOf<AnimationMixer<__VA_ARGS__>>();
ENGINE_MIXED_VALUE_TYPES(ENGINE_EXTERN_MIXER)
// Script enums mix as text; their description installs the operation itself (ScriptEnum.cpp).
ENGINE_EXTERN_MIXER(ScriptEnum)
#undef ENGINE_EXTERN_MIXER

// Installs operation 7 on each value type of the list, in its order (a type that has one keeps it), and
// publishes the mixers' descriptions. Start-up registration calls it once, before
// RegisterComputedValueOperations.
void RegisterMixerOperations();
