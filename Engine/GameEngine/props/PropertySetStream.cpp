#include "GameEngine/props/PropertySetStream.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <map>
#include <new>
#include <vector>

namespace {

constexpr const char* kStreamChannel = "PropertySet";

// Sets nested inside sets (embedded values, legacy tails) are read recursively; a stream cannot nest them
// deeper than this.
constexpr int32_t kMaxNesting = 64;
thread_local int32_t tNesting = 0;

class NestingScope {
public:
    NestingScope() { ++tNesting; }
    ~NestingScope() { --tNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
    bool TooDeep() const { return tNesting > kMaxNesting; }
};

const char* NameOf(MetaStream* stream) {
    const Symbol* name = stream->StreamName();
    return name ? name->ToDecimalText() : "(unnamed stream)";
}

// The bytes left in the current section after the position (the innermost block may end sooner).
uint64_t BytesLeft(MetaStream* stream) {
    const uint64_t size = stream->StreamSize();
    const uint64_t position = stream->StreamPosition();
    return size > position ? size - position : 0;
}

bool IsWriting(MetaStream* stream) { return stream->mMode == eMetaStream_Write; }

// Parents stored by name: those whose own record was generated (in-memory sets without a resource name)
// and generated sets cannot be found again by name, so they are not stored.
bool IsStorableParent(const Handle<PropertySet>& parent) {
    PropertySet* set = PropertySet::LoadedSet(parent);
    if (!set) return true;
    if (set->HasFlags(PropertySet::eGeneratedSet) || set->HasFlags(PropertySet::eGeneratedRecord)) return false;
    HandleObjectInfo* record = parent.GetHandleObjectInfo();
    return !record->HasAnyFlag(HandleObjectInfo::eGeneratedName);
}

// ---- Writing --------------------------------------------------------------------------------------------

int32_t WriteSet(PropertySet* set, MetaClassDescription* type, MetaMemberEntry* member, MetaStream* stream) {
    if (set->mPropVersion == 0) set->mPropVersion = 1;
    if (set->HasFlags(PropertySet::eModifiedSinceWrite)) {
        if (HandleObjectInfo* record = set->GetHandleObjectInfo()) record->SetNonPurgable(false);
        set->ClearFlags(PropertySet::eModifiedSinceWrite);
    }
    const uint32_t runtimeFlags = set->mPropertyFlags & (PropertySet::eKeepLoaded | PropertySet::eKeepLoadedLocked);
    set->ClearFlags(runtimeFlags);

    List<Handle<PropertySet>> all;
    all.swap(set->mParentList);
    int32_t result = eMetaOp_Succeed;
    try {
        if (!set->HasFlags(PropertySet::eRuntimeSet))
            for (const Handle<PropertySet>& parent : all)
                if (IsStorableParent(parent)) set->mParentList.push_back(parent);
    } catch (const std::bad_alloc&) {
        result = eMetaOp_Fail;
    }
    if (result == eMetaOp_Succeed) result = MetaDefaultStreamMembers(set, type, member, stream);
    set->mParentList.swap(all);
    set->AddFlags(runtimeFlags);

    // One group per value type, the keys of each in ascending order.
    std::map<MetaClassDescription*, std::vector<PropertySet::KeyInfo*>> groups;
    try {
        for (PropertySet::KeyInfo& key : set->mKeyMap)
            if (key.GetType()) groups[key.GetType()].push_back(&key);
    } catch (const std::bad_alloc&) {
        ConsoleMessage(1, kStreamChannel, "Out of memory writing a property set into %s", NameOf(stream));
        return eMetaOp_Fail;
    }

    stream->EnterBlock();
    uint32_t groupCount = static_cast<uint32_t>(groups.size());
    stream->ValueU32(&groupCount);
    for (auto& [valueType, keys] : groups) {
        Symbol typeName(valueType->mHash);
        stream->ValueSymbol(&typeName);
        uint32_t keyCount = static_cast<uint32_t>(keys.size());
        stream->ValueU32(&keyCount);
        for (PropertySet::KeyInfo* key : keys) {
            Symbol name = key->mKeyName;
            stream->ValueSymbol(&name);
            stream->EnterSymbolObject(name, 0);
            if (MetaPerformOperation(key->GetValue(), valueType, nullptr, MetaOperation_StreamMembers, stream) !=
                eMetaOp_Succeed)
                result = eMetaOp_Fail;
            stream->LeaveSymbolObject(name);
        }
    }
    stream->LeaveBlock();
    if (stream->WriteFailed()) result = eMetaOp_Fail;
    return result;
}

// ---- Reading --------------------------------------------------------------------------------------------

int32_t ReadFailure(MetaStream* stream, const char* what) {
    ConsoleMessage(1, kStreamChannel, "Property set in %s is corrupt: %s", NameOf(stream), what);
    return eMetaOp_Fail;
}

bool ReadName(MetaStream* stream, bool asText, Symbol& name, String* text = nullptr) {
    if (!asText) return stream->ValueSymbol(&name);
    String value;
    if (!stream->ValueString(&value)) return false;
    name = Symbol(value);
    if (text) *text = value;
    return true;
}

int32_t ReadKeys(PropertySet* set, MetaStream* stream) {
    const bool namesAsText = set->mPropVersion == 0;
    // Every group holds at least its type name and key count; every key at least its name.
    const uint64_t minGroup = namesAsText ? 8 : 12;
    const uint64_t minKey = namesAsText ? 4 : 8;

    uint32_t groupCount = 0;
    if (!stream->ValueU32(&groupCount)) return ReadFailure(stream, "the key block is cut short");
    if (uint64_t(groupCount) * minGroup > BytesLeft(stream)) return ReadFailure(stream, "too many value types");

    for (uint32_t g = 0; g < groupCount; ++g) {
        Symbol typeName;
        if (namesAsText) {
            String text;
            if (!stream->ValueString(&text)) return ReadFailure(stream, "a type name is cut short");
            typeName = Symbol(MetaMapLegacyTypeName(text));
        } else if (!stream->ValueSymbol(&typeName)) {
            return ReadFailure(stream, "a type name is cut short");
        }
        uint32_t keyCount = 0;
        if (!stream->ValueU32(&keyCount)) return ReadFailure(stream, "a key count is cut short");
        if (uint64_t(keyCount) * minKey > BytesLeft(stream)) return ReadFailure(stream, "too many keys");

        MetaClassDescription* type = MetaClassDescription::FindByHash(typeName.GetCRC());
        if (!type) {
            // Both names are decimal texts of one per-thread buffer: the first is copied.
            const String where(NameOf(stream));
            ConsoleMessage(1, kStreamChannel, "Property set in %s names the unknown value type %s", where.c_str(),
                           typeName.ToDecimalText());
            return eMetaOp_Fail;
        }
        if (type->HasFlags(MetaFlag_NotSerialized))
            return ReadFailure(stream, "a value type that is never stored");
        // A described type whose objects cannot be made (an abstract base) cannot hold a value.
        if (type->mpLifetime) {
            void* probe = type->New();
            if (!probe) return ReadFailure(stream, "a value type that cannot be made");
            type->Delete(probe);
        }

        for (uint32_t k = 0; k < keyCount; ++k) {
            Symbol name;
            if (!ReadName(stream, namesAsText, name)) return ReadFailure(stream, "a key name is cut short");
            PropertySet::KeyInfo* key = nullptr;
            PropertySet* owner = nullptr;
            set->FindKeyInfo(name, &key, &owner, PropertySet::eSearchCreate);
            if (!key) return ReadFailure(stream, "out of memory");
            key->SetValue(owner, nullptr, type);
            // Types that cannot be made (abstract, not constructible) cannot hold a value.
            if (key->GetType() != type) return ReadFailure(stream, "a value type that cannot be made");
            stream->EnterSymbolObject(name, 0);
            const int32_t result =
                MetaPerformOperation(key->GetValue(), type, nullptr, MetaOperation_StreamMembers, stream);
            stream->LeaveSymbolObject(name);
            if (result != eMetaOp_Succeed || stream->ReadFailed()) return ReadFailure(stream, "a value cannot be read");
        }
    }
    return eMetaOp_Succeed;
}

int32_t ReadSet(PropertySet* set, MetaClassDescription* type, MetaMemberEntry* member, MetaStream* stream) {
    NestingScope nesting;
    if (nesting.TooDeep()) return ReadFailure(stream, "sets nested too deeply");

    set->mPropVersion = 0;
    const uint32_t kept = set->mPropertyFlags &
                          (PropertySet::eKeepLoaded | PropertySet::eKeepLoadedLocked | PropertySet::eKeepFlagsOnRead);
    const int32_t members = MetaDefaultStreamMembers(set, type, member, stream);
    if (members != eMetaOp_Succeed) {
        ConsoleMessage(1, kStreamChannel, "Property set in %s is corrupt: its members cannot be read", NameOf(stream));
        return members;
    }
    constexpr uint32_t kNeverRead = PropertySet::eKeepLoaded | PropertySet::eKeepLoadedLocked |
                                    PropertySet::eKeepFlagsOnRead | PropertySet::eGeneratedRecord;
    set->mPropertyFlags = (set->mPropertyFlags & ~kNeverRead) | (kept & ~uint32_t(PropertySet::eKeepFlagsOnRead));

    stream->EnterBlock();
    int32_t result = ReadKeys(set, stream);
    if (result == eMetaOp_Succeed && set->HasFlags(PropertySet::eHasLegacyNestedSet)) {
        // An older layout's nested set follows the keys; it is read and dropped. The flag goes with it,
        // so that the set is not expected to carry one when it is read again.
        PropertySet* nested = new PropertySet();
        if (!nested) {
            result = ReadFailure(stream, "out of memory");
        } else {
            if (ReadSet(nested, type, nullptr, stream) != eMetaOp_Succeed) result = eMetaOp_Fail;
            delete nested;
        }
        set->ClearFlags(PropertySet::eHasLegacyNestedSet);
    }
    stream->LeaveBlock();
    if (stream->ReadFailed() && result == eMetaOp_Succeed) result = ReadFailure(stream, "the key block is cut short");

    if (result == eMetaOp_Succeed)
        for (const Handle<PropertySet>& parent : set->mParentList) {
            HandleObjectInfo* record = parent.GetHandleObjectInfo();
            if (record && !record->GetObjectName().IsEmpty() && !record->IsLoaded()) record->LoadOrQueue(stream);
        }
    set->mPropertyFlags = (set->mPropertyFlags & ~uint32_t(PropertySet::eKeepFlagsOnRead)) |
                          (kept & PropertySet::eKeepFlagsOnRead);
    return result;
}

} // namespace

namespace PropertySetStream {

int32_t StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto* set = static_cast<PropertySet*>(object);
    return IsWriting(stream) ? WriteSet(set, type, member, stream) : ReadSet(set, type, member, stream);
}

int32_t StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    const int32_t result = MetaDefaultStreamFinish(object, type, member, userData);
    if (!IsWriting(stream)) static_cast<PropertySet*>(object)->LinkToParents();
    return result;
}

