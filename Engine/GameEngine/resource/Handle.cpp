#include "GameEngine/resource/Handle.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/HandleVisitListener.h"

#include <new>

// ---------------------------------------------------------------------------------------------------------
// HandleBase

void HandleBase::SetObjectInfoFromAddress(const ResourceAddress& address, MetaClassDescription* type) {
    // The table's reference for the caller is taken over as it is.
    Adopt(HandleObjectInfoTable::AcquireRecord(address, type));
}

ResourceAddress HandleBase::GetResourceAddress() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetResourceAddress() : ResourceAddress();
}

ResourceAddress HandleBase::GetLocationAddress() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetLocationAddress() : ResourceAddress();
}

ConcreteLocationRef HandleBase::GetLocation() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetLocation() : ConcreteLocationRef();
}

bool HandleBase::IsEvictable() const {
    const HandleObjectInfo* record = mpHandleObjectInfo;
    return record &&
           !record->HasAnyFlag(HandleObjectInfo::eLoading | HandleObjectInfo::eNonPurgable |
                               HandleObjectInfo::eTransient) &&
           record->GetLockCount() <= 0 && record->GetObject() &&
           record->GetGenerationUsed() != EngineCounters::CacheGeneration();
}

bool HandleBase::Save() { return mpHandleObjectInfo && mpHandleObjectInfo->Save(); }

bool HandleBase::Revert() { return mpHandleObjectInfo && mpHandleObjectInfo->LoadNow(); }

const HandleBase& HandleBase::EmptyHandle() {
    static const HandleBase empty;
    return empty;
}

// ---------------------------------------------------------------------------------------------------------
// Lifetime tables

namespace {

HandleBase* AsHandlePointer(void* object) { return static_cast<HandleBase*>(object); }

void* HandleNew() {
    void* p = EngineHeap::Alloc(sizeof(HandleBase), alignof(HandleBase) < 4 ? 4 : alignof(HandleBase));
    return p ? new (p) HandleBase() : nullptr;
}

void HandleConstruct(void* object) {
    if (object) new (object) HandleBase();
}

void HandleCopyConstruct(void* destination, const void* source) {
    if (!destination) return;
    HandleBase* handle = new (destination) HandleBase();
    if (source) handle->SetObjectInfo(static_cast<const HandleBase*>(source)->GetHandleObjectInfo());
}

void HandleDestroy(void* object) {
    if (object) AsHandlePointer(object)->~HandleBase();
}

void HandleDelete(void* object) {
    if (!object) return;
    HandleDestroy(object);
    EngineHeap::Free(object);
}

void HandleLockCopyConstruct(void* destination, const void* source) {
    HandleCopyConstruct(destination, source);
    if (HandleObjectInfo* record = destination ? AsHandlePointer(destination)->GetHandleObjectInfo() : nullptr)
        record->ModifyLockCount(+1);
}

void HandleLockDestroy(void* object) {
    if (!object) return;
    if (HandleObjectInfo* record = AsHandlePointer(object)->GetHandleObjectInfo()) record->ModifyLockCount(-1);
    AsHandlePointer(object)->~HandleBase();
}

void HandleLockDelete(void* object) {
    if (!object) return;
    HandleLockDestroy(object);
    EngineHeap::Free(object);
}

} // namespace

constinit const MetaLifetimeTable kHandleLifetime{
    &HandleNew, &HandleDelete, &HandleConstruct, &HandleCopyConstruct, &HandleDestroy, nullptr,
};
constinit const MetaLifetimeTable kHandleLockLifetime{
    &HandleNew, &HandleLockDelete, &HandleConstruct, &HandleLockCopyConstruct, &HandleLockDestroy, nullptr,
};

// ---------------------------------------------------------------------------------------------------------
// Operations of the handle descriptions

namespace {

// The user data of operation 15, as the object-state checksum lays it out.
struct ChecksumData {
    uint32_t mCrc;
    bool mbVerbose;
};

const char* const kEmptyHandleText = " (empty)";

bool IsHandleType(const MetaClassDescription* type) { return type && type->HasFlags(MetaFlag_Handle); }

bool IsStringType(const MetaClassDescription* type) {
    static const Symbol stringName("String");
    return type && type->mHash == stringName.GetCRC();
}

HandleBase& AsHandle(void* object) { return *static_cast<HandleBase*>(object); }

// Any other source type: the generic conversion of values, with its answer.
int32_t ConvertOther(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    MetaOperationFn convert = MetaGetDefaultOperation(MetaOperation_Convert);
    return convert ? convert(object, type, member, userData) : eMetaOp_Fail;
}

// The lock handle takes the record with the reference the caller holds on it. The new record is locked
// before the old one's lock is given back, so moving onto the record already held never unlocks it.
void LockAdopt(HandleBase& lockHandle, HandleObjectInfo* record) {
    if (record) record->ModifyLockCount(+1);
    if (HandleObjectInfo* old = lockHandle.GetHandleObjectInfo()) old->ModifyLockCount(-1);
    lockHandle.Adopt(record);
}

thread_local HandleVisitListener* tpVisitListener = nullptr;

} // namespace

