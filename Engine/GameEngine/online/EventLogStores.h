#pragma once

#include "GameEngine/containers/Map.h"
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

private:
    std::recursive_mutex mLock;
    std::map<String, std::unique_ptr<EventLog_Store>> mStores;
};

// The session event log: every run of the engine records its engine events into a store of its own in the
// user's folder, named "session_" + the engine's start time.
inline constexpr const char* kSessionLogBaseName = "session";
inline constexpr int32_t kSessionLogPageSize = 5120;
// The engine events the session log keeps.
const std::vector<Symbol>& SessionLogTags();

// Opens (making it when absent) the store "<name>_<start time>.estore" of "<User>/" and registers its sink
// unless one of that log name exists; true when the store is there.
bool OpenSessionEventLog(const String& name, const std::vector<Symbol>& frameTags, const std::vector<Symbol>& keyTags);
// Engine start-up: the session log, with "Time On Boot" recorded into it.
void StartSessionEventLog();
// The log name of the session log: "session_<start time>".
String EventLogGetActiveSessionLogName();
