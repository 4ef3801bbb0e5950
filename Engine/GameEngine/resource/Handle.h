#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ResourceAddress.h"

#include <compare>
#include <utility>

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
    bool operator==(const HandleBase& other) const;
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
    void SetName(const ResourceAddress& address) { SetObjectInfoFromAddress(address, TypeDescriptionOf<T>()); }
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

private:
    void AddLock() {
        if (this->mpHandleObjectInfo) this->mpHandleObjectInfo->ModifyLockCount(+1);
    }
    void DropLock() {
        if (this->mpHandleObjectInfo) this->mpHandleObjectInfo->ModifyLockCount(-1);
    }
};

// Type descriptions. Handle<T>: flags 0x20000 (handle) and 0x4, base member "Baseclass_HandleBase";
// HandleLock<T>: flag 0x4. Both are named by their resource type ("Handle<Scene>", "HandleLock<Scene>").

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

// The operations that differ by resource type take the type's description; the others are shared.
namespace HandleMetaOps {

// Streaming (74) goes through the meta stream, whose handle form is written with it.
int32_t StreamUnavailable(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t Convert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t ConvertTyped(void* object, MetaClassDescription* type, void* userData, MetaClassDescription* resourceType);
int32_t Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t LoadReferencedResources(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t QueryName(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Lock handles.
int32_t LockFormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t LockParseTextTyped(void* object, void* userData, MetaClassDescription* resourceType);
int32_t LockConvertTyped(void* object, MetaClassDescription* type, void* userData,
                         MetaClassDescription* resourceType, MetaClassDescription* handleType);

template <class T>
int32_t ConvertTo(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    return ConvertTyped(object, type, userData, TypeDescriptionOf<T>());
}
template <class T>
int32_t LockParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    return LockParseTextTyped(object, userData, TypeDescriptionOf<T>());
}
template <class T>
int32_t LockConvertTo(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    return LockConvertTyped(object, type, userData, TypeDescriptionOf<T>(), TypeDescriptionOf<Handle<T>>());
}

// A lock handle reached untyped takes the record (reference and lock) and gives back the old one's.
void LockAssign(HandleBase& lockHandle, HandleObjectInfo* record);

} // namespace HandleMetaOps

template <>
struct MetaTypeSetUp<HandleBase> {
    static void Describe(MetaTypeBuilder<HandleBase>& b);
};

template <class T>
struct MetaTypeSetUp<Handle<T>> {
    static void Describe(MetaTypeBuilder<Handle<T>>& b) {
        b.AddFlags(MetaFlag_Handle | 0x4);
        b.template Base<HandleBase>();
        b.Operation(MetaOperation_StreamMembers, &HandleMetaOps::StreamUnavailable);
        b.Operation(MetaOperation_StateChecksum, &HandleMetaOps::StateChecksum);
        b.Operation(MetaOperation_Equals, &HandleMetaOps::Equals);
        b.Operation(MetaOperation_Convert, &HandleMetaOps::ConvertTo<T>);
        b.Operation(MetaOperation_LoadReferencedResources, &HandleMetaOps::LoadReferencedResources);
        b.Operation(MetaOperation_QueryName, &HandleMetaOps::QueryName);
        b.Operation(MetaOperation_ParseText, &HandleMetaOps::ParseText);
        b.Operation(MetaOperation_VisitHandles, &HandleMetaOps::VisitHandles);
    }
};

template <class T>
struct MetaTypeSetUp<HandleLock<T>> {
    static void Describe(MetaTypeBuilder<HandleLock<T>>& b) {
        b.AddFlags(0x4);
        b.Operation(MetaOperation_StreamMembers, &HandleMetaOps::StreamUnavailable);
        b.Operation(MetaOperation_StateChecksum, &HandleMetaOps::StateChecksum);
        b.Operation(MetaOperation_FormatText, &HandleMetaOps::LockFormatText);
        b.Operation(MetaOperation_ParseText, &HandleMetaOps::LockParseText<T>);
        b.Operation(MetaOperation_Equals, &HandleMetaOps::Equals);
        b.Operation(MetaOperation_Convert, &HandleMetaOps::LockConvertTo<T>);
    }
};