int32_t StreamParentList(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    // The object is the list's ContainerInterface base when reached through a member walk; members of this
    // type are always the list itself.
    auto* list = static_cast<List<Handle<PropertySet>>*>(object);
    MetaClassDescription* handleType = TypeDescriptionOf<Handle<PropertySet>>();

    int32_t count = IsWriting(stream) ? static_cast<int32_t>(list->size()) : 0;
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    stream->EnterNamedObject("List", 0);
    stream->MarkArray();
    bool ok = true;
    if (IsWriting(stream)) {
        for (Handle<PropertySet>& handle : *list) {
            const int32_t token = stream->EnterAnonObject(&handle);
            ok = Handle<PropertySet>::MetaOperation_StreamMembers(&handle, handleType, nullptr, stream) == eMetaOp_Succeed && ok;
            stream->LeaveAnonObject(token);
        }
    } else if (count > 0) {
        // Each stored handle takes at least its name's length word.
        if (uint64_t(count) * 4 > BytesLeft(stream)) {
            ConsoleMessage(1, kStreamChannel, "Parent list in %s is corrupt: %d entries", NameOf(stream), count);
            ok = false;
        } else {
            for (int32_t i = 0; i < count && ok; ++i) {
                try {
                    list->emplace_back();
                } catch (const std::bad_alloc&) {
                    ok = false;
                    break;
                }
                const int32_t token = stream->EnterAnonObject(&list->back());
                ok = Handle<PropertySet>::MetaOperation_StreamMembers(&list->back(), handleType, nullptr, stream) == eMetaOp_Succeed;
                stream->LeaveAnonObject(token);
                if (list->back().IsEmpty()) list->pop_back();
            }
        }
    }
    stream->LeaveNamedObject("List");
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t FinishParentList(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

int32_t LoadResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    PropertySet::EnterLoadBatch();
    MetaOperationFn load = MetaGetDefaultOperation(MetaOperation_LoadResource);
    const int32_t result = load ? load(object, type, member, userData) : eMetaOp_NotApplicable;
    PropertySet::EndLoadBatch();
    return result;
}

namespace {

const char* SetNameOf(PropertySet* set) {
    HandleObjectInfo* record = set->GetHandleObjectInfo();
    return record ? record->GetObjectName().ToDecimalText() : "(unnamed)";
}

// A save that did not reach the file: the changes exist only in memory, so the set is marked changed again
// and its record pinned.
void RestoreModified(PropertySet* set) {
    set->AddFlags(PropertySet::eModifiedSinceWrite);
    if (HandleObjectInfo* record = set->GetHandleObjectInfo()) record->SetNonPurgable(true);
}

} // namespace

int32_t SaveResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    AsyncStreamManager* manager = GetAsyncStreamManager();
    // A write still in flight is dropped first; its completion gives back the modified mark it took, which
    // this save then takes again.
    if (set && set->mpSaveRequest) CancelPendingSave(set);
    // Writing the set clears its modified mark and lets the cache drop it again. A save that does not
    // reach the file must not: the changes exist nowhere else.
    const bool modified = set && set->HasFlags(PropertySet::eModifiedSinceWrite);
    int32_t result = eMetaOp_Fail;
    if (set && manager) {
        set->mbSaveTookChanges = modified;
        result = DefaultSaveResource(object, type, static_cast<ResourceSaveRequest*>(userData), &set->mpSaveRequest,
                                     &SaveDone);
        if (result != eMetaOp_Succeed) set->mbSaveTookChanges = false;
    } else {
        // Without the stream manager (tools, early start-up) the set is written at once.
        MetaOperationFn save = MetaGetDefaultOperation(MetaOperation_SaveResource);
        result = save ? save(object, type, member, userData) : eMetaOp_NotApplicable;
    }
    if (result != eMetaOp_Succeed && set) {
        ConsoleMessage(1, kStreamChannel, "Property set %s not saved", SetNameOf(set));
        if (modified) RestoreModified(set);
    }
    return result;
}

