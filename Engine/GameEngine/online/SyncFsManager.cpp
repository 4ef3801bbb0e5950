/*
 * Keeps a registry of named file systems and runs their refresh requests one at a time.
 * InitializeAt builds the registry from the manifests on disk and clears leftover downloads; later
 * lookups add to it on demand. QueueRequest only stores a request: Update, called repeatedly on
 * the main thread, hands it to an "IO" worker and on a later call applies the result and queues
 * the script's completion call. mLock guards the queue and the busy state, a separate lock guards
 * the entity tags, and the job's atomic done flag passes the result from worker to main thread.
 */
#include "GameEngine/online/SyncFsManager.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/script/LuaCallback.h"

#include <mutex>
#include <thread>

namespace SyncFs {

std::atomic<int32_t> gCancel{0};

namespace {

Manager* gpManager = nullptr;
// Entity tags are read by the worker while it builds the manifest request.
std::mutex gTagLock;

// The folder is read afresh: a store listed by an earlier start may remember files that are gone.
void RereadFolder(const Ptr<ResourceConcreteLocation>& location) {
    // A null location or one of another kind fails the cast and is passed over, so ListedLocation
    // can hand on whatever it got and leave the check to InitializeAt.
    if (auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.Get()))
        if (folder->GetDirectory()) folder->GetDirectory()->Refresh();
}

Ptr<ResourceConcreteLocation> ListedLocation(const char* name, const String& path) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(name), path, true);
    RereadFolder(location);
    return location;
}

} // namespace

Manager* Manager::Get() {
    if (!gpManager) gpManager = new Manager();
    return gpManager;
}

Manager* Manager::GetInitialized() { return gpManager && gpManager->IsInitialized() ? gpManager : nullptr; }

// The destructor's ClearAll waits for a running worker, so this call can block. With the pointer
// reset, a later Get builds a new, uninitialised manager.
void Manager::Destroy() {
    delete gpManager;
    gpManager = nullptr;
}

Manager::~Manager() { ClearAll(); }

bool Manager::Initialize() {
    OxPlatform* platform = OxPlatform::Get();
    const String folder = platform ? platform->GetUserFolder(String()) : String();
    if (folder.empty()) return false;
    return InitializeAt(folder + "SyncFs/");
}

bool Manager::InitializeAt(const String& root) {
    // Allows a second initialisation over another root: the old job ends and the old file systems
    // go before any location changes. It also leaves gCancel set until the next QueueRequest.
    ClearAll();
    mDataRoot = root + "Data/";
    mpData = ListedLocation(kDataLocation, mDataRoot);
    mpTemp = ListedLocation(kTempLocation, root + "Temp/");
    mpMeta = ListedLocation(kMetaLocation, root + "Meta/");
    // One missing location is enough to fail; ClearAll then drops the others, so no
    // half-initialised manager remains.
    if (!IsInitialized()) {
        ClearAll();
        return false;
    }
    ResourceNameSet manifests;
    mpMeta->GetResourceNames(manifests);
    for (const String& file : manifests) {
        // "maps.json" yields the name "maps". "maps.updated.json" yields "maps.updated" and is
        // skipped, as it is the pending manifest of "maps" and not a file system of its own.
        const size_t dot = file.rfind('.');
        if (dot == String::npos || file.substr(dot) != ".json") continue;
        const String name = file.substr(0, dot);
        if (name.size() >= 8 && name.substr(name.size() - 8) == ".updated") continue;
        // Called for its side effect of registering the file system; a name that is not plain is
        // refused and ignored.
        GetFileSystem(name);
    }
    // Only digest-named files belong to the manager: anything else in "Temp/" is left alone.
    Map<String, bool> wanted;
    // Needs every file system registered first: a digest missing from this set costs its file in
    // "Temp/" in the loop below.
    for (const auto& [name, fileSystem] : mFileSystems) fileSystem->CollectDigests(wanted);
    ResourceNameSet temps;
    mpTemp->GetResourceNames(temps);
    for (const String& file : temps)
        if (Manifest::IsMd5Text(file) && wanted.find(file) == wanted.end()) mpTemp->DeleteResource(Symbol(file));
    for (const auto& [name, fileSystem] : mFileSystems) fileSystem->Retain();
    return true;
}

void Manager::Update() {
    ScopedCriticalSection hold(mLock);
    if (mbBusy) {
        // The acquire pairs with the release in RunJob, so the manifest pointer and the result are
        // visible once the flag reads true.
        if (!mJob.mbDone.load(std::memory_order_acquire)) return;
        FinishJob();
        mbBusy = false;
    }
    // Requests are taken from the back: A, B, C queued in that order start as C, B, A. One that
    // cannot start is dropped and the next is tried; the first that starts ends the loop.
    while (!mRequests.empty()) {
        const Request request = mRequests.back();
        mRequests.pop_back();
        if (StartRequest(request)) break;
    }
}

