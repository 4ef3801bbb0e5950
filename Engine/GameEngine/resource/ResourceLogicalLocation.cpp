/*
 * Keeps a priority-ordered tree of named locations and answers which concrete location holds a
 * resource. Two structures run side by side: a global linked list that owns the lifetime of
 * published locations, and per-location child lists that decide search order. Searches enter at
 * the root and recurse through virtual calls until concrete locations answer. Changes to children
 * copy the current list, alter the copy and swap it in under the resource-system lock. Initialize
 * must run before names resolve through the root, and Shutdown unhooks address lookup before the
 * locations are destroyed.
 */
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

namespace {

// Guarded by the resource-system lock.
ResourceLogicalLocation* gpFirstLocation = nullptr;
// Equals the length of the list from gpFirstLocation: Publish and Unlink change both in the same
// locked step.
uint32_t gLocationCount = 0;
ResourceLogicalLocation* gpRoot = nullptr;
ResourceConcreteLocation* gpDefaultLocation = nullptr;

bool LocationNameMatches(const String& pattern, const String& text) {
    // The empty test comes first, so the meaning of an empty pattern does not depend on
    // WildcardMatch.
    return pattern.empty() || WildcardMatch(pattern.c_str(), text.c_str());
}

// How resource addresses reach the location tree.
bool LookupLocateConcrete(const Symbol& name, ResourceAddress& locationAddress) {
    // Yields the address of the location, not of the resource; the name is not assigned to it as
    // AddressOf does. On false, locationAddress is left untouched.
    const Ptr<ResourceConcreteLocation> location = ResourceLogicalLocation::LocateConcrete(name);
    if (!location) return false;
    locationAddress = location->GetAddress();
    return true;
}

bool LookupFindConcreteByName(const Symbol& name, ResourceAddress& locationAddress) {
    // Here the name is that of a location, not of a resource, and the root is not consulted, so
    // this path works without gpRoot.
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(name);
    if (!location) return false;
    locationAddress = location->GetAddress();
    return true;
}

// Both functions have the same signature, so swapping them would still compile and silently mix up
// resource names with location names. The table has static storage because Initialize hands out
// its address.
const ResourceLocationLookup kAddressLookup{&LookupLocateConcrete, &LookupFindConcreteByName};

} // namespace

CriticalSection& ResourceSystemLock() {
    // Built on the first call, so code running during static initialisation can already take it.
    // Re-entrance is relied on: GetSymbols takes it, then GetRoot and GetResourceSymbols take it
    // again on the same thread.
    static CriticalSection sLock;
    return sLock;
}

// ---------------------------------------------------------------------------------------------------------
// Life

ResourceLogicalLocation::~ResourceLogicalLocation() {
    ScopedCriticalSection lock(ResourceSystemLock());
    // Unlink rather than Unpublish, since a virtual call in a destructor no longer reaches the
    // derived kind. After Delete or ShutdownAll it finds mbListed false and does nothing.
    Unlink();
    // Released here, while the lock is held; left to the member's own destructor it would go after
    // the lock. Dropping the entries lowers the count inside each child, so those children must
    // still exist.
    mpChildren = nullptr;
}

void ResourceLogicalLocation::Publish() {
    ScopedCriticalSection lock(ResourceSystemLock());
    // A second call must not link the node again: that would break the chain and count the
    // location twice.
    if (mbListed) return;
    mpPrevLocation = nullptr;
    mpNextLocation = gpFirstLocation;
    if (gpFirstLocation) gpFirstLocation->mpPrevLocation = this;
    gpFirstLocation = this;
    ++gLocationCount;
    mbListed = true;
}

void ResourceLogicalLocation::Unpublish() {
    ScopedCriticalSection lock(ResourceSystemLock());
    Unlink();
}

// The caller holds the resource-system lock. Clearing mbListed makes repeated calls harmless,
// which the Delete then destructor sequence depends on.
void ResourceLogicalLocation::Unlink() {
    if (!mbListed) return;
    if (mpPrevLocation)
        mpPrevLocation->mpNextLocation = mpNextLocation;
    else
        gpFirstLocation = mpNextLocation;
    if (mpNextLocation) mpNextLocation->mpPrevLocation = mpPrevLocation;
    mpPrevLocation = mpNextLocation = nullptr;
    --gLocationCount;
    mbListed = false;
}

void ResourceLogicalLocation::Delete(ResourceLogicalLocation* location) {
    if (!location) return;
    ScopedCriticalSection lock(ResourceSystemLock());
    // Entries naming it would point at freed memory.
    for (ResourceLogicalLocation* p = gpFirstLocation; p; p = p->mpNextLocation) p->DropEntriesFor(location);
    // The root is a plain pointer, so it has to be cleared before the memory goes or the next
    // search would start in a destroyed object.
    if (gpRoot == location) gpRoot = nullptr;
    // Called while the object is still whole, so the override of a derived kind runs and can leave
    // its own lists too.
    location->Unpublish();
    EngineDelete(location);
}

