/*
 * Keeps one list of sound value types and applies a given macro to each entry. This header passes
 * the macro that declares the instantiations extern, and the source file passes the one that makes
 * them, so both sides work from the same list.
 */
#pragma once

// The sound values that animation drives (event names, the sound resources' handles): keyframe tracks,
// compressed key tracks and constant values of each, instantiated once in SoundAnimatedValueTypes.cpp.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundReverbDefinition.h"

// X is the name of a macro taking one type. A type added here is declared and instantiated
// together, but its header has to be included above.
#define ENGINE_SOUND_ANIMATED_VALUE_TYPES(X)                                                                       \
    X(SoundEventName<0>)                                                                                           \
    X(SoundEventName<1>)                                                                                           \
    X(SoundEventName<2>)                                                                                           \
    X(Handle<SoundData>)                                                                                           \
    X(Handle<SoundEventData>)                                                                                      \
    X(Handle<SoundEventSnapshotData>)                                                                              \
    X(Handle<SoundReverbDefinition>)                                                                               \
    X(Handle<SoundBusSnapshot::Snapshot>)                                                                          \
    X(Handle<SoundBusSnapshot::SnapshotSuite>)                                                                     \
    X(Handle<SoundAmbience::AmbienceDefinition>)

// Files that include this header use the instantiations made in the source file and do not
// generate their own.
ENGINE_SOUND_ANIMATED_VALUE_TYPES(ENGINE_EXTERN_ANIMATED_VALUE)
