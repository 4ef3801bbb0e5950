#include "GameEngine/online/OnlineTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/online/EventStorage.h"

void RegisterOnlineNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<EventStorage>();
}

ENGINE_INSTANTIATE_HANDLE_MIXER(EventStorage)

void RegisterOnlineHandleTypes() {
    SupplyMixedHandleType<EventStorage>();
    SupplyComputedHandleType<EventStoragePage>();
}
