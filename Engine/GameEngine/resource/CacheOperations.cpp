// The object cache's operations on named records: lookups, in-memory objects bound to names, unloading,
// forgetting, deleting and copying single resources. Main thread only; the table's bucket locks are taken
// inside the table operations and none is held across a type operation.

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/script/ScriptServices.h"

#include <utility>

namespace {

using Record = HandleObjectInfo;
using Table = HandleObjectInfoTable;

bool IsEmptyRecord(const Record* record) { return record == HandleObjectInfo::EmptyRecord(); }

void NoteRecord(const char* what, const Record* record) {
    ConsoleMessage(2, nullptr, "%s %s\n", what, record->GetObjectName().ToDecimalText());
}

} // namespace

bool ObjectCache::HasObjectInfo(const ResourceAddress& address) { return Table::Contains(address); }

void ObjectCache::RenameResource(const ResourceAddress& address, const Symbol& newName) {
    Table::RenameAddress(address, newName);
}

void ObjectCache::FindRecordByObject(HandleBase& out, const void* object) { out = Table::FindByObject(object); }

void ObjectCache::HandleFromName(HandleBase& out, const ResourceAddressString& text) {
    const String name = text.GetName();
    const size_t dot = name.rfind('.');
    const String extension = dot == String::npos ? String() : String(name.c_str() + dot + 1);
    MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str());
    if (!type) {
        out.Clear();
        return;
    }
    out = Table::FindOrCreate(ResourceAddress(text), type);
}

void ObjectCache::HandleFromSymbol(HandleBase& out, const Symbol& name, void* object, MetaClassDescription* type) {
    out = Table::Find(ResourceAddress(name, eResourceScheme_Locator));
    Record* record = out.GetHandleObjectInfo();
    if (!record) return;
    if (!record->HasFlags(Record::eLoaded)) {
        if (IsEmptyRecord(record)) {
            out = Table::FindOrCreateWithObject(ResourceAddress(name, eResourceScheme_OxCache), object, type);
            record = out.GetHandleObjectInfo();
            if (!record || IsEmptyRecord(record)) return;
            record->AddFlags(Record::eLoaded);
        } else {
            record->MarkForLoad();
            record->ClearFlags(Record::eLoadOnDemand);
            record->AddFlags(Record::eCacheObject | Record::eLoaded);
            record->SetObject(object);
        }
    }
    record->AddFlags(Record::eNonPurgable);
    record->ModifyLockCount(+1);
}

void ObjectCache::DetachSymbolObject(const Symbol& name) {
    HandleBase handle = Table::Find(ResourceAddress(name, eResourceScheme_OxCache));
    DetachRecordObject(handle.GetHandleObjectInfo());
}

void ObjectCache::DetachRecordObject(HandleObjectInfo* record) {
    if (!record || IsEmptyRecord(record)) return;
    record->ClearFlags(Record::eNonPurgable);
    record->ModifyLockCount(-1);
    record->ClearFlags(Record::eLoaded);
    record->AddFlags(Record::eLoadOnDemand | Record::eUnloaded);
    record->SetObject(nullptr);
}

bool ObjectCache::UnloadObject(const HandleBase& handle) { return UnloadRecord(handle.GetHandleObjectInfo()); }

bool ObjectCache::UnloadRecord(HandleObjectInfo* record) { return record && record->Unload(); }

bool ObjectCache::IsUnreferencedEmpty(const HandleObjectInfo* record) {
    return record && !record->GetObject() && record->GetRefCount() == 1;
}

bool ObjectCache::DiscardHandle(HandleBase& handle) {
    Record* record = handle.GetHandleObjectInfo();
    if (!record) return false;
    // The handle's reference may be the last one of a record outside the table: then dropping it destroys
    // the record and there is nothing to remove.
    HandleBase keep(std::move(handle));
    if (!record->is_linked()) return false;
    keep.Clear(); // the table's reference keeps the record
    return DiscardRecord(record);
}

bool ObjectCache::DiscardRecord(HandleObjectInfo* record) {
    if (!record) return false;
    NoteRecord("Discarding", record);
    return Table::RemoveIfUnreferenced(record);
}

namespace {

// Deletes the record's stored resource while `keep` holds one reference on it beyond the table's, so that
// the record outlives every step; the record is forgotten when nothing else refers to it.
bool DeleteKeptRecord(HandleBase& keep) {
    Record* record = keep.GetHandleObjectInfo();
    if (!record || IsEmptyRecord(record)) return false;
    ConcreteLocationRef location = record->GetLocation();
    bool success = true;
    if (location) {
        ResourceSaveRequest request;
        request.mpRecord = record;
        request.mName = record->GetObjectName();
        request.mpLocation = location;
        success = MetaPerformOperation(record->GetObject(), record->GetTypeDescription(), nullptr,
                                       MetaOperation_DeleteResource, &request) == eMetaOp_Succeed;
    }
    if (success) {
        ScriptServices::Get().DetachScriptObject(record);
        record->ClearFlags(Record::eNonPurgable);
        record->Unload();
        if (!record->GetObject() && record->GetRefCount() == 2 && record->is_linked()) {
            keep.Clear();
            ObjectCache::DiscardRecord(record);
        }
    }
    ObjectCache::LoadThrottle(false);
    return success;
}

} // namespace

bool ObjectCache::DeleteResourceOfRecord(HandleObjectInfo* record) {
    if (!record) return false;
    HandleBase keep(record);
    return DeleteKeptRecord(keep);
}

bool ObjectCache::DeleteResource(HandleBase& handle) {
    if (handle.IsEmpty()) return false;
    // The handle's reference moves into `keep`, so the caller's handle is empty and the record may become
    // unreferenced, yet lives until the deletion is done.
    HandleBase keep(std::move(handle));
    return DeleteKeptRecord(keep);
}

void ObjectCache::LocateAll() {
    Table::VisitAll(
        [](Record* record, void*) {
            record->EnsureLocation();
            return int32_t(Table::eVisitContinue);
        },
        nullptr);
}

void ObjectCache::ResetFailedLoads() {
    Table::VisitAll(
        [](Record* record, void*) {
            if (record->HasFlags(Record::eLoadFailed) && record->GetTypeDescription()) record->MarkForLoad();
            return int32_t(Table::eVisitContinue);
        },
        nullptr);
}
