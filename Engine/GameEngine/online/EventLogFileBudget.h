#pragma once

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/online/EventLog.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

class ResourceConcreteLocation;

// One event file the budget counts.
struct EventLogFileRecord {
    String mName;
    int64_t mFileTime = 0;
    int32_t mSize = 0;
};

// Keeps the event files of "<User>/" under a byte quota, oldest first out, and remembers in "elfdl.prop" the
// files whose upload has completed, so that the next start deletes them. One per process.
//
// Thread-safe: uploads complete on pool workers; saves of stores and pages come from the main thread.
class EventLogFileBudget {
public:
    static constexpr const char* kFileName = "elfdl.prop";
    static constexpr const char* kFileListKey = "FileList";
    static constexpr int32_t kSessionQuota = 0x9FFFFF;
    // "FileList" is rewritten at most this often while uploads complete, and once more at shutdown.
    static constexpr double kFlushIntervalSeconds = 30.0;

    static EventLogFileBudget* Get();
    static void Create();
    // Writes the pending names a last time, then deletes the budget.
    static void Destroy();
    // Runs the function with the budget (null when there is none), the budget kept alive meanwhile.
    template <class Fn>
    static void With(Fn fn) {
        const Locked<std::mutex> lock(LifetimeLock());
        fn(Get());
    }

    // Counts the files of the base names in "<User>/" and makes "elfdl.prop" when absent; enabled once that
    // file reads as a property set. The store file of the current base is never deleted to make room.
    bool Init(int32_t quota, const std::vector<String>& baseNames, const String& currentBase);
    bool IsEnabled();
    // Deletes the files "FileList" names, empties it and counts the files again.
    void PurgeUploaded();
    // Once a frame: writes the pending names into "FileList" when the last write is old enough.
    void Update();
    void UpdateAt(double nowSeconds);
    // Moves the pending names into "FileList"; false when nothing was written.
    bool FlushFileList();

    // Deletes the oldest files (never the one being written, nor the current session's) until the size fits;
    // false when disabled or when it does not fit even then.
    bool MakeRoom(const String& name, int32_t size);
    // Counts a file just written with its new size; false when disabled.
    bool RecordWrite(const String& name, int32_t size);
    // A file whose upload completed: it joins "FileList" at the next flush.
    void AddPending(const String& name);

    int32_t GetTotal();
    std::vector<String> TrackedNames();
    Set<String> PendingNames();

private:
    // The holder of either lock records no events: recording one takes the event log's lock and then a store's,
    // and a store writing its file takes these (so the store's own lock does the same).
    template <class Mutex>
    class Locked {
    public:
        explicit Locked(Mutex& mutex) : mLock(mutex) {}

    private:
        EventLogSuspendScope mSuspended;
        std::lock_guard<Mutex> mLock;
    };

    EventLogFileBudget() = default;
    static std::mutex& LifetimeLock();
    void Rescan();
    bool IsProtected(const String& name) const;
    bool ReadFileList(Set<String>& list);
    bool WriteFileList(const Set<String>& list);
    static double Now();

    std::recursive_mutex mLock;
    bool mbEnabled = false;
    int32_t mQuota = 0;
    int64_t mTotal = 0;
    Ptr<ResourceConcreteLocation> mpUser;
    Set<String> mBaseNames;
    String mProtectedName;
    String mProtectedPrefix;
    std::list<EventLogFileRecord> mFiles;
    double mLastListWrite = 0.0;
    Set<String> mPending;
};
