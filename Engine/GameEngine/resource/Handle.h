#pragma once

#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <compare>
#include <set>
#include <utility>

class MetaStream;

// A reference from one object to a resource: one pointer to the resource's record (HandleObjectInfo), null
// for the empty handle. A handle holds one reference on its record; copying counts another, releasing drops
// it (one atomic add each). GetObject loads on demand and stamps the record as used in this frame.
//
// Handles are plain values: one handle must not be changed by two threads at once, but different handles
// to one record may be copied and released on any thread.
class HandleBase {
public:
    HandleBase() = default;
    explicit HandleBase(HandleObjectInfo* record) : mpHandleObjectInfo(record) {
        if (record) record->ModifyRefCount(+1);
    }
    HandleBase(const HandleBase& other) : HandleBase(other.mpHandleObjectInfo) {}
    HandleBase(HandleBase&& other) noexcept : mpHandleObjectInfo(std::exchange(other.mpHandleObjectInfo, nullptr)) {}
    ~HandleBase() { Clear(); }

    // The new record is counted before the old one is released, so assigning a handle to itself is safe.
    HandleBase& operator=(const HandleBase& other) {
        SetObjectInfo(other.mpHandleObjectInfo);
        return *this;
    }
    HandleBase& operator=(HandleBase&& other) noexcept {
        if (this != &other) Adopt(std::exchange(other.mpHandleObjectInfo, nullptr));
        return *this;
    }

    void SetObjectInfo(HandleObjectInfo* record) {
        if (record) record->ModifyRefCount(+1);
        Adopt(record);
    }
    void Clear() { Adopt(nullptr); }
    // Takes over one reference the caller already holds on the record and releases the old record.
    void Adopt(HandleObjectInfo* record) {
        HandleObjectInfo* old = std::exchange(mpHandleObjectInfo, record);
        if (old) old->ModifyRefCount(-1);
    }
    // The table's record of the address (made when absent, with the type); the empty handle when the table
    // does not exist.
    void SetObjectInfoFromAddress(const ResourceAddress& address, MetaClassDescription* type);

    // The object, loaded on demand; null for the empty handle, a record with the empty name, or a failed
    // load. Never takes a lock.
    void* GetObject() const {
        HandleObjectInfo* record = mpHandleObjectInfo;
        return record ? record->GetObjectPointer() : nullptr;
    }
    // GetObject for a resource the game may lack (an optional file): null, without a console line of
    // failure, when no location has it.
    void* GetObjectIfPresent() const {
        HandleObjectInfo* record = mpHandleObjectInfo;
        return record ? record->GetObjectPointerIfPresent() : nullptr;
    }
    // GetObject's steps; answers whether an object is now attached.
    bool EnsureLoaded() const { return GetObject() != nullptr; }
    // The record's eLoaded flag; never loads.
    bool IsLoaded() const { return mpHandleObjectInfo && mpHandleObjectInfo->IsLoaded(); }
    bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    Symbol GetObjectName() const { return mpHandleObjectInfo ? mpHandleObjectInfo->GetObjectName() : Symbol(); }
    MetaClassDescription* GetTypeDescription() const {
        return mpHandleObjectInfo ? mpHandleObjectInfo->GetTypeDescription() : nullptr;
    }
    ResourceAddress GetResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    ConcreteLocationRef GetLocation() const;
    bool HasGeneratedName() const {
        return mpHandleObjectInfo && mpHandleObjectInfo->HasFlags(HandleObjectInfo::eGeneratedName);
    }
    // A record with an object that nothing keeps: not loading, purgeable, not transient, unlocked, and not
    // stamped by the frame being rendered.
    bool IsEvictable() const;

    // Writes the object back to its location; false for the empty handle.
    bool Save();
    // Re-reads the resource, dropping changes in memory; false for the empty handle.
    bool Revert();
    // The render layer's stamp for resources drawn in this frame.
    void Touch() const {
        if (mpHandleObjectInfo) mpHandleObjectInfo->Touch();
    }

    // Empty handles are equal; an empty and a set one are not; when both records hold an object, the same
    // object; otherwise the same record.
    // In line: parent walks compare handles at every step.
    bool operator==(const HandleBase& other) const {
        HandleObjectInfo* a = mpHandleObjectInfo;
        HandleObjectInfo* b = other.mpHandleObjectInfo;
        if (!a || !b) return a == b;
        void* objectA = a->GetObject();
        void* objectB = b->GetObject();
        if (objectA && objectB) return objectA == objectB;
        return a == b;
    }
    // By the name's 64-bit value; an empty handle orders as the empty Symbol.
    friend std::strong_ordering operator<=>(const HandleBase& a, const HandleBase& b) {
        return a.GetObjectName().GetCRC() <=> b.GetObjectName().GetCRC();
    }
    friend std::strong_ordering operator<=>(const HandleBase& a, const Symbol& b) {
        return a.GetObjectName().GetCRC() <=> b.GetCRC();
    }

