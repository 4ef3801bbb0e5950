#include "GameEngine/props/SaveLoadManager.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceAddress.h"

#include <vector>

namespace {

// Handle-table visit: keeps a handle to every loaded runtime set.
int32_t CollectRuntimePropertySet(HandleObjectInfo* record, void* context) {
    auto* found = static_cast<std::vector<Handle<PropertySet>>*>(context);
    if (!record->IsLoaded() || record->GetTypeDescription() != TypeDescriptionOf<PropertySet>())
        return HandleObjectInfoTable::eVisitContinue;
    auto* set = static_cast<PropertySet*>(record->GetObject());
    if (set && set->HasFlags(PropertySet::eRuntimeSet)) found->emplace_back(record);
    return HandleObjectInfoTable::eVisitContinue;
}

} // namespace

void SaveLoadManager::Create() {
    if (spManager) return;
    spManager = EngineNew<SaveLoadManager>();
}

void SaveLoadManager::Destroy() {
    SaveLoadManager* manager = spManager;
    spManager = nullptr;
    EngineDelete(manager);
    ClearRuntimeProperties(true);
}

bool SaveLoadManager::Update() { return false; }

void SaveLoadManager::ClearRuntimeProperties(bool releaseAll) {
    if (!HandleObjectInfoTable::Exists()) return;
    // Collected first: emptying a set may release records, which the visit must not see go.
    std::vector<Handle<PropertySet>> sets;
    HandleObjectInfoTable::VisitAll(&CollectRuntimePropertySet, &sets);
    for (const Handle<PropertySet>& handle : sets) {
        if (PropertySet* set = static_cast<PropertySet*>(handle.GetHandleObjectInfo()->GetObject())) {
            set->ClearKeys(true);
            set->ClearFlags(PropertySet::eDontSaveInSaveGames);
        }
        if (releaseAll) handle.GetHandleObjectInfo()->SetNonPurgable(false);
    }
}

Handle<PropertySet> GetOrCreateCachePropertySet(const Symbol& name) {
    if (!HandleObjectInfoTable::Exists() || name.IsEmpty()) return Handle<PropertySet>();
    const ResourceAddress address(name, eResourceScheme_OxCache);
    HandleBase handle = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    const bool held = record && record->IsLoaded() && record->GetObject() &&
                      record->GetTypeDescription() == TypeDescriptionOf<PropertySet>();
    if (!held) {
        PropertySet* set = new PropertySet();
        if (!set) return Handle<PropertySet>();
        set->AddFlags(PropertySet::eRuntimeSet);
        set->mNotifyState |= PropertySet::eNotifyModified;
        handle = HandleObjectInfoTable::FindOrCreateWithObject(address, set, TypeDescriptionOf<PropertySet>());
        record = handle.GetHandleObjectInfo();
        if (!record || record->GetObject() != set) {
            delete set;
            return Handle<PropertySet>();
        }
    }
    record->SetNonPurgable(true);
    return Handle<PropertySet>(handle);
}

void ReleaseCachePropertySet(const Handle<PropertySet>& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return;
    record->SetNonPurgable(false);
    record->SetFrameUsed(0);
}
