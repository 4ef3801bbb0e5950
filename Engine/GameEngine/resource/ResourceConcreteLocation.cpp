/*
 * Keeps the process-wide list of published concrete locations and builds searches, lookups and
 * resource copying on top of it. Publishing links a location into an intrusive list under the
 * registry lock, and unpublishing or destroying it takes it out again. Searches that merge results
 * ask the base class first and then add what this location holds itself, so an earlier find wins.
 * Copying goes through the virtual open and create calls, which lets source and destination be
 * different kinds of location.
 */
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include "GameEngine/resource/MetaStreamLocations.h"

#include "GameEngine/stream/DataStreamFile_Win.h"

namespace {

// Guarded by the registry lock.
ResourceConcreteLocation* gpFirstConcrete = nullptr;
uint32_t gConcreteCount = 0;

// Atomic because the hook is installed and read without the registry lock; the release store pairs
// with the acquire load in OpenResourceStream.
std::atomic<ResourceConcreteLocation::ResourceCreatedHook> gResourceCreatedHook{nullptr};

// A search inside a concrete location: the resource-system lock (child lists) before the registry lock,
// the order every search takes them in.
class LocationSearchLock {
public:
    LocationSearchLock() : mTree(ResourceSystemLock()), mRegistry(ResourceConcreteLocation::RegistryLock()) {}

private:
    // Members are constructed in declaration order, whatever the initializer list says, so
    // swapping these two lines would reverse the lock order. Destruction releases the registry
    // lock first.
    ScopedCriticalSection mTree;
    ScopedCriticalSection mRegistry;
};

} // namespace

// A function-local static is built on first use, so a location created during static
// initialization already finds a working lock.
CriticalSection& ResourceConcreteLocation::RegistryLock() {
    static CriticalSection sLock;
    return sLock;
}

// ---------------------------------------------------------------------------------------------------------
// Life

ResourceConcreteLocation::ResourceConcreteLocation(const Symbol& name) : ResourceLogicalLocation(name) {
    // Meta streams and stored layouts find their files through the locations from now on.
    static const bool sInstalled = (InstallMetaStreamLocations(), true);
    (void)sInstalled;
}

// The list holds raw pointers, so a location that was never unpublished must leave it here. After
// Unpublish this does nothing.
ResourceConcreteLocation::~ResourceConcreteLocation() {
    ScopedCriticalSection lock(RegistryLock());
    UnlinkFromRegistry();
}

void ResourceConcreteLocation::Publish() {
    ResourceLogicalLocation::Publish();
    ScopedCriticalSection lock(RegistryLock());
    // Linking twice would corrupt the list: a location already at the head would become its own
    // successor and every walk would loop forever.
    if (mbRegistered) return;
    mpPrevConcrete = nullptr;
    mpNextConcrete = gpFirstConcrete;
    if (gpFirstConcrete) gpFirstConcrete->mpPrevConcrete = this;
    gpFirstConcrete = this;
    ++gConcreteCount;
    mbRegistered = true;
}

void ResourceConcreteLocation::Unpublish() {
    {
        // The inner scope ends the registry lock before the base class runs. Were the
        // resource-system lock taken there with this one still held, the order kept by
        // LocationSearchLock would be reversed.
        ScopedCriticalSection lock(RegistryLock());
        UnlinkFromRegistry();
    }
    ResourceLogicalLocation::Unpublish();
}

// The caller holds the registry lock. A registered location without a predecessor is the head, so
// with C, B, A in the list, removing C makes B the first.
void ResourceConcreteLocation::UnlinkFromRegistry() {
    if (!mbRegistered) return;
    if (mpPrevConcrete)
        mpPrevConcrete->mpNextConcrete = mpNextConcrete;
    else
        gpFirstConcrete = mpNextConcrete;
    if (mpNextConcrete) mpNextConcrete->mpPrevConcrete = mpPrevConcrete;
    mpPrevConcrete = mpNextConcrete = nullptr;
    --gConcreteCount;
    mbRegistered = false;
}

// ---------------------------------------------------------------------------------------------------------
// Searches

bool ResourceConcreteLocation::GetResourceAddresses(ResourceAddressMap& addresses, const String& pattern) {
    LocationSearchLock lock;
    ResourceLogicalLocation::GetResourceAddresses(addresses, pattern);
    ResourceSymbolSet own;
    GetResourceSymbols(own, pattern);
    // With nothing of its own to add, the location's address need not be asked for.
    if (own.empty()) return true;
    const ResourceAddress self = GetAddress();
    // A name the base class search already found keeps that address; this location's own entry
    // does not replace it.
    for (const Symbol& name : own)
        if (addresses.find(name) == addresses.end()) addresses.emplace(name, self.Assign(name));
    return true;
}

bool ResourceConcreteLocation::GetResourceLocations(ResourceLocationMap& locations, const String& pattern) {
    LocationSearchLock lock;
    ResourceLogicalLocation::GetResourceLocations(locations, pattern);
    ResourceSymbolSet own;
    GetResourceSymbols(own, pattern);
    for (const Symbol& name : own)
        if (locations.find(name) == locations.end()) locations.emplace(name, Ptr<ResourceConcreteLocation>(this));
    return true;
}

