/*
 * Hangs the source locations of resource sets below their destinations and takes them out again.
 * Each set links itself into one process-wide list when constructed, and the same shared state
 * holds the waiting list, the count and the hook run after a disable. Enable resolves every
 * mapping by name before it changes any location; a missing one puts the set on the waiting list
 * until a later Enable call succeeds in finding them all. Disable first unloads what the sources
 * hold, then unhangs them. Lookups ask the sources directly, so they do not depend on the set
 * being enabled.
 */
#include "GameEngine/resource/ResourcePatchSet.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <atomic>

namespace {

constexpr const char* kPatchSetChannel = "ResourceSets";

// The list of all sets (oldest first) and the waiting list. Main thread only, no lock.
struct SetLists {
    ResourcePatchSet* mpHead = nullptr;
    ResourcePatchSet* mpTail = nullptr;
    // Raw pointers in the order the sets began to wait. A set is in here exactly while its
    // mbDeferred is true, which keeps it from being entered twice.
    std::vector<ResourcePatchSet*> mDeferred;
    uint32_t mCount = 0;
    void (*mpLocationsChanged)() = nullptr;
};

// Allocated on first use and never deleted, so a set destroyed during static teardown can still
// unlink itself.
SetLists& Lists() {
    static SetLists* lists = new SetLists;
    return *lists;
}

} // namespace

ResourcePatchSet::ResourcePatchSet() {
    SetLists& lists = Lists();
    mpPrev = lists.mpTail;
    if (lists.mpTail) lists.mpTail->mpNext = this;
    else lists.mpHead = this;
    lists.mpTail = this;
    ++lists.mCount;
}

// Leaves the waiting list before unlinking, since that list holds raw pointers and would otherwise
// keep a dangling one. The children hung by Enable are not touched here; only Disable removes
// them.
ResourcePatchSet::~ResourcePatchSet() {
    LeaveDeferred();
    SetLists& lists = Lists();
    if (mpPrev) mpPrev->mpNext = mpNext;
    else lists.mpHead = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    else lists.mpTail = mpPrev;
    --lists.mCount;
}

void ResourcePatchSet::Print() {
    ConsoleMessage(0, kPatchSetChannel, "Resource set %s", mName.AsString().c_str());
    for (int32_t i = 0; i < mMappings.GetSize(); ++i)
        ConsoleMessage(0, kPatchSetChannel, "  %s <- %s", mMappings[i].mDstLocation.AsString().c_str(),
                       mMappings[i].mSrcLocation.AsString().c_str());
}

// On an enabled set the new mapping stays unhung until the set is disabled and enabled again,
// because Enable returns early while the flag is set.
void ResourcePatchSet::AddMapping(const Symbol& source, const Symbol& destination) {
    mMappings.Emplace(SetData{source, destination});
}

void ResourcePatchSet::LeaveDeferred() {
    if (!mbDeferred) return;
    std::vector<ResourcePatchSet*>& deferred = Lists().mDeferred;
    std::erase(deferred, this);
    mbDeferred = false;
}

namespace {

std::atomic<PatchSetPreferenceStoreFn> gPreferenceStore{nullptr};

} // namespace

void InstallPatchSetPreferenceStore(PatchSetPreferenceStoreFn store) {
    gPreferenceStore.store(store, std::memory_order_release);
}

PatchSetPreferenceStoreFn InstalledPatchSetPreferenceStore() { return gPreferenceStore.load(std::memory_order_acquire); }

void ResourcePatchSet::StorePreferenceEntries(bool enabled) {
    // The pointer is loaded once into a local, so the null test and the call use the same value
    // even if the store is replaced in between.
    if (PatchSetPreferenceStoreFn store = gPreferenceStore.load(std::memory_order_acquire))
        store(mName, mPriority, IsSticky(), enabled);
}

