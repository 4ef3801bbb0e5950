/*
 * Reads property sets from streams and files, writes them back, and keeps lists of loads and
 * writes still to be finished. Reading builds a separate set that the caller owns; a reload then
 * moves its keys, parents and flags into the existing set. Sets listed during a load batch are
 * linked to their parents when the outermost EndLoadBatch runs. Write requests stay listed until
 * their completion takes them off or WaitForPendingPropertyWrites has waited for them.
 */
#include "GameEngine/props/PropertySet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySetInternal.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr const char* kChannel = "PropertySet";

// Batches nest: at depth 2 an EndLoadBatch only lowers this to 1, and the next one finishes the
// listed sets.
int32_t gLoadBatchDepth = 0;
// The sets whose end of loading waits for the outermost batch.
std::vector<PropertySet*>& LoadBatchList() {
    // Allocated once and never freed, so the list can still be used while static objects are being
    // destroyed.
    static std::vector<PropertySet*>* list = new std::vector<PropertySet*>;
    return *list;
}

void TakeOffBatch(PropertySet* set) {
    std::vector<PropertySet*>& list = LoadBatchList();
    list.erase(std::remove(list.begin(), list.end(), set), list.end());
}

// Flags that describe the set in memory rather than its stored form.
constexpr uint32_t kMemoryFlags = PropertySet::eKeepLoaded | PropertySet::eKeepLoadedLocked |
                                  PropertySet::eKeepFlagsOnRead | PropertySet::eGeneratedRecord;

} // namespace

void PropertySetInternal::RemoveFromLoadBatch(PropertySet* set) { TakeOffBatch(set); }

// ---- Load batches ---------------------------------------------------------------------------------------

void PropertySet::EnterLoadBatch() { ++gLoadBatchDepth; }

// The depth stays at 1 during the loop, so an Enter/End pair made while linking counts as nested
// and does not start a second pass.
void PropertySet::EndLoadBatch() {
    if (gLoadBatchDepth == 1) {
        std::vector<PropertySet*> sets;
        // Swapped out first: a set listed while the loop runs goes to the emptied shared list and
        // cannot disturb the iteration. It waits for the next outermost end.
        sets.swap(LoadBatchList());
        for (PropertySet* set : sets) {
            set->LinkToParents();
            // The flag stands for one lock held on the record. It is given back here, before the
            // next line clears the flag, so it is returned once.
            if (set->HasFlags(eKeepLoadedLocked) && set->mpHandleObjectInfo) set->mpHandleObjectInfo->ModifyLockCount(-1);
            set->ClearFlags(eKeepLoaded | eKeepLoadedLocked);
        }
    }
    // An end without a matching enter leaves the depth at 0 instead of going negative.
    if (gLoadBatchDepth > 0) --gLoadBatchDepth;
}

void PropertySet::AddToLoadBatch(PropertySet* set) {
    if (!set) return;
    std::vector<PropertySet*>& list = LoadBatchList();
    // A set is listed once however often it is added, so the batch end handles it once.
    if (std::find(list.begin(), list.end(), set) != list.end()) return;
    try {
        list.push_back(set);
    } catch (const std::bad_alloc&) {
        ConsoleMessage(1, kChannel, "Out of memory: set not added to the load batch");
    }
}

void PropertySet::LeaveLoadBatch() {
    if (HasFlags(eKeepLoaded)) {
        TakeOffBatch(this);
        ClearFlags(eKeepLoaded);
    }
    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    // Sets embedded as key values can be listed on their own, so the whole tree below this set is
    // taken off too.
    for (KeyInfo& key : mKeyMap)
        if (key.GetType() == setType) static_cast<PropertySet*>(key.GetValue())->LeaveLoadBatch();
}

// ---- Stored form ----------------------------------------------------------------------------------------

