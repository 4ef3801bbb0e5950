#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogKeyFilter.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class EventStorage;
class EventStoragePage;
class ResourceConcreteLocation;

// A sink that keeps the frames it is given in an event store: the frame filter decides whether a frame is
// stored, the key filter which of its keys are kept.
class EventLog_Store final : public EventLog {
public:
    explicit EventLog_Store(const std::shared_ptr<EventStorage>& storage) : mpStorage(storage) {}
    // Leaves the sinks before its members go, so no frame reaches a half-destroyed store.
    ~EventLog_Store() override { Unregister(this); }

    int32_t OnValue(const EventLoggerEvent&, const EventValue&) override { return 1; }
    // Always 1.
    int32_t OnFrame(const EventLoggerEvent& frame) override;

    const std::shared_ptr<EventStorage>& GetStorage() const { return mpStorage; }

    EventLogKeyFilter mFrameFilter;
    EventLogKeyFilter mKeyFilter;

private:
    std::shared_ptr<EventStorage> mpStorage;
};

// The named event-log stores of the process. Main thread, except that the stores' sinks run on any thread.
class EventLogStoreRegistry {
public:
    static EventLogStoreRegistry* Get();
    static void CreateRegistry();
    // Saves every store, then deletes them.
    static void DestroyRegistry();

    EventLog_Store* Find(const String& name);
    // A store on the storage under the name, replacing one of that name; the tags go to its filters.
    bool Create(const String& name, const std::shared_ptr<EventStorage>& storage, const std::vector<Symbol>& frameTags,
                const std::vector<Symbol>& keyTags);
    bool Remove(const String& name);
    std::vector<String> Names();
    // Uploads the store registered under the name; false when there is none.
    bool Upload(const String& name, bool keepInMemoryPage, bool deferStart);
    // Writes every flushed page (and, unless kept, the page being filled) as a JSON file of "<Temp>/" and
    // hands it to the document store under "elog_" + name; unless deferred, the pending uploads start.
    // Answers whether something was queued (or, started, whether the upload began).
    static bool UploadStore(const String& name, EventStorage& storage, bool keepInMemoryPage, bool deferStart);

private:
    std::recursive_mutex mLock;
    std::map<String, std::unique_ptr<EventLog_Store>> mStores;
};

struct NetworkResourceInfo;

// Hands the event files of registered log names to the document store, once each per process: states go from
// 0 (unknown) to 1 (queued) to 2 (done, the file joins the budget's pending names). Thread-safe.
class EventLogUploadManager {
public:
    enum : int32_t { eUnknown = 0, eQueued = 1, eDone = 2 };
    // Whether the network can be reached; the platform's answer unless a test sets its own.
    using NetworkCheckFn = bool (*)();

    static EventLogUploadManager* Get();
    static void Create();
    static void Destroy();
    static void SetNetworkCheck(NetworkCheckFn check);
    static bool IsNetworkAvailable();

    // Always true; a name registered twice is kept once.
    bool Register(const String& baseName);
    std::vector<String> RegisteredNames();
    void SetEnabled(bool enabled);
    bool IsEnabled();

    // Queues every store of "<User>/" whose file name begins with the base name; a store that cannot be read
    // is marked done, so the next start deletes it.
    bool ProcessLog(const String& baseName, bool deferStart);
    // Queues the flushed pages not queued before and, for a store no longer recording, its page in memory.
    bool QueueStoreUpload(const String& baseName, EventStorage& storage, bool active, bool deferStart);
    int32_t UploadState(const String& key);
    void SetUploadState(const String& key, int32_t state);
    // Whether an upload the manager queued is still to be answered. An answer being told is waited for: once
    // this says false, every answered key has its state (and, when done, its pending name).
    bool HasUnansweredUploads();

private:
    friend void OnEventLogUploadDone(NetworkResourceInfo* resource, const String& result, void* userData);
    static std::mutex& LifetimeLock();
    // The key stays with the manager; the upload carries only its number, so nothing leaks when the store
    // drops the upload unanswered.
    uintptr_t KeepKey(const String& key);
    bool TakeKey(uintptr_t id, String& key);
    bool Queue(const Ptr<ResourceConcreteLocation>& temp, EventStoragePage& page, const String& fileName,
               const String& uploadName, const String& key);

    std::mutex mLock;
    bool mbEnabled = false;
    std::vector<String> mBaseNames;
    std::map<String, int32_t> mStates;
    std::map<uintptr_t, String> mKeys;
    uintptr_t mNextKey = 1;
};

// The completion of every event file the manager queued: success marks its key done and pending.
void OnEventLogUploadDone(NetworkResourceInfo* resource, const String& result, void* userData);
// Processes every registered base name; false when disabled, offline or nothing was queued.
bool ProcessEventLogsForUpload(bool deferStart);

// The session event log: every run of the engine records its engine events into a store of its own in the
// user's folder, named "session_" + the engine's start time.
inline constexpr const char* kSessionLogBaseName = "session";
inline constexpr int32_t kSessionLogPageSize = 5120;
// The engine events the session log keeps.
const std::vector<Symbol>& SessionLogTags();

// Opens (making it when absent) the store "<name>_<start time>.estore" of "<User>/" and registers its sink
// unless one of that log name exists; true when the store is there.
bool OpenSessionEventLog(const String& name, const std::vector<Symbol>& frameTags, const std::vector<Symbol>& keyTags);
// Engine start-up: the file budget (purging what was uploaded), the session log with "Time On Boot" recorded
// into it, and the session log's uploads.
void StartSessionEventLog();
// Engine start-up, before the registry, and shutdown, after it: the budget, then the upload manager.
void CreateEventLogServices();
void DestroyEventLogServices();
// The log name of the session log: "session_<start time>".
String EventLogGetActiveSessionLogName();
