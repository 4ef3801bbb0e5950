/*
 * Describes property sets, their key records, the tree of keys and the parent list to the meta
 * system, and gives sets their resource records. The Describe functions at the centre install the
 * lifetime tables and operation callbacks defined above them, so control arrives mostly through
 * those tables rather than by direct calls. Attaching a set to a record stores the record in the
 * set and then registers each set held as a key value under a record of its own; detaching undoes
 * that registration. A set that has no record can still produce a handle to itself, and the record
 * made for it is flagged so that attach and release treat it differently.
 */
#include "GameEngine/props/PropertySet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PatchSetPreferences.h"
#include "GameEngine/props/PropertySetInternal.h"
#include "GameEngine/props/PropertySetStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"

#include <utility>
#include <vector>

namespace {

// ---- Lifetimes ------------------------------------------------------------------------------------------

void* NewSet() {
    // Allocation and construction are split so that a null result from the class allocator is
    // returned as null instead of being constructed on.
    void* place = PropertySet::operator new(sizeof(PropertySet));
    return place ? new (place) PropertySet() : nullptr;
}
void DeleteSet(void* set) { delete static_cast<PropertySet*>(set); }
void ConstructSet(void* place) { new (place) PropertySet(); }
void CopySet(void* place, const void* source) { new (place) PropertySet(*static_cast<const PropertySet*>(source)); }
void DestroySet(void* set) { static_cast<PropertySet*>(set)->~PropertySet(); }

// The slots are positional: create and delete work on heap objects, while construct, copy and
// destroy work on storage the caller provides and must not free it.
constexpr MetaLifetimeTable kSetLifetime{&NewSet, &DeleteSet, &ConstructSet, &CopySet, &DestroySet, nullptr};

void* NewKey() {
    void* place = PropertySet::KeyInfo::operator new(sizeof(PropertySet::KeyInfo));
    return place ? new (place) PropertySet::KeyInfo() : nullptr;
}
void DeleteKey(void* key) { delete static_cast<PropertySet::KeyInfo*>(key); }
void ConstructKey(void* place) { new (place) PropertySet::KeyInfo(); }
// Key records are never copied through their description.
void CopyKey(void* place, const void*) { new (place) PropertySet::KeyInfo(); }
void DestroyKey(void* key) { static_cast<PropertySet::KeyInfo*>(key)->~PropertySetKeyInfo(); }

constexpr MetaLifetimeTable kKeyLifetime{&NewKey, &DeleteKey, &ConstructKey, &CopyKey, &DestroyKey, nullptr};

using KeyMap = PropertySet::KeyMap;

// The tree links records it does not own, so emptying it has to delete each one. Disposing while
// clearing avoids stepping on from a record that is already freed; afterwards the map is empty and
// still usable.
void DisposeKeys(KeyMap* map) {
    map->clear_and_dispose([](PropertySet::KeyInfo* key) { delete key; });
}
void* NewKeyMap() { return EngineNew<KeyMap>(); }
void DeleteKeyMap(void* map) {
    // DisposeKeys dereferences the map, so null has to be turned away first.
    if (!map) return;
    DisposeKeys(static_cast<KeyMap*>(map));
    EngineDelete(static_cast<KeyMap*>(map));
}
void ConstructKeyMap(void* place) { new (place) KeyMap(); }
// A copied tree starts empty: its records belong to the original.
void CopyKeyMap(void* place, const void*) { new (place) KeyMap(); }
void DestroyKeyMap(void* map) {
    // The records go first, while the tree can still reach them; the storage itself stays with the
    // caller.
    DisposeKeys(static_cast<KeyMap*>(map));
    static_cast<KeyMap*>(map)->~KeyMap();
}

constexpr MetaLifetimeTable kKeyMapLifetime{&NewKeyMap, &DeleteKeyMap, &ConstructKeyMap, &CopyKeyMap,
                                            &DestroyKeyMap, nullptr};

// ---- Operations -----------------------------------------------------------------------------------------

// A key folds only its value into the checksum.
int32_t KeyStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* key = static_cast<PropertySet::KeyInfo*>(object);
    MetaClassDescription* type = key->GetType();
    void* value = key->GetValue();
    // A key without a type or value has nothing to fold. KeyMapStateChecksum counts any answer but
    // success as a failure, so one such key makes the whole tree answer failure.
    if (!type || !value) return eMetaOp_NotApplicable;
    return MetaPerformOperation(value, type, nullptr, MetaOperation_StateChecksum, userData);
}

