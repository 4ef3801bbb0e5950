#include "GameEngine/online/EventLogStores.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/online/EventLogFileBudget.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/online/NetworkStores.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace {

std::atomic<EventLogStoreRegistry*> gpStoreRegistry{nullptr};

constexpr const char* kUserLocationName = "<User>/";
constexpr const char* kEventLogChannel = "Network";

std::atomic<EventLogUploadManager*> gpUploadManager{nullptr};
std::atomic<EventLogUploadManager::NetworkCheckFn> gpNetworkCheck{nullptr};

String WithoutExtension(const String& name) {
    const size_t dot = name.rfind('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

String UploadNameOf(const String& name) {
    String upload = String("elog_") + name;
    upload.ToLower();
    return upload;
}

// The temporary files of a store are named after the CRC of its name, so two stores never share one.
String TempBaseOf(const EventStorage& storage) {
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%" PRIu64, CRC64StringNoCase(0, WithoutExtension(storage.mName).c_str()));
    return String(digits);
}

String PageTempName(const String& base, int32_t index) {
    return base + "_" + String(std::to_string(index)) + ".tmp";
}

// A page as a plain JSON document in a file of the location.
bool WritePageJson(const Ptr<ResourceConcreteLocation>& location, const String& fileName, EventStoragePage& page) {
    Ptr<DataStream> output = ResourceConcreteLocation::OpenResourceStream(location.Get(), fileName, eResourceAccess_Write);
    if (!output) return false;
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    if (!stream.Open(output, eMetaStream_Write, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<EventStoragePage>();
    int32_t result = MetaPerformOperation(&page, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(&page, type, nullptr, MetaOperation_StreamFinish, &stream);
    const bool closed = stream.Close() != MetaStream_JSON::kCloseFailed;
    if (result != eMetaOp_Succeed && result != eMetaOp_NotApplicable) return false;
    return closed;
}

Ptr<ResourceConcreteLocation> TempLocation() {
    NetworkResourceManager* documents = NetworkResourceManager::Get();
    return documents != nullptr ? documents->GetTempLocation() : Ptr<ResourceConcreteLocation>();
}

} // namespace

int32_t EventLog_Store::OnFrame(const EventLoggerEvent& frame) {
    if (!mpStorage) return 1;
    if (mFrameFilter.PassesAnyKey(frame)) mpStorage->AddEvent(mKeyFilter, frame);
    mpStorage->ForgetStoredID(frame);
    return 1;
}

EventLogStoreRegistry* EventLogStoreRegistry::Get() { return gpStoreRegistry.load(); }

void EventLogStoreRegistry::CreateRegistry() {
    if (gpStoreRegistry.load() == nullptr) gpStoreRegistry.store(new EventLogStoreRegistry());
}

void EventLogStoreRegistry::DestroyRegistry() {
    EventLogStoreRegistry* registry = gpStoreRegistry.exchange(nullptr);
    if (registry == nullptr) return;
    EventLogSuspendScope suspended;
    for (auto& [name, store] : registry->mStores) {
        // The sink leaves the event log first, so no frame arrives while its store is written.
        std::shared_ptr<EventStorage> storage = store->GetStorage();
        store.reset();
        if (storage) storage->Save();
    }
    delete registry;
}

EventLog_Store* EventLogStoreRegistry::Find(const String& name) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mStores.find(name);
    return it != mStores.end() ? it->second.get() : nullptr;
}

bool EventLogStoreRegistry::Create(const String& name, const std::shared_ptr<EventStorage>& storage,
                                   const std::vector<Symbol>& frameTags, const std::vector<Symbol>& keyTags) {
    EventLogSuspendScope suspended;
    std::unique_ptr<EventLog_Store> store;
    {
        // The new sink is registered at once: its filters are set before any frame can reach it.
        std::unique_lock<std::recursive_mutex> sinks = EventLog::LockSinks();
        store = std::make_unique<EventLog_Store>(storage);
        for (const Symbol& tag : frameTags) store->mFrameFilter.Include(tag);
        for (const Symbol& tag : keyTags) store->mKeyFilter.Include(tag);
    }
    // A replaced store leaves the sinks after the registry's lock is let go: the sinks' lock is never taken
    // while this one is held.
    std::unique_ptr<EventLog_Store> replaced;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        std::unique_ptr<EventLog_Store>& slot = mStores[name];
        replaced = std::move(slot);
        slot = std::move(store);
    }
    return true;
}

bool EventLogStoreRegistry::Remove(const String& name) {
    EventLogSuspendScope suspended;
    std::unique_ptr<EventLog_Store> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mStores.find(name);
        if (it == mStores.end()) return false;
        removed = std::move(it->second);
        mStores.erase(it);
    }
    return true;
}

std::vector<String> EventLogStoreRegistry::Names() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<String> names;
    for (auto& [name, store] : mStores) names.push_back(name);
    return names;
}

