#pragma once

#include <atomic>
#include <cstdint>

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/stream/DataStream.h"

// Paged containers: resources stored as fixed-size pages, each compressed with raw DEFLATE when that makes
// it smaller and, in "ECOx" containers, enciphered. Layout (little-endian, offsets from the magic):
//     "ZCOx" or "ECOx", page size P (u32), page count N (u32), N + 1 page offsets (u64), the stored pages.
// Page i is stored in [offset[i], offset[i + 1]): P bytes as they are, or raw DEFLATE data that inflates to
// exactly P bytes. Enciphering covers the stored length rounded down to 8 bytes. "NCOx" (magic, length u64,
// the bytes) stores its content unchanged.

class ContainerPageCache;
class DataStreamContainerImpl;

// What a page job does with a stored page.
enum ContainerPageJobKind : int32_t {
    ePageJob_Stored = 0,
    ePageJob_Inflate = 1,
    ePageJob_Decipher = 2,
    ePageJob_DecipherInflate = 3,
};

// One page decode on the "CPU" pool.
struct JobRequest {
    DATASTREAM_POOLED_CLASS(JobRequest)

    int32_t mKind = ePageJob_Stored;
    void* mpSource = nullptr; // the stored page as read; deciphered in place
    void* mpDest = nullptr;   // P bytes: the caller's buffer or a cache slot
    uint32_t mStoredLength = 0;
    uint32_t mPageSize = 0;
    JobGroup* mpGroup = nullptr;
};

// Decodes one stored page on the calling thread; true when the destination holds the P decoded bytes.
bool DecodeContainerPage(int32_t kind, void* source, void* dest, uint32_t storedLength, uint32_t pageSize);
// Copies a stored page at once; queues every other kind on the "CPU" pool after JobGroup::Begin, and the job
// ends the group with its success. Decodes on the calling thread instead when there is no pool, when the
// caller is itself a "CPU" worker (it would wait for its own pool), or when the item cannot be queued.
void SubmitPageJob(JobGroup& group, int32_t kind, void* source, void* dest, uint32_t storedLength, uint32_t pageSize);

// A thread's cached page: in its cache's list (free, or holding a published page), or claimed by a running
// read (in no list). The owner and page change only on the cache's own thread while the entry is out of
// the list, or under the cache's lock while it is in the list.
struct ContainerCacheEntry {
    DATASTREAM_POOLED_CLASS(ContainerCacheEntry)

    ContainerCacheEntry* mpPrev = nullptr;
    ContainerCacheEntry* mpNext = nullptr;
    uint8_t* mpSlot = nullptr;
    ContainerPageCache* mpCache = nullptr;
    Ptr<DataStreamContainerImpl> mpOwner;
    int32_t mPage = -1;
    bool mbInList = false;
};

// What every stream opened on one container shares: the source, the page table and the published pages.
class DataStreamContainerImpl {
public:
    DATASTREAM_POOLED_CLASS(DataStreamContainerImpl)

    DataStreamContainerImpl() = default;
    ~DataStreamContainerImpl();
    DataStreamContainerImpl(const DataStreamContainerImpl&) = delete;
    DataStreamContainerImpl& operator=(const DataStreamContainerImpl&) = delete;