// A failing key does not stop the walk: the remaining keys are still folded into the checksum in
// tree order, and the failure shows only in the final answer.
int32_t KeyMapStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    MetaClassDescription* keyType = TypeDescriptionOf<PropertySet::KeyInfo>();
    bool ok = true;
    for (PropertySet::KeyInfo& key : *static_cast<KeyMap*>(object))
        if (MetaPerformOperation(&key, keyType, nullptr, MetaOperation_StateChecksum, userData) != eMetaOp_Succeed)
            ok = false;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The parent list folds each handle in order; a handle that answers 2 does not fail the list.
int32_t ParentListStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // Only an outright failure counts here, unlike in the key tree, where every answer other than
    // success does.
    MetaClassDescription* handleType = TypeDescriptionOf<Handle<PropertySet>>();
    bool ok = true;
    for (Handle<PropertySet>& handle : *static_cast<List<Handle<PropertySet>>*>(object))
        if (MetaPerformOperation(&handle, handleType, nullptr, MetaOperation_StateChecksum, userData) == eMetaOp_Fail)
            ok = false;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t SetAssignName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// The default attach answers only whether the type embeds resources; sets answer success whatever it says,
// so it is not asked.
int32_t SetAttachToHandle(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // userData carries the record being attached to; with none there is nothing to do, and that is
    // still success.
    auto* set = static_cast<PropertySet*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    if (!record) return eMetaOp_Succeed;
    // This keeps a record the set already has, so the set may end up with a different one than was
    // passed in. That is why parked children are adopted only after comparing the two.
    set->SetHandleObjectInfo(record);
    set->DropParentLoops();
    // A reload: the children of the set this one replaces register with it.
    if (set->GetHandleObjectInfo() == record) PropertySetInternal::AdoptParkedChildren(set, record);
    // The second flag remembers that the lock was taken. Attaching the same set twice therefore
    // raises the lock count by one, not two.
    if (set->HasFlags(PropertySet::eKeepLoaded) && !set->HasFlags(PropertySet::eKeepLoadedLocked)) {
        set->AddFlags(PropertySet::eKeepLoadedLocked);
        record->ModifyLockCount(+1);
    }
    // GetHandleToSelf adds eGeneratedRecord only after the record has been created, so during that
    // first attach only the record's own flag can answer this test.
    if (!record->HasAnyFlag(HandleObjectInfo::eGeneratedName) && !set->HasFlags(PropertySet::eGeneratedRecord))
        set->RegisterEmbeddedProperties(record);
    return eMetaOp_Succeed;
}

int32_t SetDetachFromHandle(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    // Mirrors the attach test: a set on a generated record leaves its embedded sets alone.
    if (!set->HasFlags(PropertySet::eGeneratedRecord)) set->ReleaseEmbeddedProperties();
    if (record && record->HasAnyFlag(HandleObjectInfo::eCacheObject)) set->DetachChildren();
    return eMetaOp_Succeed;
}

// Reaches handles inside key values as well as the parent handles. Keys without a type and empty
// parents are skipped, and the answers of the nested visits are ignored.
int32_t SetVisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    for (PropertySet::KeyInfo& key : set->mKeyMap)
        if (MetaClassDescription* type = key.GetType())
            MetaPerformOperation(key.GetValue(), type, nullptr, MetaOperation_VisitHandles, userData);
    MetaClassDescription* handleType = TypeDescriptionOf<Handle<PropertySet>>();
    for (Handle<PropertySet>& parent : set->mParentList)
        if (!parent.IsEmpty())
            MetaPerformOperation(&parent, handleType, nullptr, MetaOperation_VisitHandles, userData);
    return eMetaOp_Succeed;
}

} // namespace

// ---- Descriptions ---------------------------------------------------------------------------------------

