#pragma once

#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceDirectory.h"

// A folder store given a location name (such as "<User>/") and hung in the location tree: every location
// operation is forwarded to the store. The store is neither counted nor deleted by the location.
class ResourceConcreteLocation_Directory final : public ResourceConcreteLocation {
public:
    ResourceConcreteLocation_Directory(const Symbol& name, ResourceDirectory* store)
        : ResourceConcreteLocation(name), mpStore(store) {}

    // The location registered under the name (of whatever kind); otherwise a new folder location over the
    // folder store of the path. Null when the path makes no store. Made under the resource-system lock, so
    // two callers never make two locations of one name.
    static Ptr<ResourceConcreteLocation> FindOrCreate(const Symbol& name, const String& path, bool createFolders);
    // The location registered under the name, otherwise a new folder location over the store (null without).
    static Ptr<ResourceConcreteLocation> CreateOrFind(const Symbol& name, ResourceDirectory* store);

    bool GetResourceSymbols(ResourceSymbolSet& names, const String& pattern = String()) override;
    bool GetResourceNames(ResourceNameSet& names, const String& pattern = String()) override;
    ResourceAddress GetAddress() override;
    bool HasResource(const Symbol& name) override;
    uint32_t GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, uint32_t access) override;
    bool MakeWritable(const Symbol& name) override;
    bool ReservedTest(const Symbol& name) override;
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t access, int32_t create) override;
    bool DeleteResource(const Symbol& name) override;
    bool ReservedPairTest(const Symbol& first, const Symbol& second) override;
    Ptr<DataStream> CreateResource(const String& name, uint32_t access) override;

    ResourceDirectory* GetDirectory() const { return mpStore; }

private:
    ResourceDirectory* mpStore;
};