PropertySet* PropertySet::ReadFromStream(const Ptr<DataStream>& data) {
    // The caller owns the set returned; null means there was no stream, no memory or no readable
    // content.
    if (!data) return nullptr;
    MetaStream stream;
    if (!stream.Open(data, eMetaStream_Read, nullptr)) {
        ConsoleMessage(1, kChannel, "%s is not a property set file",
                       data->GetResourceAddress().GetName().ToDecimalText());
        return nullptr;
    }
    PropertySet* set = new PropertySet();
    if (!set) {
        ConsoleMessage(1, kChannel, "Out of memory reading a property set");
        return nullptr;
    }
    MetaClassDescription* type = TypeDescriptionOf<PropertySet>();
    int32_t result = MetaPerformOperation(set, type, nullptr, MetaOperation_StreamMembers, &stream);
    // The finishing pass runs only over members that were read whole; either failure discards the
    // new set below.
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(set, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    if (result != eMetaOp_Succeed) {
        ConsoleMessage(1, kChannel, "Property set %s not loaded", data->GetResourceAddress().GetName().ToDecimalText());
        delete set;
        return nullptr;
    }
    return set;
}

// Empties the read set into this one; the caller still has to delete it. It must not be this set,
// whose keys are destroyed first.
void PropertySet::TakeStoredContent(PropertySet& read) {
    // Embedded sets are released while their keys still exist, and registered again below once the
    // new keys are in place.
    if (IsNamed()) ReleaseEmbeddedProperties();
    DestroyAllKeys();
    // The records carry no owner: the whole tree changes hands at once when nothing came back meanwhile.
    TouchLayout();
    read.TouchLayout();
    // The key bits travel with the map: look-ups test them before searching, so stale bits would
    // hide keys.
    if (mKeyMap.empty()) {
        mKeyMap.swap(read.mKeyMap);
        std::swap(mKeyBits, read.mKeyBits);
    }
    while (!read.mKeyMap.empty()) {
        KeyInfo& key = *read.mKeyMap.begin();
        // The same KeyInfo object moves between the maps, so it must leave the old one before it
        // enters the new. If this set has regained A and the read one holds A and B, B moves and
        // the read A is deleted.
        read.mKeyMap.erase(read.mKeyMap.begin());
        if (mKeyMap.insert_unique(key).second) {
            mKeyBits |= KeyBit(key.mKeyName.GetCRC());
            continue;
        }
        key.mValue.Clear(); // a name this set has again already: the read one goes
        delete &key;
    }

    List<Handle<PropertySet>> parents;
    parents.swap(read.mParentList);
    // The read set registered with its parents; this one takes its place.
    for (const Handle<PropertySet>& parent : parents)
        if (PropertySet* set = LoadedSet(parent)) set->RemoveChild(&read);
    ClearParents();
    mParentList.swap(parents);
    LinkToParents();

    mPropVersion = read.mPropVersion;
    // Stored flags come from the read set, while those in kMemoryFlags keep this set's own values.
    mPropertyFlags = (read.mPropertyFlags & ~kMemoryFlags) | (mPropertyFlags & kMemoryFlags);
    if (IsNamed()) RegisterEmbeddedProperties(mpHandleObjectInfo);

    // Sent last, because a set with eDispatchAtOnce runs its callbacks inside the notification and
    // they must find the new keys, parents and flags.
    NotifyKeyChanged(eParentsChanged, this, nullptr);
    for (KeyInfo& key : mKeyMap) NotifyKeyChanged(eKeyValueChanged, this, &key);
}

void PropertySet::TakeContentOf(PropertySet& read) {
    if (&read == this) return;
    // A redirected set or a generated source takes the ordinary path, which knows their rules.
    if (!mhRedirect.IsEmpty() || read.HasFlags(eGeneratedSet)) {
        *this = read;
        return;
    }
    // An assignment keeps this set's own flags but for the two a copy carries over.
    const uint32_t flags = mPropertyFlags;
    // This overwrites the flags with the stored ones, hence the copy saved above and put back
    // below.
    TakeStoredContent(read);
    mPropertyFlags = flags;
    CopyFlagsFrom(read);
}

bool PropertySet::ReloadFromStream(const Ptr<DataStream>& stream) {
    // Read completely into a separate set first, so a failed read leaves this one as it was.
    PropertySet* read = ReadFromStream(stream);
    if (!read) return false;
    TakeStoredContent(*read);
    delete read;
    return true;
}

Ptr<DataStream> PropertySet::WriteToStream() {
    MetaStream stream;
    const ResourceAddress name(mpHandleObjectInfo ? mpHandleObjectInfo->GetObjectName() : Symbol("PropertySet"),
                               eResourceScheme_Memory);
    if (!stream.OpenForWrite(name, nullptr)) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<PropertySet>();
    int32_t result = MetaPerformOperation(this, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(this, type, nullptr, MetaOperation_StreamFinish, &stream);
    Ptr<DataStream> out;
    // Closed on failure as well; the stream it hands out is then dropped and null returned.
    stream.CloseToStream(&out);
    if (result != eMetaOp_Succeed) {
        ConsoleMessage(1, kChannel, "Property set %s could not be written", name.GetName().ToDecimalText());
        return nullptr;
    }
    return out;
}

bool PropertySet::SaveToFile(const String& path) {
    Ptr<DataStream> file = DataStreamFile_Win::OpenReplacing(path, DataStreamFile_Win::eAccess_Write);
    if (!file) {
        ConsoleMessage(1, kChannel, "Cannot write the property file \"%s\"", path.c_str());
        return false;
    }
    bool ok = false;
    {
        MetaStream stream;
        if (stream.Open(file, eMetaStream_Write, nullptr)) {
            MetaClassDescription* type = TypeDescriptionOf<PropertySet>();
            int32_t result = MetaPerformOperation(this, type, nullptr, MetaOperation_StreamMembers, &stream);
            if (result == eMetaOp_Succeed)
                result = MetaPerformOperation(this, type, nullptr, MetaOperation_StreamFinish, &stream);
            ok = result == eMetaOp_Succeed;
            // A set that could not be written whole leaves the old file in place.
            if (!ok) DataStreamFile_Win::Abandon(file);
            // A result of 0 from Close counts as a failed write, even when both passes succeeded.
            if (stream.Close() == 0) ok = false;
        }
    }
    if (!ok) {
        // Also reached when the stream could not be opened or closed, cases the call above does
        // not cover.
        DataStreamFile_Win::Abandon(file);
        ConsoleMessage(1, kChannel, "Property file \"%s\" not written", path.c_str());
    }
    // The new file replaces the old one when its last stream goes.
    file = nullptr;
    return ok;
}

PropertySet* PropertySet::LoadFromFile(const String& path) {
    Ptr<DataStream> file =
        DataStreamFile_Win::Open(path, DataStreamFile_Win::eAccess_Read, DataStreamFile_Win::eOpenExisting);
    if (!file) {
        ConsoleMessage(1, kChannel, "Cannot open the property file \"%s\"", path.c_str());
        return nullptr;
    }
    return ReadFromStream(file);
}

// ---- Loading now and pending writes ---------------------------------------------------------------------

namespace {

// Visits are recorded by handle record, since the set itself may not be loaded yet. With parents B
// and C sharing a parent D, D is followed once, and a cycle ends at the first repeated record.
void LoadNowInChains(const Handle<PropertySet>& handle, int32_t depth, PropertySetInternal::ChainVisit& visit) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || !visit.Enter(record)) return;
    // Must come before the parents are asked for: the list is read from the loaded set.
    record->LoadNow();
    PropertySet* set = PropertySet::LoadedSet(handle);
    if (!set || set->GetParentList().empty()) return;
    if (depth >= PropertySet::kMaxParentDepth) {
        PropertySetInternal::ReportDepthLimit();
        return;
    }
    // A copy, so that loading a parent cannot change the list being walked.
    const List<Handle<PropertySet>> parents(set->GetParentList());
    for (const Handle<PropertySet>& parent : parents) LoadNowInChains(parent, depth + 1, visit);
}

std::vector<uint32_t>& PendingWrites() {
    static std::vector<uint32_t>* list = new std::vector<uint32_t>;
    return *list;
}

} // namespace

void LoadPropertySetNow(const Handle<PropertySet>& handle) {
    PropertySetInternal::ChainVisit visit;
    LoadNowInChains(handle, 0, visit);
}

void AddPendingPropertyWrite(uint32_t request) {
    // Request 0 stands for no request and is not listed.
    if (!request) return;
    try {
        PendingWrites().push_back(request);
    } catch (const std::bad_alloc&) {
        // Not listed: shutdown will not wait for it, so wait now.
        if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->WaitForRequest(request);
    }
}

void CompletePendingPropertyWrite(uint32_t request) {
    std::vector<uint32_t>& list = PendingWrites();
    // A request no longer listed is simply not found, so completing it after the wait below gave
    // it up does no harm.
    list.erase(std::remove(list.begin(), list.end(), request), list.end());
}

void WaitForPendingPropertyWrites() {
    std::vector<uint32_t>& list = PendingWrites();
    AsyncStreamManager* manager = GetAsyncStreamManager();
    while (!list.empty()) {
        const uint32_t first = list.front();
        if (manager) manager->WaitForRequest(first);
        // A completion that did not take its request off (or no manager to run it) must not hold shutdown.
        if (!list.empty() && list.front() == first) list.erase(list.begin());
    }
}
