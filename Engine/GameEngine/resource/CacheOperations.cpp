// The object cache's operations on named records: lookups, in-memory objects bound to names, unloading,
// forgetting, deleting and copying single resources. Main thread only; the table's bucket locks are taken
// inside the table operations and none is held across a type operation.

#include "GameEngine/core/Console.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <utility>

namespace {

using Record = HandleObjectInfo;
using Table = HandleObjectInfoTable;

bool IsEmptyRecord(const Record* record) { return record == HandleObjectInfo::EmptyRecord(); }

void NoteRecord(const char* what, const Record* record) {
    ConsoleMessage(2, nullptr, "%s %s\n", what, record->GetNameForMessage().c_str());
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
    // An unbalanced detach must not leave a negative count that later binds could not lift.
    if (record->GetLockCount() > 0) record->ModifyLockCount(-1);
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

namespace {

// Reads a fresh object of the type from the name in the location: false when the resource does not open or
// its bytes do not read as the type.
bool ReadObject(void* object, MetaClassDescription* type, ResourceConcreteLocation* location, const Symbol& name) {
    Ptr<DataStream> stream = location->OpenResource(name, eResourceAccess_Read, 0);
    if (!stream) return false;
    MetaStream meta;
    if (!meta.Open(stream, eMetaStream_Read, nullptr)) return false;
    int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &meta);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &meta);
    meta.Close();
    return result == eMetaOp_Succeed;
}

// What became of the copied object.
enum AttachResult { eAttached, eDestinationBusy, eNoRecord };

// Gives the copied object to the destination record, made when there is none. A record that still holds
// an object (one that could not be unloaded) keeps it: taking the copy would leak it, so the copy is
// deleted instead.
AttachResult AttachCopy(Record* destination, const ResourceAddress& address, void* object,
                        MetaClassDescription* type, bool pin) {
    HandleBase made;
    if (!destination) {
        made = Table::FindOrCreateWithObject(address, object, type);
        destination = made.GetHandleObjectInfo();
        if (!destination || destination->GetObject() != object) {
            type->Delete(object);
            return eNoRecord;
        }
    } else if (destination->GetObject()) {
        type->Delete(object);
        return eDestinationBusy;
    } else {
        destination->SetObject(object);
    }
    if (pin) destination->AddFlags(Record::eNonPurgable);
    return eAttached;
}

bool CopyRecord(Record* source, const ResourceAddressString& destinationText) {
    ConcreteLocationRef sourceLocation = source->GetLocation();
    const ResourceAddress destination(destinationText);
    const bool toCache = destination.GetKind() == eResourceScheme_OxCache;
    const ResourceAddress* destinationLocationAddress = destination.GetLocationAddress();
    Ptr<ResourceConcreteLocation> destinationLocation;
    if (destinationLocationAddress && !destinationLocationAddress->IsEmpty())
        destinationLocation = ResourceConcreteLocation::FindByAddress(*destinationLocationAddress);
    const String destinationName = destinationText.GetName();
    MetaClassDescription* type = source->GetTypeDescription();

    if (!sourceLocation || (!destinationLocation && !toCache) || !type) return false;
    if (sourceLocation.Get() == destinationLocation.Get() && Symbol(destinationName) == source->GetObjectName())
        return true;

    HandleBase destinationHandle = Table::Find(destination);
    Record* target = destinationHandle.GetHandleObjectInfo();
    if (target && IsEmptyRecord(target)) target = nullptr;
    const bool targetPinned = target && target->HasFlags(Record::eNonPurgable);
    if (target) {
        // An in-memory copy pins its record; a new copy replaces the old one and pins it again.
        if (toCache) target->ClearFlags(Record::eNonPurgable);
        target->Unload();
    }
    auto restorePin = [&] {
        if (targetPinned) target->AddFlags(Record::eNonPurgable);
    };

    if (toCache) {
        void* object = type->New();
        if (!object) {
            restorePin();
            return false;
        }
        // A copy that could not be read is no copy: the destination is left as it was.
        if (!ReadObject(object, type, sourceLocation.Get(), source->GetObjectName())) {
            type->Delete(object);
            restorePin();
            return false;
        }
        String name = destinationName;
        MetaPerformOperation(object, type, nullptr, MetaOperation_AssignName, &name);
        if (AttachCopy(target, destination, object, type, true) != eAttached) {
            restorePin();
            return false;
        }
        return true;
    }

    ResourceCopyRequest request;
    request.mpSourceRecord = source;
    request.mSourceName = source->GetObjectName();
    request.mDestinationName = destinationName;
    request.mpSourceLocation = sourceLocation;
    request.mpDestinationLocation = ConcreteLocationRef(destinationLocation.Get());
    if (MetaPerformOperation(source->GetObject(), type, nullptr, MetaOperation_LoadFromLocation, &request) !=
        eMetaOp_Succeed) {
        if (request.mpObject) type->Delete(request.mpObject);
        return false;
    }
    // The bytes are in the destination whatever becomes of the object: a record that could not let its old
    // object go keeps it.
    if (request.mpObject) AttachCopy(target, destination, request.mpObject, type, false);
    return true;
}

} // namespace

bool ObjectCache::CopyResource(const HandleBase& handle, const ResourceAddressString& destination) {
    Record* source = handle.GetHandleObjectInfo();
    if (!source) return false;
    const bool copied = CopyRecord(source, destination);
    LoadThrottle(false);
    return copied;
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
