/*
 * Shows one cloud location as a folder by filtering a real source folder through the location's
 * file map. Look-ups pass through EnsureLocation, which finds the location by name and caches the
 * pointer, and FindShown, which hides files marked for deletion; the source folder then supplies
 * details and streams. FindOrCreate keeps one view per path and re-attaches a listed one, while
 * Detach cuts it off from both source and location. Calls that would change the folder are
 * refused.
 */
#include "GameEngine/online/ResourceDirectory_CloudSync.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"

// No separator is put between the two parts: a source path "Net" with location "a" would start
// "Neta", so the source path must bring its own trailing slash.
String ResourceDirectory_CloudSync::PathFor(ResourceDirectory* source, const String& locationName) {
    return NormalizeFolderPath(source->GetPath() + locationName + NetworkCloudSyncFileManager::kManifestSuffix + "/");
}

ResourceDirectory_CloudSync* ResourceDirectory_CloudSync::FindOrCreate(ResourceDirectory* source,
                                                                       const CloudLocation& location) {
    if (!source) return nullptr;
    const String path = PathFor(source, location.mName);
    // The folder list deletes what it holds from the engine heap.
    auto* view = EngineNew<ResourceDirectory_CloudSync>(path, source, location.mName);
    if (!view) return nullptr;
    // On success the folder list owns the view. On refusal it is still ours and is deleted before
    // the listed one is looked up.
    if (RegisterExisting(view)) return view;
    EngineDelete(view);
    // An earlier view of this location (erased, then made again) is taken up again.
    auto* listed = dynamic_cast<ResourceDirectory_CloudSync*>(FindByAddress(ResourceAddress(path, eResourceScheme_File)));
    // Null also when the path is held by a folder of another class.
    if (!listed) return nullptr;
    listed->mpSourceDirectory = source;
    listed->mCloudLocationName = location.mName;
    // The cached pointer may belong to the erased location; the next look-up finds the new one by
    // name.
    listed->mpLocation = nullptr;
    return listed;
}

ResourceDirectory_CloudSync::ResourceDirectory_CloudSync(const String& path, ResourceDirectory* source,
                                                         const String& locationName)
    : ResourceDirectory(path), mpSourceDirectory(source), mCloudLocationName(locationName) {}

// Clearing the source is what makes every later EnsureLocation fail; clearing the location leaves
// no pointer to an object that may be destroyed next.
void ResourceDirectory_CloudSync::Detach() {
    mpSourceDirectory = nullptr;
    mpLocation = nullptr;
}

ResourceDirectory_CloudSync::CloudLocation* ResourceDirectory_CloudSync::EnsureLocation() {
    if (!mpSourceDirectory) return nullptr;
    // The manager is asked for before the cached pointer is used, so a cached location is not
    // handed out once the manager is gone.
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    if (!manager) return nullptr;
    if (mpLocation) return mpLocation;
    CloudLocation* location = manager->FindLocation(mCloudLocationName);
    // Cached only after a successful refresh; a failed one is tried again at the next look-up.
    if (location && manager->RefreshLocalState(*location, true)) mpLocation = location;
    return mpLocation;
}

const UserSpaceLocations::CloudFileInfo* ResourceDirectory_CloudSync::FindShown(const Symbol& name) {
    CloudLocation* location = EnsureLocation();
    if (!location) return nullptr;
    // The map is keyed by text and the caller has only a Symbol, so this is a linear scan that
    // makes a Symbol of each shown key.
    for (const auto& [key, file] : location->mFiles)
        if (file.mAction != UserSpaceLocations::CloudFileInfo::eDelete && Symbol(key) == name) return &file;
    return nullptr;
}

// False means the location could not be reached; true with nothing added means no file matched.
// Names are added to the caller's set, which is not emptied first.
bool ResourceDirectory_CloudSync::GetNames(ResourceNameSet& names, const String& pattern) {
    CloudLocation* location = EnsureLocation();
    if (!location) return false;
    for (const auto& [key, file] : location->mFiles) {
        if (file.mAction == UserSpaceLocations::CloudFileInfo::eDelete) continue;
        if (!pattern.empty() && !WildcardMatch(pattern.c_str(), key.c_str())) continue;
        names.insert(key);
    }
    return true;
}

bool ResourceDirectory_CloudSync::GetSubdirectoryPaths(ResourceNameSet&, const String&) { return true; }

bool ResourceDirectory_CloudSync::Exists(const Symbol& name, int32_t) { return FindShown(name) != nullptr; }

uint32_t ResourceDirectory_CloudSync::GetAccess(const Symbol& name) {
    return FindShown(name) ? uint32_t(eResourceAccess_Read) : uint32_t(eResourceAccess_None);
}

bool ResourceDirectory_CloudSync::SetAccess(const Symbol&, uint32_t) { return false; }

bool ResourceDirectory_CloudSync::GetInfo(const Symbol& name, ResourceLocationInfo& info) {
    // FindShown must come first: it answers null for a detached view, so mpSourceDirectory is not
    // null on the right-hand side.
    return FindShown(name) && mpSourceDirectory->GetInfo(name, info);
}

String ResourceDirectory_CloudSync::GetName(const Symbol& name) {
    return FindShown(name) ? mpSourceDirectory->GetName(name) : String();
}

bool ResourceDirectory_CloudSync::Delete(const Symbol&) { return false; }

Ptr<DataStream> ResourceDirectory_CloudSync::Create(const String&, uint32_t) { return nullptr; }

bool ResourceDirectory_CloudSync::CopyResource(const Symbol&, const String&, bool) { return false; }

Ptr<DataStream> ResourceDirectory_CloudSync::Open(const Symbol& name, uint32_t access, int32_t create) {
    if (access != eResourceAccess_Read || create != 0 || !FindShown(name)) return nullptr;
    return mpSourceDirectory->Open(name, access, create);
}
