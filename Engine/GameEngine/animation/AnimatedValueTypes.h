#pragma once

// The value types that the engine animates, and the classes each has: every type has keyframe tracks
// (KeyframedValue<T>, with AnimatedValueInterface<T> and the key descriptions); every type but the chore
// handle has compressed key tracks (CompressedKeys<T>) and constant values (SingleValue<T>). These classes
// are instantiated once (KeyframedValueTypes*.cpp, CompressedKeysTypes.cpp, SingleValueTypes.cpp); every
// file that includes this header uses those.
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
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/text/Font.h"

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
    X(SoundEventName<0>)                                                                                           \
    X(SoundEventName<1>)                                                                                           \
    X(SoundEventName<2>)                                                                                           \
    X(CompressedPathBlockingValue::CompressedPathInfoKey)

// Values that own something: text, resources, shared vertex samples.
#define ENGINE_ANIMATED_VALUE_TYPES_OWNING(X)                                                                      \
    X(String)                                                                                                      \
    X(ScriptEnum)                                                                                                  \
    X(AnimOrChore)                                                                                                 \
    X(RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>)                                                 \
    X(RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>)

// Resource handles that have constant values.
#define ENGINE_ANIMATED_VALUE_TYPES_HANDLES(X)                                                                     \
    X(Handle<D3DMesh>)                                                                                             \
    X(Handle<Dlg>)                                                                                                 \
    X(Handle<Font>)                                                                                                \
    X(Handle<PhonemeTable>)                                                                                        \
    X(Handle<PropertySet>)                                                                                         \
    X(Handle<SoundData>)                                                                                           \
    X(Handle<SoundEventData>)                                                                                      \
    X(Handle<SoundEventSnapshotData>)                                                                              \
    X(Handle<SoundReverbDefinition>)                                                                               \
    X(Handle<SoundBusSnapshot::Snapshot>)                                                                          \
    X(Handle<SoundBusSnapshot::SnapshotSuite>)                                                                     \
    X(Handle<SoundAmbience::AmbienceDefinition>)                                                                   \
    X(Handle<RxTexture>)                                                                                           \
    X(Handle<WalkBoxes>)

// Constant values and compressed key tracks: every animated value type but the chore handle.
#define ENGINE_SINGLE_VALUE_TYPES(X)                                                                               \
    ENGINE_ANIMATED_VALUE_TYPES_PLAIN(X)                                                                           \
    ENGINE_ANIMATED_VALUE_TYPES_OWNING(X)                                                                          \
    ENGINE_ANIMATED_VALUE_TYPES_HANDLES(X)

// Keyframe tracks: all of them.
#define ENGINE_KEYFRAMED_VALUE_TYPES(X)                                                                            \
    ENGINE_SINGLE_VALUE_TYPES(X)                                                                                   \
    X(Handle<Chore>)

#define ENGINE_EXTERN_KEYFRAMED_VALUE(...)                                                                         \
    extern template class KeyframedValue<__VA_ARGS__>;                                                             \
    extern template MetaClassDescription* TypeDescriptionOf<KeyframedValue<__VA_ARGS__>>();                        \
    extern template MetaClassDescription* TypeDescriptionOf<KeyframedSample<__VA_ARGS__>>();                       \
    extern template MetaClassDescription* TypeDescriptionOf<DCArray<KeyframedSample<__VA_ARGS__>>>();              \
    extern template MetaClassDescription* TypeDescriptionOf<AnimatedValueInterface<__VA_ARGS__>>();
ENGINE_KEYFRAMED_VALUE_TYPES(ENGINE_EXTERN_KEYFRAMED_VALUE)
#undef ENGINE_EXTERN_KEYFRAMED_VALUE

#define ENGINE_EXTERN_SINGLE_VALUE(...)                                                                            \
    extern template class SingleValue<__VA_ARGS__>;                                                                \
    extern template MetaClassDescription* TypeDescriptionOf<SingleValue<__VA_ARGS__>>();
ENGINE_SINGLE_VALUE_TYPES(ENGINE_EXTERN_SINGLE_VALUE)
#undef ENGINE_EXTERN_SINGLE_VALUE
extern template class SingleContributionValue<float>;
extern template MetaClassDescription* TypeDescriptionOf<SingleContributionValue<float>>();

#define ENGINE_EXTERN_COMPRESSED_KEYS(...)                                                                         \
    extern template class CompressedKeys<__VA_ARGS__>;                                                             \
    extern template MetaClassDescription* TypeDescriptionOf<CompressedKeys<__VA_ARGS__>>();
ENGINE_SINGLE_VALUE_TYPES(ENGINE_EXTERN_COMPRESSED_KEYS)
#undef ENGINE_EXTERN_COMPRESSED_KEYS

// The order in which start-up publishes the three families of each value type: names sorted as the
// engine's tools list them (the sound event kinds 0, 2, 1 among them). Stored data does not depend on it,
// but the published order is part of what start-up promises.
#define ENGINE_ANIMATED_VALUE_REGISTRATION_ORDER(X)                                                                \
    X(AnimOrChore)                                                                                                 \
    X(bool)                                                                                                        \
    X(Color)                                                                                                       \
    X(float)                                                                                                       \
    X(Handle<D3DMesh>)                                                                                             \
    X(Handle<Dlg>)                                                                                                 \
    X(Handle<Font>)                                                                                                \
    X(Handle<PhonemeTable>)                                                                                        \
    X(Handle<PropertySet>)                                                                                         \
    X(Handle<SoundData>)                                                                                           \
    X(Handle<SoundEventData>)                                                                                      \
    X(Handle<SoundEventSnapshotData>)                                                                              \
    X(Handle<SoundReverbDefinition>)                                                                               \
    X(Handle<SoundBusSnapshot::Snapshot>)                                                                          \
    X(Handle<SoundBusSnapshot::SnapshotSuite>)                                                                     \
    X(Handle<SoundAmbience::AmbienceDefinition>)                                                                   \
    X(Handle<RxTexture>)                                                                                           \
    X(Handle<WalkBoxes>)                                                                                           \
    X(int)                                                                                                         \
    X(PhonemeKey)                                                                                                  \
    X(Quaternion)                                                                                                  \
    X(ScriptEnum)                                                                                                  \
    X(SoundEventName<0>)                                                                                           \
    X(SoundEventName<2>)                                                                                           \
    X(SoundEventName<1>)                                                                                           \
    X(String)                                                                                                      \
    X(Symbol)                                                                                                      \
    X(RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>)                                                 \
    X(RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>)                                                   \
    X(Transform)                                                                                                   \
    X(Vector3)                                                                                                     \
    X(Polar)                                                                                                       \
    X(CompressedPathBlockingValue::CompressedPathInfoKey)

// Publishes the description of every keyframe track, key, key array, typed interface and constant value of
// the animated value types, so that streams can name them before any animation is loaded. Start-up
// registration calls it once. Answers the descriptions of the three families (keyframed, compressed,
// constant) of every value type, in the order they were published.
std::vector<MetaClassDescription*> RegisterAnimatedValueTypes();