void MetaTypeSetUp<PropertySet>::Describe(MetaTypeBuilder<PropertySet>& b) {
    // Preferences are loaded through this description: resource's patch sets may store entries in them.
    InstallPatchSetPreferences();
    b.Extension("prop");
    b.Lifetime(&kSetLifetime);
    b.Member("mPropVersion", &PropertySet::mPropVersion);
    // The flag word is a plain 32-bit integer described as stored files name it.
    static_assert(sizeof(PropertySet::mPropertyFlags) == sizeof(Flags));
    b.Member("mPropertyFlags", MetaFieldOffset(&PropertySet::mPropertyFlags), TypeDescriptionOf<Flags>());
    b.Member("mParentList", &PropertySet::mParentList);
    // The tree stays out of plain member serialization; sets install their own StreamMembers
    // operation below.
    b.Member("mKeyMap", &PropertySet::mKeyMap, MetaFlag_NotSerialized);
    b.Operation(MetaOperation_StreamMembers, &PropertySetStream::StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &PropertySetStream::StreamFinish);
    b.Operation(MetaOperation_AssignName, &SetAssignName);
    b.Operation(MetaOperation_OnAttachToHandle, &SetAttachToHandle);
    b.Operation(MetaOperation_OnDetachFromHandle, &SetDetachFromHandle);
    b.Operation(MetaOperation_LoadResource, &PropertySetStream::LoadResource);
    b.Operation(MetaOperation_SaveResource, &PropertySetStream::SaveResource);
    b.Operation(MetaOperation_LoadFromLocation, &PropertySetStream::CopyResource);
    b.Operation(MetaOperation_DeleteResource, &PropertySetStream::DeleteResource);
    b.Operation(MetaOperation_VisitHandles, &SetVisitHandles);
    // Saves run in the background: a set that goes away or whose resource is deleted meets its save first.
    PropertySet::sWaitForPendingSave = &PropertySetStream::WaitForPendingSave;
    PropertySet::sCancelPendingSave = &PropertySetStream::CancelPendingSave;
}

void MetaTypeSetUp<PropertySet::KeyInfo>::Describe(MetaTypeBuilder<PropertySet::KeyInfo>& b) {
    b.Lifetime(&kKeyLifetime);
    b.Member("mKeyName", &PropertySet::KeyInfo::mKeyName);
    // Registering by offset bypasses the check of the field's real type, so the sizes are compared
    // here at compile time.
    static_assert(sizeof(PropertySet::KeyInfo::mFlags) == sizeof(Flags));
    b.Member("mFlags", MetaFieldOffset(&PropertySet::KeyInfo::mFlags), TypeDescriptionOf<Flags>(), MetaFlag_NotSerialized);
    b.Member("mValue", &PropertySet::KeyInfo::mValue);
    b.Operation(MetaOperation_StateChecksum, &KeyStateChecksum);
}

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<PropertyValue>::Describe(MetaTypeBuilder<PropertyValue>&) {}

// No members are described, so work on the keys has to come through operations such as the
// checksum, which walks the tree itself.
void MetaTypeSetUp<PropertySet::KeyMap>::Describe(MetaTypeBuilder<PropertySet::KeyMap>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
    b.Lifetime(&kKeyMapLifetime);
    b.Operation(MetaOperation_StateChecksum, &KeyMapStateChecksum);
}

void MetaTypeSetUp<List<Handle<PropertySet>>>::Describe(MetaTypeBuilder<List<Handle<PropertySet>>>& b) {
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    b.Operation(MetaOperation_StreamMembers, &PropertySetStream::StreamParentList);
    b.Operation(MetaOperation_StreamFinish, &PropertySetStream::FinishParentList);
    b.Operation(MetaOperation_StateChecksum, &ParentListStateChecksum);
}

// ---- Handles to sets ------------------------------------------------------------------------------------

void PropertySet::SetHandleObjectInfo(HandleObjectInfo* record) {
    // The first record wins, and no reference is counted here. Moving a set to another record
    // means writing the field directly, as RegisterEmbeddedSet does, or clearing it first.
    if (!mpHandleObjectInfo) mpHandleObjectInfo = record;
}