// A value the stream could not transfer (a short read, a failed write) fails the operation; the stream has
// recorded the error, and a handle being read stays as it was.
int32_t HandleBaseStream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    HandleBase& handle = AsHandle(object);
    if (stream->mMode != eMetaStream_Read) {
        // A record without a type cannot be read back as one: it is written as the empty handle.
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        MetaClassDescription* type = record ? record->GetTypeDescription() : nullptr;
        Symbol name = type ? record->GetObjectName() : Symbol();
        if (!stream->ValueSymbol(&name)) return eMetaOp_Fail;
        if (name.IsEmpty()) return eMetaOp_Succeed;
        int64_t typeHash = static_cast<int64_t>(type->mHash);
        return stream->Value64(&typeHash) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    if (stream->mStreamVersion > 4) {
        Symbol name;
        if (!stream->ValueSymbol(&name)) return eMetaOp_Fail;
        if (name.IsEmpty()) return eMetaOp_Succeed;
        int64_t typeHash = 0;
        if (!stream->Value64(&typeHash)) return eMetaOp_Fail;
        handle.SetObjectInfoFromAddress(ResourceAddress(name),
                                        MetaClassDescription::FindByHash(static_cast<uint64_t>(typeHash)));
        return eMetaOp_Succeed;
    }
    String text;
    if (!stream->ValueString(&text)) return eMetaOp_Fail;
    if (text.empty()) return eMetaOp_Succeed;
    MetaClassDescription* type = MetaClassDescription::FindByExtension(text.Extension().c_str());
    handle.SetObjectInfoFromAddress(ResourceAddress(text), type);
    return eMetaOp_Succeed;
}

int32_t HandleBaseConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!object || !data || !data->mpFrom) return eMetaOp_Fail;
    if (!IsHandleType(data->mpFromType)) return ConvertOther(object, type, member, userData);
    AsHandle(object).SetObjectInfo(static_cast<const HandleBase*>(data->mpFrom)->GetHandleObjectInfo());
    return eMetaOp_Succeed;
}

int32_t HandleLockStream(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    if (stream->mMode != eMetaStream_Read) return HandleBaseStream(object, type, member, userData);
    // The lock moves to the record the handle ends on: the new one is locked before the old one's lock is
    // given back, so a value that names the record already held never leaves it unlocked.
    HandleBase& handle = AsHandle(object);
    const HandleBase previous(handle);
    const int32_t result = HandleBaseStream(object, type, member, userData);
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->ModifyLockCount(+1);
    if (HandleObjectInfo* old = previous.GetHandleObjectInfo()) old->ModifyLockCount(-1);
    return result;
}

int32_t HandleStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ChecksumData* data = static_cast<ChecksumData*>(userData);
    if (!object || !data) return eMetaOp_Fail;
    if (const HandleObjectInfo* record = AsHandle(object).GetHandleObjectInfo()) {
        // The 8 bytes as stored: low word first.
        const uint64_t name = record->GetObjectName().GetCRC();
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(name >> (8 * i));
        data->mCrc = CRC32(data->mCrc, bytes, sizeof bytes);
    }
    return eMetaOp_Succeed;
}

int32_t HandleEquals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    MetaEqualsData* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    data->mbResult = AsHandle(object) == *static_cast<const HandleBase*>(data->mpOther);
    return eMetaOp_Succeed;
}

int32_t HandleLoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    if (!object) return eMetaOp_Fail;
    HandleObjectInfo* record = AsHandle(object).GetHandleObjectInfo();
    if (!record || !record->Load()) return eMetaOp_Fail;
    record->ModifyLockCount(+1);
    // Stamps the frame, and loads once more when the record was marked for it meanwhile.
    void* loaded = record->GetObjectPointer();
    MetaClassDescription* type = record->GetTypeDescription();
    const int32_t result =
        loaded && type ? MetaPerformOperation(loaded, type, nullptr, MetaOperation_LoadReferencedResources, nullptr)
                       : eMetaOp_Fail;
    record->ModifyLockCount(-1);
    // Only a resource whose own operation loaded everything counts; one without such an operation (2) does
    // not.
    return result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t HandleQueryName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    String* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    const HandleBase& handle = AsHandle(object);
    if (!handle.IsEmpty()) *text = handle.GetObjectName().AsString();
    return eMetaOp_Succeed;
}

int32_t HandleParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const String* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    HandleBase& handle = AsHandle(object);
    if (*text == kEmptyHandleText) {
        handle = HandleBase::EmptyHandle();
        return eMetaOp_Succeed;
    }
    MetaClassDescription* type = MetaClassDescription::FindByExtension(text->Extension().c_str());
    handle.SetObjectInfoFromAddress(ResourceAddress(*text), type);
    return eMetaOp_Succeed;
}

int32_t HandleVisit(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return eMetaOp_Fail;
    HandleObjectInfo* record = AsHandle(object).GetHandleObjectInfo();
    if (!record) return eMetaOp_Fail;
    const float hint = userData ? *static_cast<const float*>(userData) : 0.0f;
    HandleVisitListener::Report(record, hint);
    return eMetaOp_Succeed;
}

