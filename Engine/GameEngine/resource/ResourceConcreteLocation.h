#pragma once

#include <atomic>
#include <cstdint>

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

// Access bits of a resource in a location; 0 means the resource is absent.
enum ResourceAccess : uint32_t {
    eResourceAccess_None = 0,
    eResourceAccess_Read = 1,
    eResourceAccess_Write = 2,
    eResourceAccess_ReadWrite = 3,
};

// What a location tells about one resource. Each kind fills only its own fields and leaves the others as
// the caller set them.
struct ResourceLocationInfo {
    uint64_t mSize = 0;        // bytes (all kinds)
    uint64_t mOffset = 0;      // position inside the container (archives, bundles)
    uint64_t mPreloadSize = 0; // leading bytes meant for preloading (archives; bundles 0)
    int64_t mCreated = 0;      // folders: creation time, seconds since 1970 (UTC)
    int64_t mModified = 0;     // folders: last write time, seconds since 1970 (UTC)
};

// A place that really holds resource bytes: a folder, an archive, a bundle. It is also a logical location:
// it has a name, may have children, and hangs in the location tree, where it answers for the names it
// holds after its own children have had their turn.
//
// Lifecycle (see ResourceLogicalLocation): New builds the whole object, then enters it into the global list
// of logical locations and, under the registry lock, into the registry; Delete (or ShutdownAll) takes it out
// of the registry, then out of the global list, then destroys it. Counted pointers count without deleting.
class ResourceConcreteLocation : public ResourceLogicalLocation {
public:
    // Called with the address of every resource that OpenResourceStream creates, so that a handle record
    // made before the resource existed can look its location up again.
    using ResourceCreatedHook = void (*)(const ResourceAddress& address);

    explicit ResourceConcreteLocation(const Symbol& name);
    ~ResourceConcreteLocation() override;

    // Children first (in priority order), then this location's own names; a name's first holder keeps
    // its entry in the map.
    bool GetResourceAddresses(ResourceAddressMap& addresses, const String& pattern = String()) override;
    bool GetResourceLocations(ResourceLocationMap& locations, const String& pattern = String()) override;
    // Every kind lists its own names.
    bool GetResourceSymbols(ResourceSymbolSet& names, const String& pattern = String()) override = 0;
    // This location's own names as text (GetResourceName of each of its Symbols); children are not asked.
    bool GetResourceNames(ResourceNameSet& names, const String& pattern = String()) override;
    // A child's location when one holds the name, else this one when it holds it, else null.
    Ptr<ResourceConcreteLocation> Locate(const Symbol& name) override;

    // The location's own address: a folder address, or a container location address.
    virtual ResourceAddress GetAddress() = 0;
    virtual bool HasResource(const Symbol& name) = 0;
    virtual uint32_t GetAccess(const Symbol& name) = 0;
    virtual bool SetAccess(const Symbol& name, uint32_t access) = 0;
    virtual bool MakeWritable(const Symbol& name) = 0;
    virtual bool ReservedTest(const Symbol& name) = 0;
    virtual bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) = 0;
    virtual String GetResourceName(const Symbol& name) = 0;
    // create 1 empties the resource first.
    virtual Ptr<DataStream> OpenResource(const Symbol& name, uint32_t access, int32_t create) = 0;
    virtual bool DeleteResource(const Symbol& name) = 0;
    virtual bool ReservedPairTest(const Symbol& first, const Symbol& second);
    virtual Ptr<DataStream> CreateResource(const String& name, uint32_t access) = 0;

    // The concrete count, distinct from the logical one; counts only.
    void ModifyRefCount(int32_t delta) { mConcreteRefCount.fetch_add(delta, std::memory_order_relaxed); }
    int32_t GetRefCount() const { return mConcreteRefCount.load(std::memory_order_relaxed); }
    static void RefCountHook(ResourceConcreteLocation* location, int delta) { location->ModifyRefCount(delta); }

    // Registry look-ups, each under the registry lock; the newest match wins.
    static Ptr<ResourceConcreteLocation> FindByName(const Symbol& name);
    static Ptr<ResourceConcreteLocation> FindByAddress(const ResourceAddress& address);
    static void GetAllNames(ResourceSymbolSet& names);
    static uint32_t GetRegisteredCount();
    // Re-entrant, as a search enters nested locations.
    static CriticalSection& RegistryLock();

    // Creates a resource in the location and tells the created hook about it; null when the location
    // cannot create it.
    static Ptr<DataStream> OpenResourceStream(ResourceConcreteLocation* location, const String& name,
                                              uint32_t access);
    // Copies every resource of the source into the destination; with deleteOthers, deletes every name the
    // destination held before that no complete copy replaced. Answers the number of resources copied.
    static uint32_t CopyResources(ResourceConcreteLocation* destination, ResourceConcreteLocation* source,
                                  bool deleteOthers);
    // Copies the whole source stream into the destination: true only when every byte arrived and there was
    // at least one. A destination that replaces a file is told to drop what it got after a failed copy.
    static bool CopyWhole(const Ptr<DataStream>& source, const Ptr<DataStream>& destination);

    static void SetResourceCreatedHook(ResourceCreatedHook hook);

protected:
    void Publish() override;
    void Unpublish() override;

private:
    void UnlinkFromRegistry();

    std::atomic<int32_t> mConcreteRefCount{0};
    // The registry, newest first; guarded by the registry lock.
    ResourceConcreteLocation* mpPrevConcrete = nullptr;
    ResourceConcreteLocation* mpNextConcrete = nullptr;
    bool mbRegistered = false;
};