bool EventLogStoreRegistry::Upload(const String& name, bool keepInMemoryPage, bool deferStart) {
    std::shared_ptr<EventStorage> storage;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mStores.find(name);
        if (it == mStores.end() || !it->second->GetStorage()) return false;
        storage = it->second->GetStorage();
    }
    return UploadStore(name, *storage, keepInMemoryPage, deferStart);
}

bool EventLogStoreRegistry::UploadStore(const String& name, EventStorage& storage, bool keepInMemoryPage,
                                        bool deferStart) {
    EventLogSuspendScope suspended;
    NetworkResourceManager* documents = NetworkResourceManager::Get();
    const Ptr<ResourceConcreteLocation> temp = TempLocation();
    if (documents == nullptr || !temp) return false;
    const String uploadName = UploadNameOf(name), base = TempBaseOf(storage);
    bool queued = false;
    auto queue = [&](EventStoragePage& page, const String& fileName) {
        if (!WritePageJson(temp, fileName, page)) {
            ConsoleMessage(0, kEventLogChannel, "The event page \"%s\" could not be written for its upload", fileName.c_str());
            return;
        }
        if (documents->UploadExistingFile(temp, fileName, uploadName, true, nullptr, nullptr)) queued = true;
        else temp->DeleteResource(Symbol(fileName));
    };
    for (int32_t i = 0; i < storage.mPages.GetSize(); ++i)
        if (std::unique_ptr<EventStoragePage> page = storage.LoadFlushedPage(i)) queue(*page, PageTempName(base, i));
    if (!keepInMemoryPage)
        if (std::unique_ptr<EventStoragePage> page = storage.CopyCurrentPage()) queue(*page, base + ".tmp");
    if (deferStart) return queued;
    return documents->UploadPending(nullptr, nullptr);
}

// ---- Uploads ----------------------------------------------------------------------------------------------

std::mutex& EventLogUploadManager::LifetimeLock() {
    static std::mutex lock;
    return lock;
}

EventLogUploadManager* EventLogUploadManager::Get() { return gpUploadManager.load(); }

void EventLogUploadManager::Create() {
    std::lock_guard<std::mutex> lock(LifetimeLock());
    if (gpUploadManager.load() == nullptr) gpUploadManager.store(new EventLogUploadManager());
}

void EventLogUploadManager::Destroy() {
    std::lock_guard<std::mutex> lock(LifetimeLock());
    delete gpUploadManager.exchange(nullptr);
}

void EventLogUploadManager::SetNetworkCheck(NetworkCheckFn check) { gpNetworkCheck.store(check); }

bool EventLogUploadManager::IsNetworkAvailable() {
    if (NetworkCheckFn check = gpNetworkCheck.load()) return check();
    OxPlatform* platform = OxPlatform::Get();
    return platform != nullptr && platform->IsConnectedToInternet();
}

bool EventLogUploadManager::Register(const String& baseName) {
    std::lock_guard<std::mutex> lock(mLock);
    if (std::find(mBaseNames.begin(), mBaseNames.end(), baseName) == mBaseNames.end()) mBaseNames.push_back(baseName);
    return true;
}

std::vector<String> EventLogUploadManager::RegisteredNames() {
    std::lock_guard<std::mutex> lock(mLock);
    return mBaseNames;
}

void EventLogUploadManager::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mLock);
    mbEnabled = enabled;
}

bool EventLogUploadManager::IsEnabled() {
    std::lock_guard<std::mutex> lock(mLock);
    return mbEnabled;
}

int32_t EventLogUploadManager::UploadState(const String& key) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mStates.find(key);
    return it != mStates.end() ? it->second : int32_t(eUnknown);
}

void EventLogUploadManager::SetUploadState(const String& key, int32_t state) {
    std::lock_guard<std::mutex> lock(mLock);
    mStates[key] = state;
}

