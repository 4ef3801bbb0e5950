#include "GameEngine/lang/LangTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

void RegisterLangNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<LanguageRes>();
    MetaRegistration::SupplyMasterType<LanguageResProxy>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<LanguageDB>();
}

ENGINE_INSTANTIATE_HANDLE_MIXER(LanguageDatabase)
ENGINE_INSTANTIATE_HANDLE_MIXER(LanguageResource)

void RegisterLangHandleTypes() {
    SupplyMixedHandleType<LanguageDatabase>();
    SupplyMixedHandleType<LanguageResource>();
    SupplyComputedHandleType<LanguageRes>();
}
