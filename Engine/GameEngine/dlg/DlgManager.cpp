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

PropertySet* DlgManager::GetStateProps() {
    if (!HandleObjectInfoTable::Exists()) return nullptr;
    const ResourceAddress address(Symbol(kDlgStatePropsName), eResourceScheme_OxCache);
    HandleBase handle = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record && record != HandleObjectInfo::EmptyRecord()) {
        if (record->GetTypeDescription() != TypeDescriptionOf<PropertySet>()) return nullptr;
        return static_cast<PropertySet*>(handle.GetObject());
    }
    // The state lives in memory only: made empty on first need and kept for the whole run.
    auto* set = new PropertySet();
    handle = HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true,
                                                    Symbol(kDlgStatePropsName));
    if (handle.GetObject() != set) {
        delete set;
        return nullptr;
    }
    return set;
}