uintptr_t EventLogUploadManager::KeepKey(const String& key) {
    std::lock_guard<std::mutex> lock(mLock);
    const uintptr_t id = mNextKey++;
    mKeys[id] = key;
    return id;
}

bool EventLogUploadManager::HasUnansweredUploads() {
    // The completion holds the lifetime lock from taking its key to marking it done.
    std::lock_guard<std::mutex> lifetime(LifetimeLock());
    std::lock_guard<std::mutex> lock(mLock);
    return !mKeys.empty();
}

bool EventLogUploadManager::TakeKey(uintptr_t id, String& key) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mKeys.find(id);
    if (it == mKeys.end()) return false;
    key = it->second;
    mKeys.erase(it);
    return true;
}

bool EventLogUploadManager::Queue(const Ptr<ResourceConcreteLocation>& temp, EventStoragePage& page,
                                  const String& fileName, const String& uploadName, const String& key) {
    NetworkResourceManager* documents = NetworkResourceManager::Get();
    if (documents == nullptr) return false;
    if (!WritePageJson(temp, fileName, page)) {
        ConsoleMessage(0, kEventLogChannel, "The event page \"%s\" could not be written for its upload", key.c_str());
        return false;
    }
    const uintptr_t id = KeepKey(key);
    if (!documents->UploadExistingFile(temp, fileName, uploadName, true, &OnEventLogUploadDone,
                                       reinterpret_cast<void*>(id))) {
        String dropped;
        TakeKey(id, dropped);
        temp->DeleteResource(Symbol(fileName));
        return false;
    }
    SetUploadState(key, eQueued);
    return true;
}

bool EventLogUploadManager::QueueStoreUpload(const String& baseName, EventStorage& storage, bool active,
                                             bool deferStart) {
    const Ptr<ResourceConcreteLocation> temp = TempLocation();
    if (!temp) return false;
    const String uploadName = UploadNameOf(baseName), base = TempBaseOf(storage);
    bool queued = false;
    for (int32_t i = 0; i < storage.mPages.GetSize(); ++i) {
        std::unique_ptr<EventStoragePage> page = storage.LoadFlushedPage(i);
        if (!page) continue;
        const String key = page->mFlushedNameOnDisk.empty() ? storage.PageFileName(storage.mPages[i].mMaxEventID)
                                                            : page->mFlushedNameOnDisk;
        if (UploadState(key) != eUnknown) continue;
        queued |= Queue(temp, *page, PageTempName(base, i), uploadName, key);
    }
    // A store still recording keeps its page in memory: it is uploaded once flushed.
    if (!active && UploadState(storage.mName) == eUnknown) {
        if (std::unique_ptr<EventStoragePage> page = storage.CopyCurrentPage()) {
            queued |= Queue(temp, *page, base + ".tmp", uploadName, storage.mName);
        } else {
            SetUploadState(storage.mName, eDone);
            EventLogFileBudget::With([&](EventLogFileBudget* budget) {
                if (budget != nullptr) budget->AddPending(storage.mName);
            });
        }
    }
    if (queued && !deferStart)
        if (NetworkResourceManager* documents = NetworkResourceManager::Get()) documents->UploadPending(nullptr, nullptr);
    return queued;
}

bool EventLogUploadManager::ProcessLog(const String& baseName, bool deferStart) {
    EventLogSuspendScope suspended;
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol(kUserLocationName));
    if (!user) return false;
    ResourceNameSet names;
    user->GetResourceNames(names, baseName + "*.estore");
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    bool queued = false;
    for (const String& fileName : names) {
        EventLog_Store* store = registry != nullptr ? registry->Find(WithoutExtension(fileName)) : nullptr;
        std::shared_ptr<EventStorage> storage = store != nullptr ? store->GetStorage() : nullptr;
        if (!storage) storage = EventStorage::Load(user, fileName);
        if (!storage) {
            // Unreadable: counted as done, so the next start deletes it.
            SetUploadState(fileName, eDone);
            EventLogFileBudget::With([&](EventLogFileBudget* budget) {
                if (budget != nullptr) budget->AddPending(fileName);
            });
            continue;
        }
        queued |= QueueStoreUpload(baseName, *storage, store != nullptr, true);
    }
    if (queued && !deferStart)
        if (NetworkResourceManager* documents = NetworkResourceManager::Get()) documents->UploadPending(nullptr, nullptr);
    return queued;
}

