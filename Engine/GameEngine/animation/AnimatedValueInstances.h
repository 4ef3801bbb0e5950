#pragma once

// Instantiates the classes of an animated value type once: included by the one file of each group that does
// so (animation's KeyframedValueTypes*.cpp, SingleValueTypes.cpp and CompressedKeysTypes.cpp, and each
// group's <Group>AnimatedValueTypes.cpp). Heavy: the keyframe tracks' stored form comes with it.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/animation/PackedSingleValues.h"

#define ENGINE_INSTANTIATE_SINGLE_VALUE(...)                                                                       \
    template class SingleValue<__VA_ARGS__>;                                                                       \
    template MetaClassDescription* TypeDescriptionOf<SingleValue<__VA_ARGS__>>();

#define ENGINE_INSTANTIATE_COMPRESSED_KEYS(...)                                                                    \
    template class CompressedKeys<__VA_ARGS__>;                                                                    \
    template MetaClassDescription* TypeDescriptionOf<CompressedKeys<__VA_ARGS__>>();

// All three families of a value type (ENGINE_EXTERN_ANIMATED_VALUE declares them).
#define ENGINE_INSTANTIATE_ANIMATED_VALUE(...)                                                                     \
    ENGINE_INSTANTIATE_KEYFRAMED_VALUE(__VA_ARGS__)                                                                \
    ENGINE_INSTANTIATE_SINGLE_VALUE(__VA_ARGS__)                                                                   \
    ENGINE_INSTANTIATE_COMPRESSED_KEYS(__VA_ARGS__)
