#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

class EventLogKeyFilter;
class EventStorage;
class LinearHeap;
class MetaStream;
class ResourceConcreteLocation;

// One page file of an event store (".epage"): the frames stored since the previous page, in the page's own
// arena and indexed by their store-local number.
class EventStoragePage {
public:
    static constexpr int32_t kDefaultPageSize = 8192;
    // A page's heap is made whole up front: a larger size (from a stored store or a script) is refused.
    static constexpr int32_t kMaxPageSize = 1 << 20;
    // A page is full from this many arena pages on, once the newest has less than kFullBytesLeft left.
    static constexpr uint32_t kFullArenaPages = 4;
    static constexpr uint32_t kFullBytesLeft = 2048;

    explicit EventStoragePage(int32_t pageSize = kDefaultPageSize);
    ~EventStoragePage();
    EventStoragePage(const EventStoragePage&) = delete;
    EventStoragePage& operator=(const EventStoragePage&) = delete;

    // Stores a copy of the frame when any of its keys passes the filter, keeping only the keys that pass;
    // numbers it (and its parent) in the store. False when nothing was stored.
    bool AddEvent(EventStorage& store, const EventLogKeyFilter& filter, const EventLoggerEvent& frame);
    bool IsFull() const;
    // Drops the oldest arena page with its frames while full (or, with all, until no frame is left).
    void Trim(bool all);
    const EventLoggerEvent* FindEvent(uint32_t id) const;
    void RemoveEvent(const EventLoggerEvent* frame);
    // Copies the frames of another page, renumbered as they were.
    bool CopyFrom(const EventStoragePage& other);
    const std::vector<EventLoggerEvent*>& Frames() const { return mFrames; }

    // Members, then the frames; reading bounds the frame count by the bytes left.
    bool Stream(MetaStream& stream);
    // Operation 74.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    String mFlushedNameOnDisk;
    // Bytes of an arena page; not stored.
    int32_t mPageSize;

private:
    EventLoggerEvent* NewFrame();
    void Index(EventLoggerEvent* frame);

    std::unique_ptr<LinearHeap> mpHeap;
    std::vector<EventLoggerEvent*> mFrames;
    std::unordered_map<uint32_t, EventLoggerEvent*> mIndex;
};

// An event store (".estore"): the index of its page files, where the store-local numbers stand and the page
// still being filled. Page files lie beside the store file in its location, named
// "<store name without extension>_Page<last number>.epage"; a store without a location keeps only its newest
// frames in memory.
//
// Thread-safe: frames arrive from any thread; pages are written only on the main thread.
class EventStorage {
public:
    struct PageEntry {
        Handle<EventStoragePage> mhPage;
        uint32_t mMaxEventID = 0;
    };

    // The argument is the store's owner, kept and never read: every store made today is made without one.
    explicit EventStorage(void* owner = nullptr);
    ~EventStorage();
    EventStorage(const EventStorage&) = delete;
    EventStorage& operator=(const EventStorage&) = delete;

    // Where the store file and its pages lie; none keeps the store in memory only.
    void SetLocation(const Ptr<ResourceConcreteLocation>& location) { mpLocation = location; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }

    void AddEvent(const EventLogKeyFilter& filter, const EventLoggerEvent& frame);
    // Drops the mapping of a frame's process-wide number once the frame itself is stored.
    void ForgetStoredID(const EventLoggerEvent& frame);
    // Writes the page being filled to its page file and the store to its file; twice without frames in
    // between writes one page.
    void FlushPage();
    // Writes the store file (with the page being filled); false without a location or when it fails.
    bool Save();
    // The store read from its file in the location; null when it cannot be read.
    static std::unique_ptr<EventStorage> Load(const Ptr<ResourceConcreteLocation>& location, const String& name);
    // The frame of a store-local number, loading its page when flushed; null when there is none. The frame
    // lives until the next call on the store.
    const EventLoggerEvent* FindEvent(uint32_t id);
    // Removes the frames numbered first up to, not including, end; later page files go.
    bool DeleteEvents(uint32_t first, uint32_t end);
    // Every stored frame, oldest first, through the visitor; stops when it answers false. It stands in for a
    // store iterator (Begin, Last, End, Next, Previous, SeekPage): every reader walks forwards from the first
    // frame, and a walk that holds each page only while it visits it cannot leave a frame pointing into a
    // page that is gone. Nothing walks backwards, so there is no Last nor Previous.
    template <class Visit>
    void ForEachFrame(Visit visit);
    void DeletePageFiles();

