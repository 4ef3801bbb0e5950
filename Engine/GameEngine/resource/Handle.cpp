#include "GameEngine/resource/Handle.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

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

bool HandleBase::operator==(const HandleBase& other) const {
    HandleObjectInfo* a = mpHandleObjectInfo;
    HandleObjectInfo* b = other.mpHandleObjectInfo;
    if (!a || !b) return a == b;
    void* objectA = a->GetObject();
    void* objectB = b->GetObject();
    if (objectA && objectB) return objectA == objectB;
    return a == b;
}

const HandleBase& HandleBase::EmptyHandle() {
    static const HandleBase empty;
    return empty;
}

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

// The lock handle takes the record with the reference the caller holds on it, locking it before the old
// record's lock is given back.
void LockAdopt(HandleBase& lockHandle, HandleObjectInfo* record) {
    if (record) record->ModifyLockCount(+1);
    if (HandleObjectInfo* old = lockHandle.GetHandleObjectInfo()) old->ModifyLockCount(-1);
    lockHandle.Adopt(record);
}

} // namespace

namespace HandleMetaOps {

int32_t StreamUnavailable(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

int32_t Convert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!object || !data || !data->mpFrom) return eMetaOp_Fail;
    if (!IsHandleType(data->mpFromType)) return ConvertOther(object, type, member, userData);
    AsHandle(object).SetObjectInfo(static_cast<const HandleBase*>(data->mpFrom)->GetHandleObjectInfo());
    return eMetaOp_Succeed;
}

int32_t ConvertTyped(void* object, MetaClassDescription* type, void* userData, MetaClassDescription* resourceType) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!object || !data || !data->mpFrom) return eMetaOp_Fail;
    if (IsStringType(data->mpFromType)) {
        AsHandle(object).SetObjectInfoFromAddress(ResourceAddress(*static_cast<const String*>(data->mpFrom)),
                                                  resourceType);
        return eMetaOp_Succeed;
    }
    if (IsHandleType(data->mpFromType)) {
        // The record of the target type for the source's name: found or made.
        const Symbol name = static_cast<const HandleBase*>(data->mpFrom)->GetObjectName();
        AsHandle(object).SetObjectInfoFromAddress(ResourceAddress(name), resourceType);
        return eMetaOp_Succeed;
    }
    return ConvertOther(object, type, nullptr, userData);
}

int32_t Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    MetaEqualsData* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    data->mbResult = AsHandle(object) == *static_cast<const HandleBase*>(data->mpOther);
    return eMetaOp_Succeed;
}

int32_t ParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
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

int32_t LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    if (!object) return eMetaOp_Fail;
    HandleObjectInfo* record = AsHandle(object).GetHandleObjectInfo();
    if (!record || !record->Load()) return eMetaOp_Fail;
    record->ModifyLockCount(+1);
    int32_t result = eMetaOp_Fail;
    if (void* loaded = record->GetObjectPointer()) {
        MetaClassDescription* type = record->GetTypeDescription();
        MetaOperationFn load = type ? type->GetOperation(MetaOperation_LoadReferencedResources) : nullptr;
        result = load ? load(loaded, type, nullptr, nullptr) : eMetaOp_NotApplicable;
    }
    record->ModifyLockCount(-1);
    // A resource that refers to nothing has nothing more to load: that is not a failure.
    return result == eMetaOp_Succeed || result == eMetaOp_NotApplicable ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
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

int32_t QueryName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    String* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    const HandleBase& handle = AsHandle(object);
    if (!handle.IsEmpty()) *text = handle.GetObjectName().AsString();
    return eMetaOp_Succeed;
}

int32_t VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    return object && !AsHandle(object).IsEmpty() ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t LockFormatText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    String* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    *text = AsHandle(object).GetObjectName().AsString();
    return eMetaOp_Succeed;
}

int32_t LockParseTextTyped(void* object, void* userData, MetaClassDescription* resourceType) {
    const String* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    // " (empty)" is a resource name like any other here.
    LockAdopt(AsHandle(object), HandleObjectInfoTable::AcquireRecord(ResourceAddress(*text), resourceType));
    return eMetaOp_Succeed;
}

int32_t LockConvertTyped(void* object, MetaClassDescription* type, void* userData,
                         MetaClassDescription* resourceType, MetaClassDescription* handleType) {
    const MetaConvertData* data = static_cast<const MetaConvertData*>(userData);
    if (!object || !data || !data->mpFrom) return eMetaOp_Fail;
    if (IsStringType(data->mpFromType))
        return LockParseTextTyped(object, const_cast<void *>(data->mpFrom), resourceType);
    if (data->mpFromType && data->mpFromType == handleType) {
        LockAssign(AsHandle(object), static_cast<const HandleBase*>(data->mpFrom)->GetHandleObjectInfo());
        return eMetaOp_Succeed;
    }
    return ConvertOther(object, type, nullptr, userData);
}

void LockAssign(HandleBase& lockHandle, HandleObjectInfo* record) {
    if (record) record->ModifyRefCount(+1);
    LockAdopt(lockHandle, record);
}

} // namespace HandleMetaOps

void MetaTypeSetUp<HandleBase>::Describe(MetaTypeBuilder<HandleBase>& b) {
    b.Operation(MetaOperation_StreamMembers, &HandleMetaOps::StreamUnavailable);
    b.Operation(MetaOperation_Convert, &HandleMetaOps::Convert);
    b.Operation(MetaOperation_StateChecksum, &HandleMetaOps::StateChecksum);
    b.Operation(MetaOperation_LoadReferencedResources, &HandleMetaOps::LoadReferencedResources);
    b.Operation(MetaOperation_QueryName, &HandleMetaOps::QueryName);
    b.Operation(MetaOperation_Equals, &HandleMetaOps::Equals);
    b.Operation(MetaOperation_ParseText, &HandleMetaOps::ParseText);
    b.Operation(MetaOperation_VisitHandles, &HandleMetaOps::VisitHandles);
}