void ResourceLogicalLocation::ShutdownAll() {
    ScopedCriticalSection lock(ResourceSystemLock());
    // All entries go before the first location does. Otherwise destroying a parent after its child
    // would lower a count in freed memory.
    for (ResourceLogicalLocation* p = gpFirstLocation; p; p = p->mpNextLocation) p->RemoveAllChildren();
    gpRoot = nullptr;
    // The head is read afresh each round because Unpublish moves it to the next location.
    while (ResourceLogicalLocation* location = gpFirstLocation) {
        location->Unpublish();
        EngineDelete(location);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Child list

Ptr<ResourceLogicalLocation::ChildList> ResourceLogicalLocation::GetChildList() {
    // The lock covers copying the pointer and raising its count, so the list cannot be replaced
    // and freed in between. The caller then walks its copy without the lock.
    ScopedCriticalSection lock(ResourceSystemLock());
    return mpChildren;
}

// Compares identity, not names, and needs the lock held by the caller. The recursion ends because
// AddChild refuses loops; a subtree hung in two places is walked twice.
bool ResourceLogicalLocation::Reaches(const ResourceLogicalLocation* location) {
    if (location == this) return true;
    const Ptr<ChildList> list = mpChildren;
    if (!list) return false;
    for (const Ptr<ChildEntry>& entry : list->mEntries)
        if (entry->mpChild->Reaches(location)) return true;
    return false;
}

bool ResourceLogicalLocation::AddChild(const Symbol& key, int32_t priority, ResourceLogicalLocation* child) {
    if (!child) return false;
    ScopedCriticalSection lock(ResourceSystemLock());
    // Asked downwards from the child: if this location lies in the child's subtree, the new link
    // would close a ring. With A above B, B.AddChild(A) is refused because A reaches B. Hanging
    // the same child twice under one parent is no loop and gives two entries.
    if (child->Reaches(this)) {
        ConsoleMessage(1, "Resources", "Location %s cannot hang below %s: it would contain itself",
                       child->mName.AsString().c_str(), mName.AsString().c_str());
        return false;
    }
    Ptr<ChildEntry> entry(EngineNew<ChildEntry>());
    Ptr<ChildList> list(EngineNew<ChildList>());
    if (!entry || !list) return false;
    entry->mKey = key;
    entry->mPriority = priority;
    entry->mpChild = child;
    // Copies the pointers, not the entries, so old and new lists share them. An entry therefore
    // must not be altered once its list is published.
    if (mpChildren) list->mEntries = mpChildren->mEntries;
    // After every entry of the same or a higher priority.
    auto at = list->mEntries.begin();
    while (at != list->mEntries.end() && (*at)->mPriority >= priority) ++at;
    // With priorities 10, 5, 5, 1 a new 5 lands at index 3, behind the older fives and before the
    // 1.
    list->mEntries.insert(at, entry);
    // The old list is freed here, or later when the last search holding it lets go.
    mpChildren = list;
    return true;
}

void ResourceLogicalLocation::RemoveChild(const Symbol& key, ResourceLogicalLocation* child) {
    ScopedCriticalSection lock(ResourceSystemLock());
    if (!mpChildren) return;
    // Refers into the current list, which may be freed when mpChildren is reassigned; both
    // branches below return right after that.
    const std::vector<Ptr<ChildEntry>>& entries = mpChildren->mEntries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->mKey != key || entries[i]->mpChild.Get() != child) continue;
        if (entries.size() == 1) {
            // No children is stored as a null list, not an empty one; the searches test for null.
            mpChildren = nullptr;
            return;
        }
        Ptr<ChildList> list(EngineNew<ChildList>());
        if (!list) return;
        list->mEntries = entries;
        list->mEntries.erase(list->mEntries.begin() + ptrdiff_t(i));
        mpChildren = list;
        return;
    }
}

// Unlike RemoveChild it ignores the key and takes out every entry for the child. The caller holds
// the lock.
void ResourceLogicalLocation::DropEntriesFor(const ResourceLogicalLocation* child) {
    if (!mpChildren) return;
    bool found = false;
    for (const Ptr<ChildEntry>& entry : mpChildren->mEntries) found = found || entry->mpChild.Get() == child;
    // Delete calls this on every published location, so those that do not name the child keep
    // their list and need no allocation.
    if (!found) return;
    Ptr<ChildList> list(EngineNew<ChildList>());
    if (list) {
        for (const Ptr<ChildEntry>& entry : mpChildren->mEntries)
            if (entry->mpChild.Get() != child) list->mEntries.push_back(entry);
        if (list->mEntries.empty()) list = nullptr;
    }
    // Out of memory: dropping every entry is better than keeping one that will dangle.
    mpChildren = list;
}