    static void RefCountHook(DataStreamContainerImpl* target, int delta) {
        if (target->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete target;
    }

    // Takes the page table's arrays; false when they cannot be had.
    bool AllocateTables(uint32_t pageCount);
    // Releases every published page to the head of its cache's list (the last stream on it has closed).
    void ReleaseCachedPages();
    // The reader stream, held for the caller.
    Ptr<DataStream> GetReader();
    int32_t CachedPageCount();
    uint64_t DecodedSize() const { return uint64_t(mPageCount) * mPageSize; }
    uint32_t StoredLength(uint32_t page) const { return uint32_t(mpPageOffsets[page + 1] - mpPageOffsets[page]); }

    std::atomic<int32_t> mRefCount{0}; // streams, and cache entries holding a page
    Ptr<DataStream> mpSource;
    Ptr<DataStream> mpReader; // mpSource or its in-memory copy; under mLock
    int32_t mSourceDeviceClass = eDataStreamDevice_Unknown;
    uint64_t mStart = 0;
    uint32_t mPageSize = 0;
    uint32_t mPageCount = 0;
    uint64_t* mpPageOffsets = nullptr; // N + 1
    bool mbEncrypted = false;
    std::atomic<int32_t> mOpenStreams{0};
    ContainerCacheEntry** mpCachedPages = nullptr; // N slots, under mLock
    CriticalSection mLock; // taken before a cache's lock, never after
};

// What DataStream_Container::Create writes.
struct ContainerWriteParams {
    Ptr<DataStream> mpDest;
    Ptr<DataStream> mpSource;
    uint64_t mDestOffset = 0;
    uint32_t mPageSize = 0x10000;
    bool mbCompress = true;
    bool mbEncrypt = false;
};

// A read-only stream over the decoded bytes of a paged container, optionally a window of them. Reads decode
// the pages they need in parallel on the "CPU" pool; whole pages go straight into the caller's buffer,
// partial ones through the reading thread's page cache, whose published pages every thread may copy.
class DataStream_Container final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStream_Container)

    static constexpr uint32_t kMagicZCOx = 0x784F435A; // "ZCOx"
    static constexpr uint32_t kMagicECOx = 0x784F4345; // "ECOx"
    static constexpr uint32_t kMagicNCOx = 0x784F434E; // "NCOx"
    static constexpr uint32_t kMaxPageSize = 0xFFFFF;
    static constexpr uint32_t kMaxPageCount = 0xFFFFF;
    // Pages decoded through a cache slot can be at most this long.
    static constexpr uint32_t kMaxCachedPageSize = 0x10000;

    DataStream_Container(const ResourceAddress& address, const Ptr<DataStreamContainerImpl>& impl, uint64_t offset,
                         uint64_t size);
    ~DataStream_Container() override;

    using DataStream::CreateSubStream;

    bool Read(DataStreamOp& op) override;
    // Containers are read only.
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    Ptr<DataStream> CreateSubStream(const DataStreamSubStreamRequest& request) override;

    // The stream over the container at offset of source; null when the bytes there are no container or the
    // header is short, over a limit or inconsistent. storedLength receives the container's stored bytes.
    static Ptr<DataStream> Open(const Ptr<DataStream>& source, uint64_t offset, uint64_t* storedLength = nullptr);
    // Writes a container of the source at mDestOffset of mpDest: "ZCOx" or "ECOx" when compressing or
    // enciphering, else "NCOx". Answers the bytes written, header included; 0 when anything failed.
    static uint64_t Create(const ContainerWriteParams& params);

    // Queries that answer false (or 0) for streams that are not containers.
    static uint64_t GetStoredSize(const Ptr<DataStream>& stream, uint64_t offset, uint64_t size);
    static bool IsCompressed(const Ptr<DataStream>& stream);
    static bool IsEncrypted(const Ptr<DataStream>& stream);
    // Reads the source into memory and serves the pages from there; true when the reader is a memory copy.
    static bool CacheSourceInMemory(const Ptr<DataStream>& stream);
    static bool ReleaseSourceCache(const Ptr<DataStream>& stream);

    const Ptr<DataStreamContainerImpl>& GetImpl() const { return mpImpl; }
    uint64_t GetOffset() const { return mOffset; }
    uint64_t GetWindowSize() const { return mSize; }

private:
    static uint64_t CreatePaged(const ContainerWriteParams& params);
    static uint64_t CreatePlain(const ContainerWriteParams& params);

    Ptr<DataStreamContainerImpl> mpImpl;
    uint64_t mOffset;
    uint64_t mSize; // 0: to the end
};

// The page cache of one thread: ten 64 KB slots, least recently used reused first, and the job group of the
// thread's page jobs.
class ContainerPageCache {
public:
    static constexpr int32_t kEntryCount = 10;
    static constexpr uint32_t kSlotSize = 0x10000;

    // Null when the memory cannot be had.
    static ContainerPageCache* Create();
    // Waits for the thread's page jobs and gives every published page back.
    ~ContainerPageCache();
    ContainerPageCache(const ContainerPageCache&) = delete;
    ContainerPageCache& operator=(const ContainerPageCache&) = delete;

    static void operator delete(void* block) noexcept;

    // The least recently used entry, taken out of the list and given to page of impl; a page it held is
    // unpublished first. Null when every entry is claimed.
    ContainerCacheEntry* TakeEntry(DataStreamContainerImpl* impl, int32_t page);
    // Publishes a decoded page, unless another thread published the same page first: then the entry goes
    // back unused.
    void Publish(ContainerCacheEntry* entry);
    // A claimed entry whose page was not decoded goes back unused.
    void ReturnUnused(ContainerCacheEntry* entry);
    // Gives back every page of impl held by this cache.
    void RemovePagesOf(DataStreamContainerImpl* impl);

    JobGroup& Jobs() { return mJobs; }
    // Entries in the list (not claimed by a read).
    int32_t ListedCount();
    // Entries holding a published page.
    int32_t PublishedCount();

    // Guards the list and the owners of listed entries. Taken after a container's lock, never before.
    CriticalSection& Lock() { return mLock; }
    // Under the lock of the entry's cache.
    static void MoveToHead(ContainerCacheEntry* entry);
    static void MoveToTail(ContainerCacheEntry* entry);

private:
    ContainerPageCache() = default;
    // Takes the entry out for good: unlinks it and unpublishes its page.
    void Retire(ContainerCacheEntry* entry);
    // Clears the owner's table slot when it still names the entry.
    static void Unpublish(DataStreamContainerImpl* owner, int32_t page, ContainerCacheEntry* entry);
    void LinkHead(ContainerCacheEntry* entry);
    void LinkTail(ContainerCacheEntry* entry);
    void Unlink(ContainerCacheEntry* entry);

    CriticalSection mLock;
    int32_t mCount = 0;
    ContainerCacheEntry* mpHead = nullptr; // next to reuse
    ContainerCacheEntry* mpTail = nullptr; // most recently used
    JobGroup mJobs;
    uint8_t* mpBlock = nullptr;
    ContainerCacheEntry* mpEntries[kEntryCount] = {};
};

// The calling thread's page cache: made unless it has one (false when it has none and none can be made, as
// on a thread without an engine context), and destroyed. A thread's cache also goes when the thread ends.
bool CreateContainerPageCache();
void DestroyContainerPageCache();
ContainerPageCache* GetContainerPageCache();
