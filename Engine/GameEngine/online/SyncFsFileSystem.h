#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/online/SyncFsManifest.h"

#include <cstdint>

class ResourceConcreteLocation;
class ResourceDirectory;

namespace SyncFs {

class Manager;

// What the download progress of one file needs: lives on the worker's stack while the file downloads.
struct ProgressContext {
    String mProgressFunction;
    // Bytes of the manifest finished before this file, this file's length and the manifest's total.
    uint64_t mDone = 0;
    uint64_t mLength = 0;
    uint64_t mTotal = 0;
};

// One synchronised file system: the folder "Data/" + name + "/" with its location, the current and the pending
// manifest, and the MD5 of every file in the folder. Files in "Temp/" are named by the digest of their bytes.
//
// Threads: Refresh and DownloadFiles run on an "IO" worker, everything else on the main thread. No lock
// guards a file system: the manager runs one job at a time and keeps the main thread off the job's system.
class FileSystem {
public:
    enum State : int32_t { eUnverified = 0, eActive = 1, eInactive = 2 };

    // Reads the current and the pending manifest from "Meta/" (deleting one that does not parse), then
    // verifies the folder against the current one.
    FileSystem(ResourceDirectory* folder, const Ptr<ResourceConcreteLocation>& location, const String& name,
               Manager* manager);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    bool IsActive() const { return mState == eActive; }
    // True makes the file system active, false inactive, whatever its folder holds.
    void SetActive(bool active) { mState = active ? eActive : eInactive; }
    String LastError() const { return mLastError; }
    const String& GetName() const { return mName; }
    const Manifest& GetCurrent() const { return mCurrent; }
    const Manifest& GetPending() const { return mPending; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }

    // Fetches the manifest (conditionally) and downloads what no local file provides. out becomes the
    // manifest to switch to. False when nothing needs switching or a download failed.
    bool Refresh(Manifest** out, const String& progressFunction);
    bool DownloadFiles(Manifest& manifest, const String& progressFunction);
    // Refresh without progress, then Apply of the manifest it chose, on the caller's thread; no Reconcile.
    bool RefreshNow();
    // Unloads every loaded resource named by a file of the folder or an entry of the current manifest.
    void InvalidateResources();
    // Switches to the manifest; for the pending one, it then becomes the current one on disk. False also for
    // a first manifest that lists nothing.
    bool Apply(Manifest* manifest);
    bool SwitchTo(const Manifest& manifest);
    // Deletes what the current manifest does not list and renames what it lists under another name.
    bool Reconcile();
    bool Verify();
    void ComputeDigests();
    // The folder's bytes plus what "Temp/" holds towards the current (or else the pending) manifest.
    uint64_t GetSize();
    // Empties the folder; the file system is inactive afterwards.
    void Clear();
    // Hands an active folder to the resource framer for mounting.
    void Retain();

    // Digests of the current and the pending manifest, valid ones only.
    void CollectDigests(Map<String, bool>& digests) const;
    const Map<Symbol, String>& GetDigests() const { return mDigests; }

    // Copies (or moves) a resource between locations: true only for a complete copy, after which a move
    // deletes the source.
    static bool CopyResource(const Ptr<ResourceConcreteLocation>& source, const String& sourceName,
                             const Ptr<ResourceConcreteLocation>& destination, const String& destinationName,
                             bool move);
    static void DeleteAndDrop(ResourceConcreteLocation* location, const String& name);
    static void DropLoadedResource(const String& name);

    // The download progress function: queues the script's progress call, answers the cancel flag.
    static bool OnProgress(void* userData, int64_t received, int64_t expected);

private:
    String UpdatedName() const { return mName + ".updated.json"; }
    String CurrentName() const { return mName + ".json"; }
    String FileName(const Symbol& key) const;

    int32_t mState = eUnverified;
    uint64_t mDataSize = 0;
    String mName;
    Manager* mpManager;
    Manifest mCurrent;
    Manifest mPending;
    String mLastError;
    ResourceDirectory* mpFolder;
    Ptr<ResourceConcreteLocation> mpLocation;
    bool mbDigestsComputed = false;
    Map<Symbol, String> mDigests;
};

} // namespace SyncFs
