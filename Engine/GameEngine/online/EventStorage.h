#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

// One page file of an event store (".epage"): the events written since the previous page.
class EventStoragePage {
public:
    static constexpr int32_t kDefaultPageSize = 8192;

    explicit EventStoragePage(int32_t pageSize = kDefaultPageSize) : mPageSize(pageSize) {}

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    String mFlushedNameOnDisk;
    // Bytes of events a page holds before a new one is started; not stored.
    int32_t mPageSize;
};

// An event store (".estore"): the list of its page files and where the event ids stand. The store's
// loading, saving and writing of events come with the online services; until then its description's
// operations are the resource defaults, and only the name assignment and the handle visit are its own.
class EventStorage {
public:
    struct PageEntry {
        Handle<EventStoragePage> mhPage;
        uint32_t mMaxEventID = 0;
    };

    // The argument is the store's owner, when it has one (none so far).
    explicit EventStorage(void* owner = nullptr) : mpOwner(owner) {}

    // Id 22: the name String given as user data becomes mName; answers 1.
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    // Id 54: the visitor given as user data visits every page handle; answers 1.
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    DCArray<PageEntry> mPages;
    String mName;
    uint32_t mLastEventID = 0;
    int32_t mEventStoragePageSize = EventStoragePage::kDefaultPageSize;
    void* mpOwner;
};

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
