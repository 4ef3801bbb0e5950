#include "GameEngine/dlg/DlgManager.h"

#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceAddress.h"

void InitDlgSystem() {
    // A restart runs the start-up again: the registries are refilled, never doubled.
    ClearDlgClasses();
    RegisterDlgClasses();
}

void DlgManager::Destroy() { ClearDlgClasses(); }

void DlgManager::ClearRuntimeState() {
    if (!HandleObjectInfoTable::Exists()) return;
    HandleBase handle = HandleObjectInfoTable::Find(ResourceAddress(Symbol(kDlgStatePropsName), eResourceScheme_OxCache));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord() || !record->GetObject() ||
        record->GetTypeDescription() != TypeDescriptionOf<PropertySet>())
        return;
    auto* set = static_cast<PropertySet*>(record->GetObject());
    set->ClearKeys(false);
    set->ClearParents();
}
