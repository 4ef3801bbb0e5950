/*
 * A single X-macro list drives two expansions that must stay in step: here each entry becomes an
 * extern template declaration of its TypeDescriptionOf getter, and in SoundContainers.cpp the same
 * list goes to the macro that instantiates them. A container added to the list is therefore
 * declared and defined together. One left off it has its getter instantiated implicitly in
 * whichever files use it.
 */
#pragma once

// The described containers of handles to sound records and of footstep banks, instantiated once in SoundContainers.cpp; files that
// include this header call their getters without building them again.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/resource/FileName.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/AudioData.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundFootsteps.h"

// The preprocessor does not group by angle brackets, so Map<Symbol, FootSteps::FootstepBank>
// reaches X as two arguments. A macro passed as X must be variadic and put the type back together
// with __VA_ARGS__.
#define ENGINE_DESCRIBED_SOUND_CONTAINERS(X)                                                                       \
    X(DCArray<Handle<AudioData>>)                                                                                  \
    X(DCArray<Handle<SoundData>>)                                                                                  \
    X(List<Handle<AudioData>>)                                                                                     \
    X(List<Handle<SoundData>>)                                                                                     \
    X(DCArray<FileName<SoundEventBankDummy>>)                                                                      \
    X(Set<FileName<SoundEventBankDummy>>)                                                                          \
    X(Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>)                                               \
    X(DCArray<SoundAmbience::EventContext>)                                                                        \
    X(Map<SoundFootsteps::EnumMaterial, SoundEventName<0>>)                                                        \
    X(Map<Symbol, FootSteps::FootstepBank>)                                                                        \
    X(Map<Symbol, Footsteps2::FootstepBank>)                                                                       \
    X(Map<Symbol, Handle<SoundBusSnapshot::Snapshot>>)

#define ENGINE_EXTERN_SOUND_CONTAINER_GETTER(...) extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
// The declarations stop implicit instantiation, so the linker needs the definitions from
// SoundContainers.cpp. The list macro stays defined after this because that file expands it again.
ENGINE_DESCRIBED_SOUND_CONTAINERS(ENGINE_EXTERN_SOUND_CONTAINER_GETTER)
#undef ENGINE_EXTERN_SOUND_CONTAINER_GETTER
