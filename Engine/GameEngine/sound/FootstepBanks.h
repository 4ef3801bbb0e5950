#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundFootsteps.h"

// The two footstep agent modules, with the banks they hold by name: sound files per floor material for the
// older module, sound events per material for the newer one.
class FootSteps {
public:
    struct FootstepBank {
        DCArray<Handle<SoundData>> mSounds;
        Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>> mMaterialFootsteps;
        // Run-time state, never stored: the round-robin position of the default files and of each material's.
        int32_t mNextSound = 0;
        Map<SoundFootsteps::EnumMaterial, int32_t> mNextMaterialSound;
    };
};

class Footsteps2 {
public:
    struct FootstepBank {
        SoundEventName<0> mEventName;
        Map<SoundFootsteps::EnumMaterial, SoundEventName<0>> mMaterialMap;
    };
};

template <>
struct MetaTypeName<FootSteps::FootstepBank> {
    static constexpr auto kName = MetaName("FootSteps::FootstepBank");
};
template <>
struct MetaTypeSetUp<FootSteps::FootstepBank> {
    static void Describe(MetaTypeBuilder<FootSteps::FootstepBank>& b);
};
template <>
struct MetaTypeName<Footsteps2::FootstepBank> {
    static constexpr auto kName = MetaName("Footsteps2::FootstepBank");
};
template <>
struct MetaTypeSetUp<Footsteps2::FootstepBank> {
    static void Describe(MetaTypeBuilder<Footsteps2::FootstepBank>& b);
};
