#include "GameEngine/props/PropertySetFromLocation.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <memory>

namespace {

constexpr const char* kLocationChannel = "PropertySet";

// Writes the set over the location's file of that name (a folder writes a temporary file and renames it over
// the old one only once it is complete).
bool WriteSetToLocation(ResourceConcreteLocation* location, const String& fileName, PropertySet& set) {
    const Ptr<DataStream> bytes = set.WriteToStream();
    if (!bytes) return false;
    const Ptr<DataStream> output = ResourceConcreteLocation::OpenResourceStream(location, fileName, eResourceAccess_Write);
    return output && ResourceConcreteLocation::CopyWhole(bytes, output);
}

} // namespace

bool LoadPropertySetFromLocation(ResourceConcreteLocation* location, const String& fileName, PropertySet& defaults) {
    if (!location || fileName.empty()) {
        ConsoleMessage(1, kLocationChannel, "No location or no file name for the property file \"%s\"", fileName.c_str());
        return false;
    }
    const Symbol name(fileName);
    if (!location->HasResource(name)) {
        if (WriteSetToLocation(location, fileName, defaults)) return true;
        ConsoleMessage(1, kLocationChannel, "The property file \"%s\" could not be written", fileName.c_str());
        return false;
    }

    // The stored file is completed from a copy read on its own, so a failure leaves the file untouched.
    std::unique_ptr<PropertySet> stored;
    if (const Ptr<DataStream> input = location->OpenResource(name, eResourceAccess_Read, 0))
        stored.reset(PropertySet::ReadFromStream(input));
    if (!stored) {
        ConsoleMessage(1, kLocationChannel, "The property file \"%s\" is not a readable property set; it is left as it is",
                       fileName.c_str());
        return false;
    }
    if (!stored->ImportMissingKeysAndTypes(defaults)) return true;
    if (!WriteSetToLocation(location, fileName, *stored)) {
        ConsoleMessage(1, kLocationChannel, "The property file \"%s\" could not be written back", fileName.c_str());
        return false;
    }
    // A copy already loaded takes the same keys, keeping whatever it changed in memory.
    const HandleBase loaded = HandleObjectInfoTable::Find(location->GetAddress().Assign(name));
    if (HandleObjectInfo* record = loaded.GetHandleObjectInfo(); record && record->IsLoaded())
        if (PropertySet* set = PropertySet::LoadedSet(loaded)) set->ImportMissingKeysAndTypes(defaults);
    return true;
}