    String PageFileName(uint32_t maxEventID) const;
    EventStoragePage* CurrentPage() { return mpCurrentPage.get(); }
    // The flushed page of an entry read from its file; null when it cannot be read.
    std::unique_ptr<EventStoragePage> LoadFlushedPage(int32_t index);
    // A copy of the page being filled, taken under the store's lock; null when there is none.
    std::unique_ptr<EventStoragePage> CopyCurrentPage();

    // Members, then the page being filled.
    bool Stream(MetaStream& stream);
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 22: the name String given as user data becomes mName; answers 1.
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    // Id 54: the visitor given as user data visits every page handle; answers 1.
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    // Id 71 (user data: the ResourceSaveRequest): deletes the store file and every page file it lists (the
    // store as loaded, else as read from the file); answers 1 only when every file went.
    static int32_t MetaOperation_DeleteResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);
    // Id 70 (user data: the ResourceCopyRequest): copies the store and every page file to the destination under
    // the new name ("<new name>_Page<n>.epage"), as a session of its own (the copy's and its pages' session id
    // is the time of the copy); the new store is handed back in the request. Answers 1 only when every file was
    // written; page files it wrote go again when not.
    static int32_t MetaOperation_CopyResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    // Id 72 (user data: the store's own record): the default, then the record is marked as one holding
    // embedded resources, which the object cache does not unload in passing: a store attached to a handle holds
    // the frames of its page being filled, which are on disk only as of its last save.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    DCArray<PageEntry> mPages;
    String mName;
    uint32_t mLastEventID = 0;
    // Payload of an arena page of the page being filled; 0 or less (or past kMaxPageSize) means 8192.
    int32_t mEventStoragePageSize = EventStoragePage::kDefaultPageSize;
    void* mpOwner;
    // Writes go through the event-file budget of "<User>/" (not stored).
    bool mbUseFileBudget = false;

    // Sets the page size of pages made from now on; false (with a console error, nothing changed) for a size
    // outside 1 to kMaxPageSize bytes.
    bool SetPageSize(int32_t size);

private:
    friend class EventStoragePage;
    uint32_t MapParentID(uint32_t eventID);
    uint32_t MapOwnID(uint32_t eventID);
    int32_t PageSize() const {
        return mEventStoragePageSize > 0 && mEventStoragePageSize <= EventStoragePage::kMaxPageSize
                   ? mEventStoragePageSize
                   : EventStoragePage::kDefaultPageSize;
    }
    std::unique_ptr<EventStoragePage> LoadPage(uint32_t maxEventID);
    bool WritePage(EventStoragePage& page, const String& name);

    // The storage's lock. The thread that holds it records no events: ending a frame takes the event log's
    // lock, and a recording thread already holds that one when it hands its frame to this storage.
    class LockScope {
    public:
        explicit LockScope(std::recursive_mutex& mutex) : mLock(mutex) {}

    private:
        EventLogSuspendScope mSuspended;
        std::lock_guard<std::recursive_mutex> mLock;
    };

    std::recursive_mutex mLock;
    Map<uint32_t, uint32_t> mIdMap;
    std::unique_ptr<EventStoragePage> mpCurrentPage;
    Ptr<ResourceConcreteLocation> mpLocation;
    // The flushed page read last, kept for lookups that land in it again.
    std::unique_ptr<EventStoragePage> mpLoadedPage;
};

template <class Visit>
void EventStorage::ForEachFrame(Visit visit) {
    LockScope lock(mLock);
    for (int32_t i = 0; i < mPages.GetSize(); ++i) {
        std::unique_ptr<EventStoragePage> page = LoadPage(mPages[i].mMaxEventID);
        if (!page) continue;
        for (const EventLoggerEvent* frame : page->Frames())
            if (!visit(*frame)) return;
    }
    if (mpCurrentPage)
        for (const EventLoggerEvent* frame : mpCurrentPage->Frames())
            if (!visit(*frame)) return;
}

template <>
struct MetaTypeName<EventStoragePage> {
    static constexpr auto kName = MetaName("EventStoragePage");
};
template <>
struct MetaTypeSetUp<EventStoragePage> {
    static void Describe(MetaTypeBuilder<EventStoragePage>& b);
};
template <>
struct MetaTypeName<EventStorage> {
    static constexpr auto kName = MetaName("EventStorage");
};
template <>
struct MetaTypeSetUp<EventStorage> {
    static void Describe(MetaTypeBuilder<EventStorage>& b);
};
template <>
struct MetaTypeName<EventStorage::PageEntry> {
    static constexpr auto kName = MetaName("EventStorage::PageEntry");
};
template <>
struct MetaTypeSetUp<EventStorage::PageEntry> {
    static void Describe(MetaTypeBuilder<EventStorage::PageEntry>& b);
};