bool ResourceConcreteLocation::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    // Unlike the two searches above, this one does not call the base class: it lists just what
    // GetResourceSymbols gives, turned into text names.
    LocationSearchLock lock;
    ResourceSymbolSet own;
    GetResourceSymbols(own, pattern);
    for (const Symbol& name : own) names.insert(GetResourceName(name));
    return true;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::Locate(const Symbol& name) {
    LocationSearchLock lock;
    // The base class search goes first, so this location answers for itself only when that finds
    // nothing, matching the precedence of the merged searches.
    if (Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::Locate(name)) return found;
    return HasResource(name) ? Ptr<ResourceConcreteLocation>(this) : nullptr;
}

bool ResourceConcreteLocation::ReservedPairTest(const Symbol&, const Symbol&) { return false; }

// ---------------------------------------------------------------------------------------------------------
// Registry

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByName(const Symbol& name) {
    ScopedCriticalSection lock(RegistryLock());
    // Publish inserts at the front, so of two locations with the same name the one published last
    // is found. The Ptr is made while the lock is still held.
    for (ResourceConcreteLocation* p = gpFirstConcrete; p; p = p->mpNextConcrete)
        if (p->GetName() == name) return Ptr<ResourceConcreteLocation>(p);
    return nullptr;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByAddress(const ResourceAddress& address) {
    ScopedCriticalSection lock(RegistryLock());
    // GetAddress is virtual and runs here under the registry lock, so an override must not go on
    // to wait for the resource-system lock.
    for (ResourceConcreteLocation* p = gpFirstConcrete; p; p = p->mpNextConcrete)
        if (p->GetAddress() == address) return Ptr<ResourceConcreteLocation>(p);
    return nullptr;
}

void ResourceConcreteLocation::GetAllNames(ResourceSymbolSet& names) {
    ScopedCriticalSection lock(RegistryLock());
    for (ResourceConcreteLocation* p = gpFirstConcrete; p; p = p->mpNextConcrete) names.insert(p->GetName());
}

uint32_t ResourceConcreteLocation::GetRegisteredCount() {
    ScopedCriticalSection lock(RegistryLock());
    return gConcreteCount;
}

// ---------------------------------------------------------------------------------------------------------
// Creating and copying resources

void ResourceConcreteLocation::SetResourceCreatedHook(ResourceCreatedHook hook) {
    gResourceCreatedHook.store(hook, std::memory_order_release);
}

Ptr<DataStream> ResourceConcreteLocation::OpenResourceStream(ResourceConcreteLocation* location, const String& name,
                                                             uint32_t access) {
    if (!location) return nullptr;
    Ptr<DataStream> stream = location->CreateResource(name, access);
    if (!stream) return nullptr;
    // The hook runs after the stream exists but before the caller has written through it, so it
    // can rely on the address and not on the contents.
    if (const ResourceCreatedHook hook = gResourceCreatedHook.load(std::memory_order_acquire))
        hook(location->GetAddress().Assign(Symbol(name)));
    return stream;
}

bool ResourceConcreteLocation::CopyWhole(const Ptr<DataStream>& source, const Ptr<DataStream>& destination) {
    if (!source || !destination) return false;
    const uint64_t size = source->GetSize();
    // An empty source skips the copy and counts as a failure, as does a short one: 60 of 100 bytes
    // copied abandons the destination and returns false.
    const uint64_t copied = size != 0 ? source->Copy(destination, 0, 0, size) : 0;
    if (copied != 0 && copied == size) return true;
    DataStreamFile_Win::Abandon(destination);
    return false;
}

uint32_t ResourceConcreteLocation::CopyResources(ResourceConcreteLocation* destination,
                                                 ResourceConcreteLocation* source, bool deleteOthers) {
    if (!destination || !source) return 0;
    // Text names rather than symbols, because creating a resource in the destination needs the
    // text.
    ResourceNameSet names;
    source->GetResourceNames(names);
    // Starts as everything the destination lists before copying; each successful copy strikes its
    // name off. With A and B in the destination and B and C in the source, two good copies leave A
    // to be deleted when deleteOthers is set.
    ResourceSymbolSet toDelete;
    destination->GetResourceSymbols(toDelete);

    uint32_t count = 0;
    for (const String& name : names) {
        const Symbol symbol(name);
        const Ptr<DataStream> input = source->OpenResource(symbol, eResourceAccess_Read, 0);
        // A resource that cannot be opened is passed over without being counted, and the remaining
        // names are still tried.
        if (!input) continue;
        const Ptr<DataStream> output = OpenResourceStream(destination, name, eResourceAccess_Write);
        if (!output) continue;
        if (CopyWhole(input, output)) {
            ++count;
            toDelete.erase(symbol);
        }
    }
    if (deleteOthers)
        for (const Symbol& name : toDelete) destination->DeleteResource(name);
    return count;
}
