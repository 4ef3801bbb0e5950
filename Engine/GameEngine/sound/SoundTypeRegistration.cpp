#include "GameEngine/sound/SoundTypeRegistration.h"

#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/resource/FileName.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/SoundEventBankMap.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundFootsteps.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/SoundSystem.h"

void RegisterSoundNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<FileName<SoundEventBankDummy>>();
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
    MetaRegistration::SupplyMasterType<SoundEventName<2>>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<SoundFootsteps::EnumMaterial>();
    named.SupplyType<AssetCollection>();
    named.SupplyType<Handle<SoundBusSystem::BusHolder>>();
    named.SupplyType<SoundSystem::Implementation::ChannelHolder>();
}