int32_t HandleLockFormatText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    String* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    *text = AsHandle(object).GetObjectName().AsString();
    return eMetaOp_Succeed;
}

namespace HandleMetaDetail {

int32_t StreamTyped(HandleBase& handle, MetaStream* stream, MetaClassDescription* resourceType) {
    if (stream->mMode != eMetaStream_Read) {
        Symbol name = handle.GetObjectName();
        return stream->ValueSymbol(&name) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    Symbol name;
    if (stream->mStreamVersion > 4 || stream->StreamKind() == 1) {
        if (!stream->ValueSymbol(&name)) return eMetaOp_Fail;
    } else {
        // Older files hold the name's text.
        String text;
        if (!stream->ValueString(&text)) return eMetaOp_Fail;
        if (!text.empty()) name = Symbol::FromString(text);
    }
    // The empty name leaves the handle as it was.
    if (!name.IsEmpty()) handle.SetObjectInfoFromAddress(ResourceAddress(name), resourceType);
    return eMetaOp_Succeed;
}

// The table keeps one record per name and place and answers the empty record when that record is of another
// type. A converted handle must still name what its source named, so it then gets a record of the target type
// of its own, outside the table (it never takes the other type's object).
void SetConvertedRecord(HandleBase& handle, const ResourceAddress& address, MetaClassDescription* resourceType) {
    handle.SetObjectInfoFromAddress(address, resourceType);
    if (address.GetName().IsEmpty() || !handle.GetObjectName().IsEmpty() || !HandleObjectInfoTable::Exists()) return;
    if (Ptr<HandleObjectInfo> own = NewHandleObjectInfo(address, resourceType)) handle.SetObjectInfo(own.Get());
}

int32_t ConvertTyped(HandleBase& handle, MetaClassDescription* type, void* userData,
                     MetaClassDescription* resourceType) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!data || !data->mpFrom) return eMetaOp_Fail;
    if (IsStringType(data->mpFromType)) {
        SetConvertedRecord(handle, ResourceAddress(*static_cast<const String*>(data->mpFrom)), resourceType);
        return eMetaOp_Succeed;
    }
    if (IsHandleType(data->mpFromType)) {
        // The record of the target type for the source's name, found by the locator.
        const Symbol name = static_cast<const HandleBase*>(data->mpFrom)->GetObjectName();
        SetConvertedRecord(handle, ResourceAddress(name), resourceType);
        return eMetaOp_Succeed;
    }
    return ConvertOther(&handle, type, nullptr, userData);
}

int32_t LockParseTextTyped(HandleBase& lockHandle, const String& text, MetaClassDescription* resourceType) {
    // " (empty)" is a resource name like any other here.
    LockAdopt(lockHandle, HandleObjectInfoTable::AcquireRecord(ResourceAddress(text), resourceType));
    return eMetaOp_Succeed;
}

int32_t LockConvertTyped(HandleBase& lockHandle, MetaClassDescription* type, void* userData,
                         MetaClassDescription* resourceType, MetaClassDescription* handleType) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!data || !data->mpFrom) return eMetaOp_Fail;
    if (IsStringType(data->mpFromType))
        return LockParseTextTyped(lockHandle, *static_cast<const String*>(data->mpFrom), resourceType);
    if (data->mpFromType && data->mpFromType == handleType) {
        HandleObjectInfo* record = static_cast<const HandleBase*>(data->mpFrom)->GetHandleObjectInfo();
        if (record) record->ModifyRefCount(+1);
        LockAdopt(lockHandle, record);
        return eMetaOp_Succeed;
    }
    return ConvertOther(&lockHandle, type, nullptr, userData);
}

} // namespace HandleMetaDetail

void MetaTypeSetUp<HandleBase>::Describe(MetaTypeBuilder<HandleBase>& b) {
    b.Operation(MetaOperation_StreamMembers, &HandleBaseStream);
    b.Operation(MetaOperation_Convert, &HandleBaseConvert);
    b.Operation(MetaOperation_StateChecksum, &HandleStateChecksum);
    b.Operation(MetaOperation_LoadReferencedResources, &HandleLoadReferencedResources);
    b.Operation(MetaOperation_QueryName, &HandleQueryName);
    b.Operation(MetaOperation_Equals, &HandleEquals);
    b.Operation(MetaOperation_ParseText, &HandleParseText);
    b.Operation(MetaOperation_VisitHandles, &HandleVisit);
}

// ---------------------------------------------------------------------------------------------------------
// Computed values

void HandleComputedValueBlendInto(HandleBase& output, const HandleBase& value) { output = value; }

// ---------------------------------------------------------------------------------------------------------
// Handle visits

HandleVisitListener::HandleVisitListener() : mpPrevious(tpVisitListener) { tpVisitListener = this; }

HandleVisitListener::~HandleVisitListener() { tpVisitListener = mpPrevious; }

void HandleVisitListener::Report(HandleObjectInfo* record, float timeHint) {
    if (tpVisitListener && record) tpVisitListener->OnVisit(record, timeHint);
}
