#pragma once

// The program's list of animated value types: animation's own and those each group above it declares
// (<group>/<Group>AnimatedValueTypes.h, instantiated there), and the order start-up publishes them in.
//
// Each list applies X to every type (X takes the type as variadic arguments: template arguments hold commas).

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/chore/ChoreAnimatedValueTypes.h"
#include "GameEngine/dlg/DlgAnimatedValueTypes.h"
#include "GameEngine/render/RenderAnimatedValueTypes.h"
#include "GameEngine/sound/SoundAnimatedValueTypes.h"
#include "GameEngine/text/TextAnimatedValueTypes.h"

#include <vector>

// Constant values and compressed key tracks: every animated value type but the chore handle.
#define ENGINE_SINGLE_VALUE_TYPES(X)                                                                               \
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
    X(CompressedPathBlockingValue::CompressedPathInfoKey)                                                          \
    X(String)                                                                                                      \
    X(ScriptEnum)                                                                                                  \
    X(AnimOrChore)                                                                                                 \
    X(RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>)                                                 \
    X(RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>)                                                   \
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

// Keyframe tracks: all of them.
#define ENGINE_KEYFRAMED_VALUE_TYPES(X)                                                                            \
    ENGINE_SINGLE_VALUE_TYPES(X)                                                                                   \
    X(Handle<Chore>)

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
