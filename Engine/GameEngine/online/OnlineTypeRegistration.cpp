#include "GameEngine/online/OnlineTypeRegistration.h"

#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/online/EventStorage.h"

void RegisterOnlineNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<EventStorage>();
}
