/*
 * Hands the resource code's types to the meta registration in two groups: rows of the master
 * table, each through its own SupplyMasterType call, and types outside that table, appended to the
 * NamedTypes list.
 */
#include "GameEngine/resource/ResourceTypeRegistration.h"

#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/resource/FileName.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/resource/UID.h"

void RegisterResourceNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<PreloadPackage::ResourceKey>();
    MetaRegistration::SupplyMasterType<PreloadPackage::ResourceSeenTimes>();
    MetaRegistration::SupplyMasterType<PreloadPackage::RuntimeDataDialog>();
    MetaRegistration::SupplyMasterType<PreloadPackage::RuntimeDataScene>();
    MetaRegistration::SupplyMasterType<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>();
    MetaRegistration::SupplyMasterType<UID::Generator>();
    MetaRegistration::SupplyMasterType<UID::Owner>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    // The list is held by reference, so both calls add to the registration's own list; HandleBase
    // goes in before SetData, and swapping the lines would change that order.
    named.SupplyType<HandleBase>();
    named.SupplyType<ResourcePatchSet::SetData>();
}
