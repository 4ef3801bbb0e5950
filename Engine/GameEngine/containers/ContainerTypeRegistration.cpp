#include "GameEngine/containers/ContainerTypeRegistration.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerDescriptions.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

void RegisterContainerNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<Map<Symbol, Symbol>>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<DCArray<Range>>();
    named.SupplyType<Map<unsigned int, SerializedVersionInfo>>();
}