// Tries the stored record, then a child's parent list, and only then creates a record. An empty
// handle means failure.
Handle<PropertySet> PropertySet::GetHandleToSelf() {
    if (mpHandleObjectInfo) return Handle<PropertySet>(mpHandleObjectInfo);
    // A set with children is already named by a handle in their parent lists, so that record is
    // found and remembered. If the first child has no matching entry the answer is empty, rather
    // than a second record for the same object.
    if (!mChildren.empty()) {
        for (const Handle<PropertySet>& entry : mChildren.front()->mParentList)
            if (LoadedSet(entry) == this) {
                SetHandleObjectInfo(entry.GetHandleObjectInfo());
                return entry;
            }
        return Handle<PropertySet>();
    }
    // Two references come with the record: the answer's and the set's own. On a record just made both are
    // counted with the table's in one plain store, no locked operation after the stores that built it.
    HandleObjectInfo* record =
        HandleObjectInfoTable::CreateCountedForObject(this, TypeDescriptionOf<PropertySet>(), false, 2);
    if (!record) return Handle<PropertySet>();
    Handle<PropertySet> self;
    // Takes over one of the two counted references without adding another.
    self.Adopt(record);
    // The record leads to a different object, so both references are given back: two added, one
    // dropped here and one when self goes out of scope, a net change of zero.
    if (record->GetObject() != this) {
        record->ModifyRefCount(-1); // the set's, not taken after all; the answer's goes with self
        return Handle<PropertySet>();
    }
    // The attach operation adopted the record already.
    mpHandleObjectInfo = record;
    // Marks the record as one made on demand; ReleaseEmbeddedSet leaves such a record in place.
    AddFlags(eGeneratedRecord);
    return self;
}

// ---- Embedded sets --------------------------------------------------------------------------------------

String PropertySet::GetEmbeddedName(HandleObjectInfo* ownerRecord, const Symbol& key) {
    if (!ownerRecord) return String();
    // Owner name CRC 12 and key CRC 34 give "12-34 Embedded Properties", so the same owner and key
    // always lead to the same name.
    return String::Format("%llu-%llu Embedded Properties",
                          static_cast<unsigned long long>(ownerRecord->GetObjectName().GetCRC()),
                          static_cast<unsigned long long>(key.GetCRC()));
}

void PropertySet::RegisterEmbeddedSet(HandleObjectInfo* ownerRecord, const Symbol& key, PropertySet* embedded) {
    if (!ownerRecord || !embedded) return;
    // The cache pins and locks the record, so that it never drops a set that lives inside another.
    HandleBase handle;
    ObjectCache::HandleFromSymbol(handle, Symbol(GetEmbeddedName(ownerRecord, key)), embedded,
                                  TypeDescriptionOf<PropertySet>());
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord()) return;
    if (record->GetObject() != embedded) {
        // The name leads to another object: leave it as it was found, apart from the pin.
        record->ModifyLockCount(-1);
        return;
    }
    // Assigned directly, since SetHandleObjectInfo would keep an earlier record.
    embedded->mpHandleObjectInfo = record;
    embedded->AddFlags(eEmbeddedSet);
}

void PropertySet::ReleaseEmbeddedSet(PropertySet* embedded) {
    if (!embedded) return;
    // Deepest sets first: this call and ReleaseEmbeddedProperties recurse into each other through
    // every level of nesting.
    embedded->ReleaseEmbeddedProperties();
    HandleObjectInfo* record = embedded->mpHandleObjectInfo;
    if (!record || embedded->HasFlags(eGeneratedRecord)) return;
    embedded->mpHandleObjectInfo = nullptr;
    // Holds a reference so that the record outlasts the detach below. The object is compared first
    // because the record may lead to another set by now, which must stay attached.
    const Handle<PropertySet> keep(record);
    if (record->GetObject() == embedded) ObjectCache::DetachRecordObject(record);
}

// Covers only this set's own keys; sets nested deeper are registered when the set holding them is
// attached to its record.
void PropertySet::RegisterEmbeddedProperties(HandleObjectInfo* ownerRecord) {
    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    for (KeyInfo& key : mKeyMap)
        if (key.GetType() == setType) RegisterEmbeddedSet(ownerRecord, key.mKeyName, static_cast<PropertySet*>(key.GetValue()));
}

// Uses the same exact type test as registration; a key with a null value is passed over by
// ReleaseEmbeddedSet.
void PropertySet::ReleaseEmbeddedProperties() {
    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    for (KeyInfo& key : mKeyMap)
        if (key.GetType() == setType) ReleaseEmbeddedSet(static_cast<PropertySet*>(key.GetValue()));
}