bool Manager::StartRequest(const Request& request) {
    FileSystem* fileSystem = GetFileSystem(request.mName);
    if (!fileSystem) {
        // No job exists for FinishJob to report on, so the failure is queued for the script here.
        if (!request.mCompletionFunction.empty()) {
            auto* call = new QueuedScriptCallback(request.mCompletionFunction);
            const bool failed = false;
            const String error = "SyncFS: Name";
            call->AddArgument(&failed, TypeDescriptionOf<bool>());
            call->AddArgument(&error, TypeDescriptionOf<String>());
            QueueLuaCallback(call);
        }
        return false;
    }
    // The job is filled in before it is queued, because RunJob reads it without the lock. A done
    // flag left over from the previous job would make the next Update finish this one at once.
    mJob.mbDone.store(false, std::memory_order_relaxed);
    mJob.mbResult.store(false, std::memory_order_relaxed);
    mJob.mpFileSystem = fileSystem;
    mJob.mpManifest = nullptr;
    mJob.mCompletionFunction = request.mCompletionFunction;
    mJob.mProgressFunction = request.mProgressFunction;
    mJob.mStartSize = fileSystem->GetSize();
    mbBusy = true;
    ThreadPool* pool = ThreadPool::Get(ThreadPool::ePool_IO);
    if (pool && pool->QueueWorkItem(&Manager::RunJob, this)) return true;
    // Without a worker nobody would ever set the done flag, and Update would wait on it forever.
    mbBusy = false;
    mJob.mpFileSystem = nullptr;
    return false;
}

// Runs on the pool's thread and takes no mLock. Storing the done flag must stay the last access to
// the manager: from then on ClearAll may delete the file system, and Destroy the manager itself.
void Manager::RunJob(void* manager) {
    auto* self = static_cast<Manager*>(manager);
    Manifest* manifest = nullptr;
    const bool result = self->mJob.mpFileSystem->Refresh(&manifest, self->mJob.mProgressFunction);
    self->mJob.mpManifest = manifest;
    self->mJob.mbResult.store(result, std::memory_order_relaxed);
    self->mJob.mbDone.store(true, std::memory_order_release);
}

void Manager::FinishJob() {
    FileSystem* fileSystem = mJob.mpFileSystem;
    if (!fileSystem) return;
    // Each step runs only if the one before succeeded, so the folder is not reconciled after a
    // failed refresh or switch.
    const bool success = mJob.mbResult.load(std::memory_order_relaxed) && fileSystem->Apply(mJob.mpManifest) &&
                         fileSystem->Reconcile();
    if (!mJob.mCompletionFunction.empty()) {
        auto* call = new QueuedScriptCallback(mJob.mCompletionFunction);
        const String error = fileSystem->LastError();
        call->AddArgument(&success, TypeDescriptionOf<bool>());
        call->AddArgument(&error, TypeDescriptionOf<String>());
        QueueLuaCallback(call);
        mJob.mCompletionFunction.clear();
    }
    mJob.mpFileSystem = nullptr;
    mJob.mpManifest = nullptr;
    // Deferred erases come last because EraseNow deletes the file system, whose last error was
    // needed above and which the job must no longer point to. A name listed twice does no harm:
    // the second pass finds nothing left to remove.
    std::vector<String> erases;
    erases.swap(mDeferredErases);
    for (const String& name : erases) EraseNow(name);
}

void Manager::QueueRequest(const String& name, const String& completionFunction, const String& progressFunction) {
    ScopedCriticalSection hold(mLock);
    // Lifts an earlier Cancel or ClearAll, without which this request's downloads would abort. The
    // name is not checked until StartRequest.
    gCancel.store(0, std::memory_order_release);
    mRequests.push_back(Request{name, completionFunction, progressFunction});
}

// Only raises the flag: waiting requests stay queued, and the running job still has to be
// collected by Update.
void Manager::Cancel() { gCancel.store(1, std::memory_order_release); }

bool Manager::RefreshAll(bool skipReconcile) {
    // The name is copied under the lock, which is then released before the Reconcile calls. A
    // finished job that Update has not collected still counts as running here.
    String running;
    {
        ScopedCriticalSection hold(mLock);
        if (mbBusy && mJob.mpFileSystem) running = mJob.mpFileSystem->GetName();
    }
    for (const auto& [name, fileSystem] : mFileSystems) {
        // File systems that are already inactive are passed over and do not make the result false;
        // only one that loses its active state in Reconcile does.
        if (name == running || !fileSystem->IsActive()) continue;
        if (!skipReconcile) fileSystem->Reconcile();
        if (!fileSystem->IsActive()) return false;
    }
    return true;
}

FileSystem* Manager::FindFileSystem(const String& name) const {
    const auto found = mFileSystems.find(name);
    return found == mFileSystems.end() ? nullptr : found->second;
}