void ResourceLogicalLocation::RemoveAllChildren() {
    ScopedCriticalSection lock(ResourceSystemLock());
    mpChildren = nullptr;
}

void ResourceLogicalLocation::GetChildren(std::vector<Symbol>& names, std::vector<Symbol>& keys,
                                          std::vector<int32_t>& priorities) {
    // The three vectors grow in step: the same offset from their starting sizes describes one
    // entry. Existing contents stay in front.
    const Ptr<ChildList> list = GetChildList();
    if (!list) return;
    for (const Ptr<ChildEntry>& entry : list->mEntries) {
        names.push_back(entry->mpChild->GetName());
        keys.push_back(entry->mKey);
        priorities.push_back(entry->mPriority);
    }
}

uint32_t ResourceLogicalLocation::GetChildCount() {
    const Ptr<ChildList> list = GetChildList();
    return list ? static_cast<uint32_t>(list->mEntries.size()) : 0;
}

void ResourceLogicalLocation::PrintTree() {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ChildList> list = mpChildren;
    if (!list) return;
    ConsoleMessage(0, nullptr, "%s", mName.AsString().c_str());
    for (const Ptr<ChildEntry>& entry : list->mEntries)
        ConsoleMessage(0, nullptr, "  %s: %s (%d)", entry->mKey.AsString().c_str(),
                       entry->mpChild->GetName().AsString().c_str(), entry->mPriority);
    for (const Ptr<ChildEntry>& entry : list->mEntries) entry->mpChild->PrintTree();
}

// ---------------------------------------------------------------------------------------------------------
// Searches

void ResourceLogicalLocation::CacheInMemory() {
    // The lock is not held while the children work, so a long read into memory does not block
    // other users of the tree.
    const Ptr<ChildList> list = GetChildList();
    if (!list) return;
    for (const Ptr<ChildEntry>& entry : list->mEntries) entry->mpChild->CacheInMemory();
}

void ResourceLogicalLocation::DropMemoryCache() {
    const Ptr<ChildList> list = GetChildList();
    if (!list) return;
    for (const Ptr<ChildEntry>& entry : list->mEntries) entry->mpChild->DropMemoryCache();
}

bool ResourceLogicalLocation::GetResourceAddresses(ResourceAddressMap& addresses, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ChildList> list = mpChildren;
    // In this and the next three searches the child's call stands left of the &&, so an earlier
    // false cannot short-circuit it. Answers of false, then true give false, yet both children
    // have added their finds.
    bool result = true;
    if (list)
        for (const Ptr<ChildEntry>& entry : list->mEntries)
            result = entry->mpChild->GetResourceAddresses(addresses, pattern) && result;
    return result;
}

bool ResourceLogicalLocation::GetResourceLocations(ResourceLocationMap& locations, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ChildList> list = mpChildren;
    bool result = true;
    if (list)
        for (const Ptr<ChildEntry>& entry : list->mEntries)
            result = entry->mpChild->GetResourceLocations(locations, pattern) && result;
    return result;
}

bool ResourceLogicalLocation::GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ChildList> list = mpChildren;
    bool result = true;
    if (list)
        for (const Ptr<ChildEntry>& entry : list->mEntries)
            result = entry->mpChild->GetResourceSymbols(names, pattern) && result;
    return result;
}

bool ResourceLogicalLocation::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ChildList> list = mpChildren;
    bool result = true;
    if (list)
        for (const Ptr<ChildEntry>& entry : list->mEntries)
            result = entry->mpChild->GetResourceNames(names, pattern) && result;
    return result;
}

ResourceAddress ResourceLogicalLocation::AddressOf(const Symbol& name) {
    const Ptr<ResourceConcreteLocation> location = Locate(name);
    if (!location) return ResourceAddress();
    // GetAddress returns by value, so assigning the name changes a temporary and not the
    // location's own address.
    return location->GetAddress().Assign(name);
}

Ptr<ResourceConcreteLocation> ResourceLogicalLocation::Locate(const Symbol& name) {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ChildList> list = mpChildren;
    if (!list) return nullptr;
    // The first hit ends the search, so a higher priority hides a lower one: if children of
    // priority 10 and 0 both hold the name, the one at 10 is answered.
    for (const Ptr<ChildEntry>& entry : list->mEntries)
        if (Ptr<ResourceConcreteLocation> found = entry->mpChild->Locate(name)) return found;
    return nullptr;
}

