#pragma once

// The value types that animation itself animates, and the classes each has: every type has keyframe tracks
// (KeyframedValue<T>, with AnimatedValueInterface<T> and the key descriptions), compressed key tracks
// (CompressedKeys<T>) and constant values (SingleValue<T>). These classes are instantiated once
// (KeyframedValueTypes*.cpp, CompressedKeysTypes.cpp, SingleValueTypes.cpp); every file that includes this
// header uses those.
//
// The groups above animation list their own animated values the same way (<group>/<Group>AnimatedValueTypes.h,
// instantiated with AnimatedValueInstances.h), and the program writes the whole list and the order in which
// start-up publishes it (app/AnimatedValueRegistration.h).
//
// Each list applies X to every type (X takes the type as variadic arguments: template arguments hold commas).

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/CompressedKeys.h"
#include "GameEngine/animation/CompressedPathBlockingValue.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/animation/ScriptEnum.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <vector>

// Numbers, vectors, rotations, names and other values that own nothing.
#define ENGINE_ANIMATED_VALUE_TYPES_PLAIN(X)                                                                       \
    X(float)                                                                                                       \
    X(int)                                                                                                         \
    X(bool)                                                                                                        \
    X(Vector3)                                                                                                     \
    X(Quaternion)                                                                                                  \
    X(Transform)                                                                                                   \
    X(Color)                                                                                                       \
    X(Polar)                                                                                                       \
    X(Symbol)                                                                                                      \
    X(PhonemeKey)                                                                                                  \
    X(CompressedPathBlockingValue::CompressedPathInfoKey)

// Values that own something: text, resources.
#define ENGINE_ANIMATED_VALUE_TYPES_OWNING(X)                                                                      \
    X(String)                                                                                                      \
    X(ScriptEnum)                                                                                                  \
    X(AnimOrChore)

// Resource handles of the groups up to animation's rank.
#define ENGINE_ANIMATED_VALUE_TYPES_HANDLES(X)                                                                     \
    X(Handle<PhonemeTable>)                                                                                        \
    X(Handle<PropertySet>)                                                                                         \
    X(Handle<WalkBoxes>)

// Every value type animation itself animates.
#define ENGINE_ANIMATION_ANIMATED_VALUE_TYPES(X)                                                                   \
    ENGINE_ANIMATED_VALUE_TYPES_PLAIN(X)                                                                           \
    ENGINE_ANIMATED_VALUE_TYPES_OWNING(X)                                                                          \
    ENGINE_ANIMATED_VALUE_TYPES_HANDLES(X)

// Declares the keyframe track of a value type as instantiated elsewhere (ENGINE_INSTANTIATE_KEYFRAMED_VALUE).
#define ENGINE_EXTERN_KEYFRAMED_VALUE(...)                                                                         \
    extern template class KeyframedValue<__VA_ARGS__>;                                                             \
    extern template MetaClassDescription* TypeDescriptionOf<KeyframedValue<__VA_ARGS__>>();                        \
    extern template MetaClassDescription* TypeDescriptionOf<KeyframedSample<__VA_ARGS__>>();                       \
    extern template MetaClassDescription* TypeDescriptionOf<DCArray<KeyframedSample<__VA_ARGS__>>>();              \
    extern template MetaClassDescription* TypeDescriptionOf<AnimatedValueInterface<__VA_ARGS__>>();

// Declares the constant value and the compressed key track of a value type as instantiated elsewhere
// (ENGINE_INSTANTIATE_SINGLE_VALUE, ENGINE_INSTANTIATE_COMPRESSED_KEYS).
#define ENGINE_EXTERN_SINGLE_VALUE(...)                                                                            \
    extern template class SingleValue<__VA_ARGS__>;                                                                \
    extern template MetaClassDescription* TypeDescriptionOf<SingleValue<__VA_ARGS__>>();
#define ENGINE_EXTERN_COMPRESSED_KEYS(...)                                                                         \
    extern template class CompressedKeys<__VA_ARGS__>;                                                             \
    extern template MetaClassDescription* TypeDescriptionOf<CompressedKeys<__VA_ARGS__>>();

// All three families of a value type.
#define ENGINE_EXTERN_ANIMATED_VALUE(...)                                                                          \
    ENGINE_EXTERN_KEYFRAMED_VALUE(__VA_ARGS__)                                                                     \
    ENGINE_EXTERN_SINGLE_VALUE(__VA_ARGS__)                                                                        \
    ENGINE_EXTERN_COMPRESSED_KEYS(__VA_ARGS__)

ENGINE_ANIMATION_ANIMATED_VALUE_TYPES(ENGINE_EXTERN_ANIMATED_VALUE)
extern template class SingleContributionValue<float>;
extern template MetaClassDescription* TypeDescriptionOf<SingleContributionValue<float>>();

// Publishes the three families of T (keyframe track, compressed keys, constant), appending them in that order.
template <class T>
void PublishAnimatedValueFamilies(std::vector<MetaClassDescription*>& families) {
    families.push_back(TypeDescriptionOf<KeyframedValue<T>>());
    families.push_back(TypeDescriptionOf<CompressedKeys<T>>());
    families.push_back(TypeDescriptionOf<SingleValue<T>>());
}

// Publishes the key, key array and typed interface of T's keyframe track.
template <class T>
void PublishAnimatedValueTrack() {
    TypeDescriptionOf<KeyframedValue<T>>();
    TypeDescriptionOf<KeyframedSample<T>>();
    TypeDescriptionOf<AnimatedValueInterface<T>>();
}

// The interfaces every animated value shares, published before any value type.
void RegisterAnimatedValueInterfaces();
// Animation's own values beside the typed families (the weighted float, blocking values, the packed vector
// and rotation constants), published after them.
void RegisterAnimationValueExtras();