void OnEventLogUploadDone(NetworkResourceInfo*, const String& result, void* userData) {
    std::lock_guard<std::mutex> lifetime(EventLogUploadManager::LifetimeLock());
    EventLogUploadManager* manager = EventLogUploadManager::Get();
    String key;
    if (manager == nullptr || !manager->TakeKey(reinterpret_cast<uintptr_t>(userData), key)) return;
    // A failed upload stays queued: it is tried again at the next start, not in this process.
    if (!result.empty()) return;
    manager->SetUploadState(key, EventLogUploadManager::eDone);
    EventLogFileBudget::With([&](EventLogFileBudget* budget) {
        if (budget != nullptr) budget->AddPending(key);
    });
}

bool ProcessEventLogsForUpload(bool deferStart) {
    EventLogUploadManager* manager = EventLogUploadManager::Get();
    if (manager == nullptr || !manager->IsEnabled() || !EventLogUploadManager::IsNetworkAvailable()) return false;
    bool queued = false;
    for (const String& base : manager->RegisteredNames()) queued |= manager->ProcessLog(base, true);
    if (queued && !deferStart)
        if (NetworkResourceManager* documents = NetworkResourceManager::Get()) documents->UploadPending(nullptr, nullptr);
    return queued;
}

// ---- The session log --------------------------------------------------------------------------------------

void CreateEventLogServices() {
    EventLogFileBudget::Create();
    EventLogUploadManager::Create();
}

void DestroyEventLogServices() {
    EventLogFileBudget::Destroy();
    EventLogUploadManager::Destroy();
}

const std::vector<Symbol>& SessionLogTags() {
    static const std::vector<Symbol> kTags = {
        "New Game",           "Loading",       "Saving",           "Scene Open",      "Executing Dialog Node",
        "Time",               "Engine Shutdown", "Http URL",       "Http Method",     "Http Elapsed Time",
        "Http Response Code", "Http Curl Error", "Http File Push", "Http File Request", "Achievement",
    };
    return kTags;
}

String EventLogGetActiveSessionLogName() { return EventLogSessionName(kSessionLogBaseName); }

bool OpenSessionEventLog(const String& name, const std::vector<Symbol>& frameTags, const std::vector<Symbol>& keyTags) {
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol(kUserLocationName));
    if (registry == nullptr || !user) return false;
    EventLogSuspendScope suspended;
    const String logName = EventLogSessionName(name);
    const String fileName = logName + ".estore";
    if (registry->Find(logName) != nullptr) return true;
    std::shared_ptr<EventStorage> storage;
    if (user->HasResource(Symbol(fileName))) storage = EventStorage::Load(user, fileName);
    if (!storage) {
        storage = std::make_shared<EventStorage>();
        storage->mEventStoragePageSize = kSessionLogPageSize;
        storage->mName = fileName;
        storage->SetLocation(user);
        storage->mbUseFileBudget = true;
        if (!storage->Save()) return false;
    }
    storage->mbUseFileBudget = true;
    registry->Create(logName, storage, frameTags, keyTags);
    EventLog_Store* store = registry->Find(logName);
    std::unique_lock<std::recursive_mutex> sinks = EventLog::LockSinks();
    store->mFrameFilter.Include(Symbol("Time On Boot"));
    store->mKeyFilter.Include(Symbol("Time On Boot"));
    return true;
}

void StartSessionEventLog() {
    if (!ResourceConcreteLocation::FindByName(Symbol(kUserLocationName))) return;
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    if (budget != nullptr && !budget->IsEnabled()) {
        budget->Init(EventLogFileBudget::kSessionQuota, {String(kSessionLogBaseName)}, EventLogGetActiveSessionLogName());
        budget->PurgeUploaded();
    }
    if (!OpenSessionEventLog(kSessionLogBaseName, SessionLogTags(), SessionLogTags())) return;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Time On Boot"), ProgramServices::Get().GetStartTime(), 10, eEventValue_Accumulate);
    EventLog::EndFrame();
    if (EventLogUploadManager* uploads = EventLogUploadManager::Get()) {
        uploads->Register(kSessionLogBaseName);
        uploads->SetEnabled(true);
    }
}
