#pragma once

#include <cstdint>
#include <map>

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

// A folder store: the files directly inside one folder. A folder location (ResourceConcreteLocation_Directory)
// gives a store a location name and hangs it in the location tree.
//
// Lifecycle: FindOrCreate (or RegisterExisting, for stores built elsewhere) enters the store into the global
// folder list, where it stays; ShutdownAll deletes every listed store, after the locations over them are gone.
class ResourceDirectory {
public:
    explicit ResourceDirectory(const String& path);
    virtual ~ResourceDirectory() = default;
    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;

    // Forgets what the store knows of the folder and reads it again; the base does nothing.
    virtual void Refresh();
    // Deletes every name; true when every deletion succeeded.
    virtual bool DeleteAll();
    // Adds every file name (those matching a non-empty pattern).
    virtual bool GetNames(ResourceNameSet& names, const String& pattern = String()) = 0;
    // Adds the path of every subfolder, ending in '/'.
    virtual bool GetSubdirectoryPaths(ResourceNameSet& paths, const String& pattern = String()) = 0;
    // Enters every folder below this one into the global folder list and adds their stored paths.
    virtual bool CollectSubdirectories(ResourceNameSet& paths, const String& pattern = String());
    virtual bool Exists(const Symbol& name, int32_t unused = 0) = 0;
    // 0 absent, 1 read only, 3 readable and writable.
    virtual uint32_t GetAccess(const Symbol& name) = 0;
    // Bit 2 makes the file writable; without it the file becomes read only.
    virtual bool SetAccess(const Symbol& name, uint32_t access) = 0;
    // Fills size, created and modified.
    virtual bool GetInfo(const Symbol& name, ResourceLocationInfo& info) = 0;
    // The name as the file system spells it; empty when absent.
    virtual String GetName(const Symbol& name) = 0;
    virtual bool Delete(const Symbol& name) = 0;
    virtual bool ReservedPairTest(const Symbol& first, const Symbol& second);
    // A new file (or the replacement of the one of that name); access must include writing.
    virtual Ptr<DataStream> Create(const String& name, uint32_t access) = 0;
    // True when the copy is complete (or the names are the same); never overwrites without permission.
    virtual bool CopyResource(const Symbol& source, const String& destination, bool overwrite);
    // An existing file; create 1 empties it first.
    virtual Ptr<DataStream> Open(const Symbol& name, uint32_t access, int32_t create) = 0;

    const String& GetPath() const { return mPath; }
    const ResourceAddress& GetAddress() const { return mAddress; }

    // The first listed store with this address, or null.
    static ResourceDirectory* FindByAddress(const ResourceAddress& address);
    // The listed store of this folder, or a new folder store over it, entered into the list; null when the
    // path cannot make a store.
    static ResourceDirectory* FindOrCreate(const String& path, bool createFolders);
    // Lists a store built elsewhere (it then belongs to the list); false, leaving it to the caller, when a
    // store of the same address is listed already.
    static bool RegisterExisting(ResourceDirectory* store);
    static uint32_t GetCount();
    static void ShutdownAll();

    // The stored form of a folder path: every '/' made '\\', ending in '\\'.
    static String NormalizeFolderPath(const String& path);

protected:
    String mPath;
    ResourceAddress mAddress;
};

// The folder store over the host file system. Names are matched without regard to letter case (their
// Symbols), and files are opened under the name the file system spells. Every operation holds the store's
// lock for its whole run, the opening of a file stream included.
//
// Anything written through the store (Create, Open with create 1) goes to a temporary file in the folder
// that replaces the old file only when the stream is done and every write succeeded, so a failure never
// leaves a half file.
class ResourceDirectory_Win final : public ResourceDirectory {
public:
    // Folder paths of this many characters or more make no store.
    static constexpr size_t kMaxFolderPath = 258;
    // A folder path and a file name together stay below this.
    static constexpr size_t kMaxFullPath = 260;

    // A store over the path ('/' or '\\'), made with its folders when createFolders is set; null when the
    // path is too long or cannot be read as a folder address.
    static ResourceDirectory_Win* Create(const String& path, bool createFolders);

    explicit ResourceDirectory_Win(const String& normalizedPath);

    void Refresh() override;
    bool GetNames(ResourceNameSet& names, const String& pattern = String()) override;
    // Hidden folders (names beginning with '.') are skipped; paths keep the letter case of the file system,
    // which tells names apart.
    bool GetSubdirectoryPaths(ResourceNameSet& paths, const String& pattern = String()) override;
    bool Exists(const Symbol& name, int32_t unused = 0) override;
    uint32_t GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, uint32_t access) override;
    bool GetInfo(const Symbol& name, ResourceLocationInfo& info) override;
    String GetName(const Symbol& name) override;
    bool Delete(const Symbol& name) override;
    // Refuses a name that is empty, "." or "..", holds '/', '\\' or a 0 byte, or does not fit beside the
    // folder path: it would leave the folder, or name another file. A name that differs only in letter case
    // from a known file replaces that file; another name of the same Symbol is refused.
    Ptr<DataStream> Create(const String& name, uint32_t access) override;
    Ptr<DataStream> Open(const Symbol& name, uint32_t access, int32_t create) override;

    // A name that Create accepts.
    bool IsAcceptableName(const String& name) const;

private:
    // Reads the folder's file names into the map; false when the folder cannot be listed.
    bool ScanNames();
    // Exists without taking the lock (the caller holds it).
    bool ExistsLocked(const Symbol& name);
    void ForgetQuery();
    String HostPathOfBuffer() const;

    CriticalSection mLock;
    std::map<Symbol, String> mNames;
    // The last name Exists was asked, and its answer.
    Symbol mQuery;
    bool mbHasQuery = false;
    bool mbQueryFound = false;
    // The folder path followed by the file name of the last name found or created.
    String mPathBuffer;
};