Ptr<ResourceConcreteLocation> ResourceLogicalLocation::LocateConcrete(const Symbol& name) {
    // Held from reading the root to the end of the search, so the root cannot be deleted in
    // between. Without a root the answer is null.
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ResourceLogicalLocation> root(gpRoot);
    return root ? root->Locate(name) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Global list

Ptr<ResourceLogicalLocation> ResourceLogicalLocation::Find(const Symbol& name) {
    ScopedCriticalSection lock(ResourceSystemLock());
    // Publish adds at the head, so walking from there meets the newest of several locations with
    // the same name first.
    for (ResourceLogicalLocation* p = gpFirstLocation; p; p = p->mpNextLocation)
        if (p->mName == name) return Ptr<ResourceLogicalLocation>(p);
    return nullptr;
}

ResourceLogicalLocationSet ResourceLogicalLocation::FindMatching(const String& pattern) {
    ResourceLogicalLocationSet found;
    ScopedCriticalSection lock(ResourceSystemLock());
    for (ResourceLogicalLocation* p = gpFirstLocation; p; p = p->mpNextLocation)
        if (LocationNameMatches(pattern, p->mName.AsString())) found.insert(Ptr<ResourceLogicalLocation>(p));
    return found;
}

void ResourceLogicalLocation::GetAllNames(ResourceSymbolSet& names) {
    ScopedCriticalSection lock(ResourceSystemLock());
    // Equal names merge in the set: two locations sharing a name give one symbol here but count as
    // two in GetCount.
    for (ResourceLogicalLocation* p = gpFirstLocation; p; p = p->mpNextLocation) names.insert(p->mName);
}

uint32_t ResourceLogicalLocation::GetCount() {
    ScopedCriticalSection lock(ResourceSystemLock());
    return gLocationCount;
}

// ---------------------------------------------------------------------------------------------------------
// Searches from the root

namespace ResourceLocations {

Ptr<ResourceLogicalLocation> GetRoot() {
    ScopedCriticalSection lock(ResourceSystemLock());
    return Ptr<ResourceLogicalLocation>(gpRoot);
}

void SetRoot(ResourceLogicalLocation* root) {
    ScopedCriticalSection lock(ResourceSystemLock());
    // The previous root is neither deleted nor unpublished; it stays in the global list until
    // Delete or ShutdownAll.
    gpRoot = root;
}

void SetDefaultLocation(ResourceConcreteLocation* location) {
    ScopedCriticalSection lock(ResourceSystemLock());
    gpDefaultLocation = location;
}

ResourceConcreteLocation* GetDefaultLocation() {
    ScopedCriticalSection lock(ResourceSystemLock());
    return gpDefaultLocation;
}

ResourceLogicalLocation* Initialize() {
    ScopedCriticalSection lock(ResourceSystemLock());
    // A root that is already set is kept, even one given through SetRoot, so calling this again
    // creates no second tree. When the allocation fails the result is null and searches find
    // nothing.
    if (!gpRoot) gpRoot = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol("<>"));
    ResourceAddress::SetLocationLookup(&kAddressLookup);
    return gpRoot;
}

void Shutdown() {
    // First, so that no address is resolved through the tree while it is taken apart.
    ResourceAddress::SetLocationLookup(nullptr);
    // The resource sets name locations of this tree: they go with it.
    ResourcePatchSet::DeleteAll();
    // Cleared before the deletion, since the plain pointer would otherwise outlast its location.
    SetDefaultLocation(nullptr);
    ResourceLogicalLocation::ShutdownAll();
}

bool GetSymbols(ResourceSymbolSet& names, const String& pattern) {
    // Taken outside GetRoot's own lock so that the root stays alive between fetching it and
    // finishing the walk; the other wrappers below do the same.
    ScopedCriticalSection lock(ResourceSystemLock());
    if (const Ptr<ResourceLogicalLocation> root = GetRoot()) root->GetResourceSymbols(names, pattern);
    return true;
}

bool GetNames(ResourceNameSet& names, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    if (const Ptr<ResourceLogicalLocation> root = GetRoot()) root->GetResourceNames(names, pattern);
    return true;
}

bool GetLocationMap(ResourceLocationMap& locations, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    if (const Ptr<ResourceLogicalLocation> root = GetRoot()) root->GetResourceLocations(locations, pattern);
    return true;
}

bool GetAddressMap(ResourceAddressMap& addresses, const String& pattern) {
    ScopedCriticalSection lock(ResourceSystemLock());
    if (const Ptr<ResourceLogicalLocation> root = GetRoot()) root->GetResourceAddresses(addresses, pattern);
    return true;
}

ResourceAddress AddressOf(const Symbol& name) {
    ScopedCriticalSection lock(ResourceSystemLock());
    const Ptr<ResourceLogicalLocation> root = GetRoot();
    // Without a root the answer is an empty address, the same as for a name that no location
    // holds.
    return root ? root->AddressOf(name) : ResourceAddress();
}

// Costs a full search from the root; a caller that needs the location next should call
// LocateConcrete once instead.
bool Contains(const Symbol& name) { return ResourceLogicalLocation::LocateConcrete(name) != nullptr; }

} // namespace ResourceLocations
