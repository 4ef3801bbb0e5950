// What meta asks of the resource locations, which sit above it: the meta stream's resources by address, and
// the store of ".vers" files.
#include "GameEngine/resource/MetaStreamLocations.h"

#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace {

Ptr<DataStream> OpenLocationResource(const ResourceAddressString& address, bool write) {
    const ResourceAddress* locationAddress = address.GetLocationAddress();
    Ptr<ResourceConcreteLocation> location =
        locationAddress ? ResourceConcreteLocation::FindByAddress(*locationAddress) : nullptr;
    if (!location) return nullptr;
    if (write) return ResourceConcreteLocation::OpenResourceStream(location.Get(), address.GetName(), eResourceAccess_Write);
    return location->OpenResource(Symbol(address.GetName()), eResourceAccess_Read, 0);
}

// ".vers" files in the resource locations; creating a resource enters its name into its location.
Ptr<DataStream> OpenVersionFromLocations(const String& name) {
    const Symbol symbol(name);
    Ptr<ResourceConcreteLocation> location = ResourceLogicalLocation::LocateConcrete(symbol);
    return location ? location->OpenResource(symbol, eResourceAccess_Read, 0) : nullptr;
}
bool VersionInLocations(const String& name) { return ResourceLocations::Contains(Symbol(name)); }
bool CreateVersionInToolMeta(const String& name, Ptr<DataStream>& stream) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol("<Tool>/Meta/"));
    if (!location) return false;
    stream = ResourceConcreteLocation::OpenResourceStream(location.Get(), name, eResourceAccess_Write);
    return true;
}
const SerializedVersionInfoStore kVersionLocationStore{&OpenVersionFromLocations, &VersionInLocations,
                                                       &CreateVersionInToolMeta, nullptr};

} // namespace

void InstallMetaStreamLocations() {
    MetaInstallLocationOpener(&OpenLocationResource);
    SerializedVersionInfoInstallLocationStore(&kVersionLocationStore);
}