FileSystem* Manager::GetFileSystem(const String& name) {
    if (FileSystem* found = FindFileSystem(name)) return found;
    // Names from scripts become folder and file names: only plain ones.
    if (!IsInitialized() || !Manifest::IsPlainName(name)) return nullptr;
    ResourceDirectory* folder = ResourceDirectory::FindOrCreate(mDataRoot + name + "/", true);
    if (!folder) return nullptr;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateOrFind(Symbol("<SyncFs>/" + name + "/"), folder);
    if (!location) return nullptr;
    // The FileSystem constructor verifies the folder against its manifest, so the listing has to
    // be current before it runs.
    folder->Refresh();
    auto* fileSystem = new FileSystem(folder, location, name, this);
    // The map owns the raw pointer; EraseNow and ClearAll delete it.
    mFileSystems[name] = fileSystem;
    return fileSystem;
}

uint64_t Manager::GetSize(const String& name) {
    {
        ScopedCriticalSection hold(mLock);
        // The worker owns the job's file system: answer what it held when the job began.
        if (mbBusy && mJob.mpFileSystem && mJob.mpFileSystem->GetName() == name) return mJob.mStartSize;
    }
    // An unknown plain name gets its file system created here, just to be measured.
    FileSystem* fileSystem = GetFileSystem(name);
    return fileSystem ? fileSystem->GetSize() : 0;
}

void Manager::Erase(const String& name) {
    {
        ScopedCriticalSection hold(mLock);
        if (mbBusy && mJob.mpFileSystem && mJob.mpFileSystem->GetName() == name) {
            mDeferredErases.push_back(name);
            return;
        }
    }
    EraseNow(name);
}

// Takes no lock itself, since FinishJob calls it while Update holds mLock.
void Manager::EraseNow(const String& name) {
    if (!IsInitialized() || !Manifest::IsPlainName(name)) return;
    const auto found = mFileSystems.find(name);
    if (found != mFileSystems.end()) {
        FileSystem* fileSystem = found->second;
        Map<String, bool> digests;
        // The digests come from the manifests inside the file system, so they are collected before
        // it is deleted.
        fileSystem->CollectDigests(digests);
        for (const auto& [digest, unused] : digests) {
            const Symbol key(digest);
            if (mpTemp->HasResource(key)) mpTemp->DeleteResource(key);
        }
        fileSystem->Clear();
        delete fileSystem;
        mFileSystems.erase(found);
    }
    // Done even when no file system is registered. A "name.json" left behind would bring the file
    // system back at the next InitializeAt.
    for (const String& file : {name + ".json", name + ".updated.json"}) {
        const Symbol key(file);
        if (mpMeta->HasResource(key)) mpMeta->DeleteResource(key);
    }
}

void Manager::ClearAll() {
    gCancel.store(1, std::memory_order_release);
    // A running worker must end before its file system goes; cancelled, it ends at its next progress report.
    for (;;) {
        {
            ScopedCriticalSection hold(mLock);
            // A job that is done but not yet collected is discarded: its manifest is not applied
            // and its completion function is not called.
            if (!mbBusy || mJob.mbDone.load(std::memory_order_acquire)) {
                mbBusy = false;
                mJob.mpFileSystem = nullptr;
                mJob.mpManifest = nullptr;
                break;
            }
        }
        // Yields with the lock released, so other callers can take it between two checks.
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> tags(gTagLock);
        mEntityTags.clear();
    }
    mpData = nullptr;
    mpTemp = nullptr;
    mpMeta = nullptr;
    // Must follow the wait above, as the worker uses its file system without a lock.
    for (auto& [name, fileSystem] : mFileSystems) delete fileSystem;
    mFileSystems.clear();
    ScopedCriticalSection hold(mLock);
    mRequests.clear();
    mDeferredErases.clear();
}

bool Manager::IsBusy() {
    ScopedCriticalSection hold(mLock);
    // Stays true after the worker has finished, until Update collects the job; IsJobRunning turns
    // false earlier.
    return mbBusy;
}

bool Manager::IsJobRunning() {
    ScopedCriticalSection hold(mLock);
    return mbBusy && !mJob.mbDone.load(std::memory_order_acquire);
}

int32_t Manager::CountPending() {
    ScopedCriticalSection hold(mLock);
    return int32_t(mRequests.size());
}

String Manager::ManifestAddress(const String& name) const {
    return NetworkGetServiceSettings().mBaseURL + "/1/syncfs/" + name + ".json";
}

String Manager::GetEntityTag(const String& name) const {
    std::lock_guard<std::mutex> tags(gTagLock);
    const auto found = mEntityTags.find(name);
    // Returns a copy made under the lock, so the worker holds no reference into a map the main
    // thread may clear.
    return found == mEntityTags.end() ? String() : found->second;
}

void Manager::SetEntityTag(const String& name, const String& tag) {
    std::lock_guard<std::mutex> tags(gTagLock);
    mEntityTags[name] = tag;
}

Map<String, String> Manager::BuildManifestHeaders(const String& name) const {
    Map<String, String> headers;
    const String tag = GetEntityTag(name);
    // Tags are stored without quotes, which the header requires: abc is sent as "abc". With no tag
    // the request is unconditional and the server sends the whole manifest.
    if (!tag.empty()) headers["If-None-Match"] = "\"" + tag + "\"";
    return headers;
}

} // namespace SyncFs