void SaveDone(AsyncStreamResult* result) {
    auto* set = result ? static_cast<PropertySet*>(result->mInfo.mpUserData) : nullptr;
    if (!set) return;
    set->mpSaveRequest = 0;
    const bool tookChanges = set->mbSaveTookChanges;
    set->mbSaveTookChanges = false;
    if (result->mResult == eAsyncStream_Success) return;
    // A set being destroyed keeps nothing, and its record may be going with it.
    if (set->mbSaveOwnerClosing) {
        if (result->mResult != eAsyncStream_Cancelled)
            ConsoleMessage(1, kStreamChannel, "Property set (being destroyed) not saved");
        return;
    }
    // A cancelled write was superseded or its resource deleted: only a failure is news.
    if (result->mResult != eAsyncStream_Cancelled) ConsoleMessage(1, kStreamChannel, "Property set %s not saved", SetNameOf(set));
    if (tookChanges) RestoreModified(set);
}

void WaitForPendingSave(PropertySet* set) {
    if (!set || !set->mpSaveRequest) return;
    if (AsyncStreamManager* manager = GetAsyncStreamManager()) {
        manager->WaitForRequest(set->mpSaveRequest);
        // Delivered elsewhere or not at all (the manager no longer knows it): it must not outlive the wait.
        if (set->mpSaveRequest) manager->CancelRequest(set->mpSaveRequest);
    }
    // A handle no manager knows any more is a request dropped without its completion.
    set->mpSaveRequest = 0;
    set->mbSaveTookChanges = false;
}