bool ResourcePatchSet::Enable(bool unloadFirst, bool force) {
    if (IsEnabled()) return true;

    // Every location must exist before anything is hung: a half-applied set would be neither state.
    struct Resolved {
        Ptr<ResourceLogicalLocation> mpSource;
        Ptr<ResourceLogicalLocation> mpDestination;
    };
    // Counted pointers keep the locations referenced between the lookup and the hanging below, and
    // spare a second lookup by name.
    std::vector<Resolved> resolved;
    resolved.reserve(size_t(mMappings.GetSize()));
    for (int32_t i = 0; i < mMappings.GetSize(); ++i) {
        Resolved each{ResourceLogicalLocation::Find(mMappings[i].mSrcLocation),
                      ResourceLogicalLocation::Find(mMappings[i].mDstLocation)};
        if (!each.mpSource || !each.mpDestination) {
            if (!mbDeferred) {
                Lists().mDeferred.push_back(this);
                mbDeferred = true;
            }
            return false;
        }
        resolved.push_back(each);
    }
    // From here on every location was found, so the set stops waiting even if the unload below
    // makes this call return false.
    LeaveDeferred();

    // Unloading makes objects already loaded under the sources' names load anew through the
    // changed locations. With force, objects that stay loaded do not stop the set from being
    // enabled.
    if (unloadFirst && !UnloadResources(nullptr) && !force) return false;

    const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    for (const Resolved& each : resolved) {
        // Only sources hung directly below the root are cached in memory; Disable drops the cache
        // under the same condition.
        if (root && each.mpDestination.Get() == root.Get()) each.mpSource->CacheInMemory();
        each.mpDestination->AddChild(mName, mPriority, each.mpSource.Get());
    }
    mFlags |= eEnabled;
    StorePreferenceEntries(true);
    // A name that could not be loaded earlier may be found through the new children, so past
    // failures are cleared before everything is located again.
    ObjectCache::ResetFailedLoads();
    ObjectCache::LocateAll();
    return true;
}

// Does not test IsEnabled. When something stays loaded and force is off, the set remains hung and
// enabled, though objects unloaded by then stay unloaded.
bool ResourcePatchSet::Disable(bool force, DCArray<Symbol>* failedNames) {
    if (!UnloadResources(failedNames) && !force) return false;
    const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    for (int32_t i = 0; i < mMappings.GetSize(); ++i) {
        const Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mMappings[i].mSrcLocation);
        const Ptr<ResourceLogicalLocation> destination = ResourceLogicalLocation::Find(mMappings[i].mDstLocation);
        // A location that no longer exists is skipped, so the remaining mappings are still taken
        // out.
        if (!source || !destination) continue;
        destination->RemoveChild(mName, source.Get());
        if (root && destination.Get() == root.Get()) source->DropMemoryCache();
    }
    mFlags &= ~uint32_t(eEnabled);
    StorePreferenceEntries(false);
    if (void (*hook)() = Lists().mpLocationsChanged) hook();
    return true;
}

bool ResourcePatchSet::UnloadResources(DCArray<Symbol>* failedNames) {
    ResourceAddressMap held;
    for (int32_t i = 0; i < mMappings.GetSize(); ++i)
        if (const Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mMappings[i].mSrcLocation))
            source->GetResourceAddresses(held);

    // Names still to be dealt with. Whatever is left when the passes end is reported as still in
    // use.
    std::set<Symbol> remaining;
    for (const auto& [name, address] : held) remaining.insert(name);
    // Unloading one object can release others (a scene its meshes), so passes repeat while one unloads.
    for (bool unloaded = true; unloaded && !remaining.empty();) {
        unloaded = false;
        for (auto it = remaining.begin(); it != remaining.end();) {
            const HandleBase handle = HandleObjectInfoTable::Find(ResourceAddress(*it));
            HandleObjectInfo* record = handle.GetHandleObjectInfo();
            if (record == HandleObjectInfo::EmptyRecord()) record = nullptr;
            // Only a loaded object whose record was located by name has to be unloaded. Other
            // names leave the list at once, after their record, if there is one, forgets its
            // location; that does not count as progress for another pass.
            if (record && record->GetObject() && record->HasFlags(HandleObjectInfo::eLocatedByName)) {
                if (handle.IsEvictable() && record->Unload()) {
                    record->ForgetLocation();
                    it = remaining.erase(it);
                    unloaded = true;
                } else {
                    ++it;
                }
                continue;
            }
            if (record) record->ForgetLocation();
            it = remaining.erase(it);
        }
    }
    if (remaining.empty()) return true;
    for (const Symbol& name : remaining) {
        ConsoleMessage(1, kPatchSetChannel, "Resource set %s: %s is still in use", mName.AsString().c_str(),
                       HandleLocationServices::NameForMessage(nullptr, name).c_str());
        // Names are added to the caller's array, which is not emptied first.
        if (failedNames) failedNames->Emplace(name);
    }
    ConsoleMessage(1, kPatchSetChannel, "Resource set %s: resources could not be unloaded", mName.AsString().c_str());
    return false;
}

