/*
 * Hands the sound code's types to the engine's type registration through two separate functions
 * that hold no state of their own. RegisterSoundNamedTypes fills rows of the master table first
 * and then appends to the list returned by NamedTypes. RegisterSoundHandleTypes supplies the
 * handle types, whose mixers are instantiated at file scope between the two functions. Both return
 * nothing, so a caller learns of no failure from them.
 */
#include "GameEngine/sound/SoundTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/resource/FileName.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/AudioData.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/SoundEventBankMap.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundFootsteps.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/VoiceData.h"

void RegisterSoundNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<FileName<SoundEventBankDummy>>();
    // The two FootstepBank types live in different scopes and are distinct to C++, so each has its
    // own row; one can't stand in for the other.
    MetaRegistration::SupplyMasterType<FootSteps::FootstepBank>();
    MetaRegistration::SupplyMasterType<Footsteps2::FootstepBank>();
    MetaRegistration::SupplyMasterType<SoundAmbience::AmbienceDefinition>();
    MetaRegistration::SupplyMasterType<SoundReverbPreset>();
    MetaRegistration::SupplyMasterType<SoundBusSystem::BusDescription>();
    MetaRegistration::SupplyMasterType<SoundBusSystem::BusHolder>();
    MetaRegistration::SupplyMasterType<SoundReverbDefinition>();
    MetaRegistration::SupplyMasterType<SoundBusSnapshot::Snapshot>();
    MetaRegistration::SupplyMasterType<SoundBusSnapshot::SnapshotSuite>();
    MetaRegistration::SupplyMasterType<SoundBankWaveMap>();
    MetaRegistration::SupplyMasterType<SoundEventBankMap>();
    // Each template argument makes a separate type, so this call covers SoundEventName<2> and no
    // other instantiation.
    MetaRegistration::SupplyMasterType<SoundEventName<2>>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<SoundFootsteps::EnumMaterial>();
    named.SupplyType<AssetCollection>();
    // A handle to a BusHolder is a different type from the BusHolder supplied above, so it is
    // supplied separately.
    named.SupplyType<Handle<SoundBusSystem::BusHolder>>();
    named.SupplyType<SoundSystem::Implementation::ChannelHolder>();
}

// These ten types are the same ten, in the same order, that RegisterSoundHandleTypes supplies.
// Keep the two lists in step when a type is added or removed.
ENGINE_INSTANTIATE_HANDLE_MIXER(AudioData)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundData)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundEventData)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundEventSnapshotData)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundAmbience::AmbienceDefinition)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundReverbDefinition)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundBusSnapshot::Snapshot)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundBusSnapshot::SnapshotSuite)
ENGINE_INSTANTIATE_HANDLE_MIXER(SoundEventBankDummy)
ENGINE_INSTANTIATE_HANDLE_MIXER(VoiceData)

void RegisterSoundHandleTypes() {
    SupplyMixedHandleType<AudioData>();
    SupplyMixedHandleType<SoundData>();
    SupplyMixedHandleType<SoundEventData>();
    SupplyMixedHandleType<SoundEventSnapshotData>();
    SupplyMixedHandleType<SoundAmbience::AmbienceDefinition>();
    SupplyMixedHandleType<SoundReverbDefinition>();
    SupplyMixedHandleType<SoundBusSnapshot::Snapshot>();
    SupplyMixedHandleType<SoundBusSnapshot::SnapshotSuite>();
    SupplyMixedHandleType<SoundEventBankDummy>();
    SupplyMixedHandleType<VoiceData>();
}