void CancelPendingSave(PropertySet* set) {
    if (!set || !set->mpSaveRequest) return;
    if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->CancelRequest(set->mpSaveRequest);
    set->mpSaveRequest = 0;
    set->mbSaveTookChanges = false;
}

int32_t CopyResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // The copy reads the stored file: a save of the set still being written must reach it first.
    void* loaded = object;
    if (!loaded && userData)
        if (HandleObjectInfo* record = static_cast<ResourceCopyRequest*>(userData)->mpSourceRecord) loaded = record->GetObject();
    if (loaded) WaitForPendingSave(static_cast<PropertySet*>(loaded));
    MetaOperationFn copy = MetaGetDefaultOperation(MetaOperation_LoadFromLocation);
    return copy ? copy(object, type, member, userData) : eMetaOp_NotApplicable;
}

int32_t DeleteResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // The object cache may name the set only through the request's record.
    void* loaded = object;
    if (!loaded && userData)
        if (HandleObjectInfo* record = static_cast<ResourceSaveRequest*>(userData)->mpRecord) loaded = record->GetObject();
    // A write still in flight would bring the deleted resource back.
    if (loaded && PropertySet::sCancelPendingSave) PropertySet::sCancelPendingSave(static_cast<PropertySet*>(loaded));
    MetaOperationFn remove = MetaGetDefaultOperation(MetaOperation_DeleteResource);
    return remove ? remove(object, type, member, userData) : eMetaOp_NotApplicable;
}

} // namespace PropertySetStream