// Sources whose location does not exist are passed over, so a set that is still waiting can answer
// from the ones that do.
Ptr<ResourceConcreteLocation> ResourcePatchSet::LocateConcrete(const Symbol& name) {
    for (int32_t i = 0; i < mMappings.GetSize(); ++i) {
        const Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mMappings[i].mSrcLocation);
        if (!source) continue;
        if (Ptr<ResourceConcreteLocation> found = source->Locate(name)) return found;
    }
    return nullptr;
}

ResourceAddress ResourcePatchSet::AddressOf(const Symbol& name) {
    const Ptr<ResourceConcreteLocation> location = LocateConcrete(name);
    if (!location) return ResourceAddress();
    // The name is resolved against the address of the concrete location that holds it; a name no
    // source holds gives a default-constructed address.
    return location->GetAddress().Assign(name);
}

// Goes on after a failure, so the map receives what the other sources hold even when the answer is
// false.
bool ResourcePatchSet::GetResourceAddresses(ResourceAddressMap& addresses) {
    bool all = true;
    for (int32_t i = 0; i < mMappings.GetSize(); ++i) {
        const Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mMappings[i].mSrcLocation);
        if (!source || !source->GetResourceAddresses(addresses)) all = false;
    }
    return all;
}

void ResourcePatchSet::CollectNames(std::map<Symbol, Ptr<ResourcePatchSet>>& sets, const String& pattern) {
    for (ResourcePatchSet* set = Lists().mpHead; set; set = set->mpNext) {
        if (!pattern.empty() && !WildcardMatch(pattern.c_str(), set->mName.ToDecimalText())) continue;
        // emplace keeps an existing entry, so of two sets with the same name the older one is
        // returned, as in FindResourcePatchSet.
        sets.emplace(set->mName, Ptr<ResourcePatchSet>(set));
    }
}

void ResourcePatchSet::CollectNameSymbols(std::set<Symbol>& names, const String& pattern) {
    for (ResourcePatchSet* set = Lists().mpHead; set; set = set->mpNext)
        if (pattern.empty() || WildcardMatch(pattern.c_str(), set->mName.ToDecimalText())) names.insert(set->mName);
}

void ResourcePatchSet::GetDeferred(std::vector<Ptr<ResourcePatchSet>>& sets) {
    for (ResourcePatchSet* set : Lists().mDeferred) sets.emplace_back(set);
}

void ResourcePatchSet::DeleteAll() {
    SetLists& lists = Lists();
    // Clearing the flags along with the list lets each destructor skip its search of the waiting
    // list. The deletion loop ends because every destructor moves the head on to the next set.
    for (ResourcePatchSet* set : lists.mDeferred) set->mbDeferred = false;
    lists.mDeferred.clear();
    while (lists.mpHead) delete lists.mpHead;
}

uint32_t ResourcePatchSet::GetCount() { return Lists().mCount; }

void ResourcePatchSet::SetLocationsChangedHook(void (*hook)()) { Lists().mpLocationsChanged = hook; }

auto ResourcePatchSet::GetLocationsChangedHook() -> void (*)() { return Lists().mpLocationsChanged; }

// Names are not required to be unique; the walk starts at the oldest set, so that one wins.
Ptr<ResourcePatchSet> FindResourcePatchSet(const Symbol& name) {
    for (ResourcePatchSet* set = Lists().mpHead; set; set = set->mpNext)
        if (set->GetName() == name) return Ptr<ResourcePatchSet>(set);
    return nullptr;
}

// A mapping is described by its two names alone. Locations are looked up from them on each use, so
// no location pointer is part of the description.
void MetaTypeSetUp<ResourcePatchSet::SetData>::Describe(MetaTypeBuilder<ResourcePatchSet::SetData>& b) {
    b.Member("mSrcLocation", &ResourcePatchSet::SetData::mSrcLocation);
    b.Member("mDstLocation", &ResourcePatchSet::SetData::mDstLocation);
}