    // The empty handle: what " (empty)" parses to.
    static const HandleBase& EmptyHandle();
    // A handle on the shared empty record (the empty handle while that record does not exist).
    static HandleBase EmptyRecordHandle() { return HandleBase(HandleObjectInfo::EmptyRecord()); }

protected:
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

// What handle collection (operation 62) fills: the records of the resources an object uses, once each.
struct UsedResourceCollector {
    void* mpOwner = nullptr;
    std::set<HandleObjectInfo*> mResources;
};
constexpr int32_t kMetaOperation_CollectUsedResources = 62;

// A handle whose object is of type T: same layout, typed accessor, made from a name with T's description.
template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    // Takes the other handle's record as it is.
    explicit Handle(const HandleBase& other) : HandleBase(other) {}
    explicit Handle(HandleObjectInfo* record) : HandleBase(record) {}
    explicit Handle(const ResourceAddress& address) { SetObjectInfoFromAddress(address, TypeDescriptionOf<T>()); }
    explicit Handle(const String& name) : Handle(ResourceAddress(name)) {}
    explicit Handle(const char* name) : Handle(ResourceAddress(name)) {}
    explicit Handle(const Symbol& name) : Handle(ResourceAddress(name)) {}

    T* GetObject() const { return static_cast<T*>(HandleBase::GetObject()); }
    T* GetObjectIfPresent() const { return static_cast<T*>(HandleBase::GetObjectIfPresent()); }
    void SetName(const ResourceAddress& address) { SetObjectInfoFromAddress(address, TypeDescriptionOf<T>()); }

    // Operations 74 and 6 of the description (below).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_Convert(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData);
};

// A handle that also holds one lock on its record, so that neither the object cache nor Unload drops the
// object. The lock is taken after the reference and given back before it. Change it only through its own
// members: the HandleBase ones would leave the lock behind.
template <class T>
class HandleLock : public Handle<T> {
public:
    HandleLock() = default;
    HandleLock(const HandleLock& other) : Handle<T>(other) { AddLock(); }
    HandleLock(HandleLock&& other) noexcept : Handle<T>(std::move(other)) {}
    explicit HandleLock(const HandleBase& other) : Handle<T>(other) { AddLock(); }
    explicit HandleLock(const ResourceAddress& address) : Handle<T>(address) { AddLock(); }
    explicit HandleLock(const String& name) : Handle<T>(name) { AddLock(); }
    explicit HandleLock(const char* name) : Handle<T>(name) { AddLock(); }
    ~HandleLock() { DropLock(); }

    HandleLock& operator=(const HandleLock& other) {
        Assign(other);
        return *this;
    }
    HandleLock& operator=(HandleLock&& other) noexcept {
        if (this != &other) {
            DropLock();
            this->Adopt(std::exchange(other.mpHandleObjectInfo, nullptr));
        }
        return *this;
    }
    HandleLock& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }

    // Gives back the old record's lock, takes the new record (reference first, then release of the old one,
    // so assigning a lock handle to itself keeps its record), and locks it.
    void Assign(const HandleBase& other) {
        HandleObjectInfo* record = other.GetHandleObjectInfo();
        DropLock();
        this->SetObjectInfo(record);
        AddLock();
    }
    void SetObjectInfoFromAddress(const ResourceAddress& address, MetaClassDescription* type) {
        HandleLock old(std::move(*this));
        HandleBase::SetObjectInfoFromAddress(address, type);
        AddLock();
    }
    void Clear() {
        DropLock();
        HandleBase::Clear();
    }

    // Operations 10 and 6 of the description (below).
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    static int32_t MetaOperation_Convert(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData);

