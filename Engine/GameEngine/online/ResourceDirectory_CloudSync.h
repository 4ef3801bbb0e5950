#pragma once

#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/UserSpaceLocations.h"

// A cloud location seen as a read-only folder: the files the location knows and was not told to delete,
// read from the real folder underneath (the save folder, or its "Net/" folder for content). Its path is the
// source folder's followed by the location name and ".mft/", so every location has a folder of its own.
//
// Made with its location and never deleted by the cloud sync manager: it lives in the global folder list
// (and in the resource framer once mounted). Erasing the location or shutting the manager down detaches
// it, and a detached view shows nothing. Main thread.
class ResourceDirectory_CloudSync final : public ResourceDirectory {
public:
    using CloudLocation = UserSpaceLocations::CloudLocation;

    // The view of the location over the source folder, listed in the global folder list. A view listed
    // already under that path (the location was erased and made again) is attached anew and answered.
    static ResourceDirectory_CloudSync* FindOrCreate(ResourceDirectory* source, const CloudLocation& location);
    static String PathFor(ResourceDirectory* source, const String& locationName);

    ResourceDirectory_CloudSync(const String& path, ResourceDirectory* source, const String& locationName);

    // Shows nothing from now on.
    void Detach();
    bool IsDetached() const { return mpSourceDirectory == nullptr; }
    // The next look-up refreshes the location's sizes again (its transfers ended).
    void ForgetLocation() { mpLocation = nullptr; }
    const String& GetLocationName() const { return mCloudLocationName; }

    bool GetNames(ResourceNameSet& names, const String& pattern = String()) override;
    bool GetSubdirectoryPaths(ResourceNameSet& paths, const String& pattern = String()) override;
    bool Exists(const Symbol& name, int32_t unused = 0) override;
    uint32_t GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, uint32_t access) override;
    bool GetInfo(const Symbol& name, ResourceLocationInfo& info) override;
    String GetName(const Symbol& name) override;
    bool Delete(const Symbol& name) override;
    Ptr<DataStream> Create(const String& name, uint32_t access) override;
    bool CopyResource(const Symbol& source, const String& destination, bool overwrite) override;
    Ptr<DataStream> Open(const Symbol& name, uint32_t access, int32_t create) override;

private:
    // The location, refreshed (sizes only) at the first look-up; null when detached or gone.
    CloudLocation* EnsureLocation();
    // The shown file of the name (letter case ignored), or null.
    const UserSpaceLocations::CloudFileInfo* FindShown(const Symbol& name);

    ResourceDirectory* mpSourceDirectory = nullptr;
    String mCloudLocationName;
    CloudLocation* mpLocation = nullptr;
};
