#pragma once

// The value types that the engine animates, and the classes each has. The tracks of these types are
// instantiated once (KeyframedValueTypes*.cpp); every file that includes this header uses those.
//
// Each list applies X to every type (X takes the type as variadic arguments: template arguments hold commas).

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

// Keyframe tracks of numbers, vectors, rotations and names.
#define ENGINE_KEYFRAMED_VALUE_TYPES_PLAIN(X)                                                                      \
    X(float)                                                                                                       \
    X(int)                                                                                                         \
    X(bool)                                                                                                        \
    X(Vector3)                                                                                                     \
    X(Quaternion)                                                                                                  \
    X(Transform)                                                                                                   \
    X(Color)                                                                                                       \
    X(Polar)                                                                                                       \
    X(Symbol)

// Keyframe tracks of values that own something (text, resources).
#define ENGINE_KEYFRAMED_VALUE_TYPES_OWNING(X)                                                                     \
    X(String)                                                                                                      \
    X(Handle<PropertySet>)

#define ENGINE_KEYFRAMED_VALUE_TYPES(X)                                                                            \
    ENGINE_KEYFRAMED_VALUE_TYPES_PLAIN(X)                                                                          \
    ENGINE_KEYFRAMED_VALUE_TYPES_OWNING(X)

#define ENGINE_EXTERN_KEYFRAMED_VALUE(...)                                                                         \
    extern template class KeyframedValue<__VA_ARGS__>;                                                             \
    extern template MetaClassDescription* TypeDescriptionOf<KeyframedValue<__VA_ARGS__>>();                        \
    extern template MetaClassDescription* TypeDescriptionOf<KeyframedSample<__VA_ARGS__>>();                       \
    extern template MetaClassDescription* TypeDescriptionOf<DCArray<KeyframedSample<__VA_ARGS__>>>();              \
    extern template MetaClassDescription* TypeDescriptionOf<AnimatedValueInterface<__VA_ARGS__>>();
ENGINE_KEYFRAMED_VALUE_TYPES(ENGINE_EXTERN_KEYFRAMED_VALUE)
#undef ENGINE_EXTERN_KEYFRAMED_VALUE
