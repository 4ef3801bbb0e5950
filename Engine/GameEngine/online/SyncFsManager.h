#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/online/SyncFsFileSystem.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ResourceConcreteLocation;

namespace SyncFs {

// Set by Cancel and ClearAll, cleared by QueueRequest; while set every file download aborts.
extern std::atomic<int32_t> gCancel;

struct Request {
    String mName;
    String mCompletionFunction;
    String mProgressFunction;
};

// The running request. The worker writes the result, then the done flag (release); the main thread reads
// the flag (acquire), then the result.
struct Job {
    String mCompletionFunction;
    String mProgressFunction;
    FileSystem* mpFileSystem = nullptr;
    Manifest* mpManifest = nullptr;
    std::atomic<bool> mbDone{false};
    std::atomic<bool> mbResult{false};
    // The job's file system's size when it started: what GetSize answers while the worker owns it.
    uint64_t mStartSize = 0;
};

// The synchronised file systems under the user's game folder + "SyncFs/": "Data/" (one folder per system),
// "Temp/" (downloads named by digest) and "Meta/" (manifests), and the queue of refresh requests, run one at
// a time on the "IO" pool. Main thread, except the job's worker.
class Manager {
public:
    static constexpr const char* kDataLocation = "<SyncFs>/Data/";
    static constexpr const char* kTempLocation = "<SyncFs>/Temp/";
    static constexpr const char* kMetaLocation = "<SyncFs>/Meta/";

    // Built on the first call.
    static Manager* Get();
    // The manager if it was built and initialised, else null; builds nothing.
    static Manager* GetInitialized();
    // ClearAll, then frees the manager (engine shutdown).
    static void Destroy();

    // Over the platform's game folder + "SyncFs/"; false when there is no such folder.
    bool Initialize();
    // Over root (ending in '/'), which gets "Data/", "Temp/" and "Meta/".
    bool InitializeAt(const String& root);
    bool IsInitialized() const { return mpTemp && mpMeta && mpData; }
    // Finishes a done job and starts the newest waiting request. Does nothing while idle.
    void Update();
    void QueueRequest(const String& name, const String& completionFunction, const String& progressFunction);
    void Cancel();
    // Finds or makes the file system of a plain name; null before Initialize or for a name that is not plain.
    FileSystem* GetFileSystem(const String& name);
    FileSystem* FindFileSystem(const String& name) const;
    uint64_t GetSize(const String& name);
    // Removes the file system's files and manifests. For the running job's file system this is done when the
    // job finishes.
    void Erase(const String& name);
    void ClearAll();
    // Reconciles every active file system but the running job's (none with skipReconcile), in name order;
    // false at the first that is then inactive.
    bool RefreshAll(bool skipReconcile);
    bool IsBusy();
    // True while the refresh job still works on its pool; false once its result waits for Update.
    bool IsJobRunning();
    int32_t CountPending();

    String ManifestAddress(const String& name) const;
    String GetEntityTag(const String& name) const;
    void SetEntityTag(const String& name, const String& tag);
    Map<String, String> BuildManifestHeaders(const String& name) const;
    Ptr<ResourceConcreteLocation> TempLocation() const { return mpTemp; }
    Ptr<ResourceConcreteLocation> MetaLocation() const { return mpMeta; }

private:
    Manager() = default;
    ~Manager();

    bool StartRequest(const Request& request);
    void FinishJob();
    void EraseNow(const String& name);
    static void RunJob(void* manager);

    String mDataRoot;
    Ptr<ResourceConcreteLocation> mpData;
    Ptr<ResourceConcreteLocation> mpMeta;
    Ptr<ResourceConcreteLocation> mpTemp;
    Map<String, String> mEntityTags;
    Map<String, FileSystem*> mFileSystems;
    bool mbBusy = false;
    std::vector<Request> mRequests;
    CriticalSection mLock;
    Job mJob;
    // Erases asked for the running job's file system, carried out when it finishes.
    std::vector<String> mDeferredErases;
};

} // namespace SyncFs