private:
    void AddLock() {
        if (this->mpHandleObjectInfo) this->mpHandleObjectInfo->ModifyLockCount(+1);
    }
    void DropLock() {
        if (this->mpHandleObjectInfo) this->mpHandleObjectInfo->ModifyLockCount(-1);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Type descriptions
//
// Handle<T>: flags 0x20000 (handle) and 0x4, base member "Baseclass_HandleBase", the shared handle lifetime
// table, operations 74, 15, 9, 6, 13, 24, 48, 10, 54. HandleLock<T>: flag 0x4, no members, the shared lock
// lifetime table, operations 74, 15, 23, 10, 9, 6. Both are named by their resource type ("Handle<Scene>",
// "HandleLock<Scene>"), and their names are file format.
//
// In a stream a Handle<T> is its resource name only (T is known from the description); a HandleLock<T>
// and a HandleBase are the name followed by the name hash of the resource's type. Streams of format 4 and
// below hold the name as text.

template <>
struct MetaTypeName<HandleBase> {
    static constexpr auto kName = MetaName("HandleBase");
};
template <class T>
struct MetaTypeName<Handle<T>> {
    static constexpr auto kName = MetaTemplateName("Handle", MetaTypeName<T>::kName);
};
template <class T>
struct MetaTypeName<HandleLock<T>> {
    static constexpr auto kName = MetaTemplateName("HandleLock", MetaTypeName<T>::kName);
};

// The lifetime tables every Handle<T> and every HandleLock<T> share: the layout does not depend on T.
extern const MetaLifetimeTable kHandleLifetime;
extern const MetaLifetimeTable kHandleLockLifetime;

// Operations shared by every handle type.
int32_t HandleBaseStream(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleBaseConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleLockStream(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleStateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleEquals(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleLoadReferencedResources(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                      void* userData);
int32_t HandleQueryName(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleVisit(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t HandleLockFormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// The bodies of the operations that differ by resource type, which hand over T's description (and, for
// lock handles, the description of Handle<T>).
namespace HandleMetaDetail {
int32_t StreamTyped(HandleBase& handle, MetaStream* stream, MetaClassDescription* resourceType);
int32_t ConvertTyped(HandleBase& handle, MetaClassDescription* type, void* userData,
                     MetaClassDescription* resourceType);
int32_t LockParseTextTyped(HandleBase& lockHandle, const String& text, MetaClassDescription* resourceType);
int32_t LockConvertTyped(HandleBase& lockHandle, MetaClassDescription* type, void* userData,
                         MetaClassDescription* resourceType, MetaClassDescription* handleType);
} // namespace HandleMetaDetail

template <class T>
int32_t Handle<T>::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    return HandleMetaDetail::StreamTyped(*static_cast<HandleBase*>(object), static_cast<MetaStream*>(userData),
                                         TypeDescriptionOf<T>());
}

template <class T>
int32_t Handle<T>::MetaOperation_Convert(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                         void* userData) {
    if (!object) return eMetaOp_Fail;
    return HandleMetaDetail::ConvertTyped(*static_cast<HandleBase*>(object), type, userData, TypeDescriptionOf<T>());
}

template <class T>
int32_t HandleLock<T>::MetaOperation_ParseText(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    return HandleMetaDetail::LockParseTextTyped(*static_cast<HandleBase*>(object),
                                                *static_cast<const String*>(userData), TypeDescriptionOf<T>());
}

template <class T>
int32_t HandleLock<T>::MetaOperation_Convert(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                             void* userData) {
    if (!object) return eMetaOp_Fail;
    return HandleMetaDetail::LockConvertTyped(*static_cast<HandleBase*>(object), type, userData,
                                              TypeDescriptionOf<T>(), TypeDescriptionOf<Handle<T>>());
}

// Computed values of handles (operation 48): a handle cannot be interpolated, so a result counts all or
// nothing and blending it into an output copies the handle, whatever the factor and the weights. The
// value starts empty: an initial value is not taken.
void HandleComputedValueBlendInto(HandleBase& output, const HandleBase& value);

template <class T>
struct ComputedValueOps<Handle<T>> {
    static float GetContribution(const ComputedValue<Handle<T>>& record) {
        return ComputedValueAllOrNothing(record.mContribution);
    }
    static void BlendInto(const ComputedValue<Handle<T>>& record, Handle<T>& output, float) {
        HandleComputedValueBlendInto(output, record.mValue);
    }
    static void TakeInitialValue(ComputedValue<Handle<T>>&, const Handle<T>&) {}
};

template <class T>
void DescribeHandle(MetaTypeBuilder<Handle<T>>& b) {
    b.AddFlags(MetaFlag_Handle | 0x4);
    b.Lifetime(&kHandleLifetime);
    b.template Base<HandleBase>();
    b.Operation(MetaOperation_StreamMembers, &Handle<T>::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StateChecksum, &HandleStateChecksum);
    b.Operation(MetaOperation_Equals, &HandleEquals);
    b.Operation(MetaOperation_Convert, &Handle<T>::MetaOperation_Convert);
    b.Operation(MetaOperation_LoadReferencedResources, &HandleLoadReferencedResources);
    b.Operation(MetaOperation_QueryName, &HandleQueryName);
    b.Operation(MetaOperation_NewComputedValue, &ComputedValueDerived<Handle<T>>::MetaOperation_NewComputedValue);
    b.Operation(MetaOperation_ParseText, &HandleParseText);
    b.Operation(MetaOperation_VisitHandles, &HandleVisit);
}

template <class T>
void DescribeHandleLock(MetaTypeBuilder<HandleLock<T>>& b) {
    b.AddFlags(0x4);
    b.Lifetime(&kHandleLockLifetime);
    b.Operation(MetaOperation_StreamMembers, &HandleLockStream);
    b.Operation(MetaOperation_StateChecksum, &HandleStateChecksum);
    b.Operation(MetaOperation_FormatText, &HandleLockFormatText);
    b.Operation(MetaOperation_ParseText, &HandleLock<T>::MetaOperation_ParseText);
    b.Operation(MetaOperation_Equals, &HandleEquals);
    b.Operation(MetaOperation_Convert, &HandleLock<T>::MetaOperation_Convert);
}

template <>
struct MetaTypeSetUp<HandleBase> {
    static void Describe(MetaTypeBuilder<HandleBase>& b);
};
template <class T>
struct MetaTypeSetUp<Handle<T>> {
    static void Describe(MetaTypeBuilder<Handle<T>>& b) { DescribeHandle<T>(b); }
};
template <class T>
struct MetaTypeSetUp<HandleLock<T>> {
    static void Describe(MetaTypeBuilder<HandleLock<T>>& b) { DescribeHandleLock<T>(b); }
};
