#include "GameEngine/online/EventLogStores.h"

#include "GameEngine/online/EventStorage.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <atomic>

namespace {

std::atomic<EventLogStoreRegistry*> gpStoreRegistry{nullptr};

constexpr const char* kUserLocationName = "<User>/";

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
        if (!storage->Save()) return false;
    }
    registry->Create(logName, storage, frameTags, keyTags);
    EventLog_Store* store = registry->Find(logName);
    std::unique_lock<std::recursive_mutex> sinks = EventLog::LockSinks();
    store->mFrameFilter.Include(Symbol("Time On Boot"));
    store->mKeyFilter.Include(Symbol("Time On Boot"));
    return true;
}

void StartSessionEventLog() {
    if (!OpenSessionEventLog(kSessionLogBaseName, SessionLogTags(), SessionLogTags())) return;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Time On Boot"), ProgramServices::Get().GetStartTime(), 10, eEventValue_Accumulate);
    EventLog::EndFrame();
}
