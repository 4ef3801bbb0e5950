/*
 * Reads and writes streams cut into fixed-size pages, each compressed, enciphered or raw, behind a
 * table of page offsets. Open checks header and table; Read then decodes the pages it needs, whole
 * ones straight into the caller's buffer and partial ones into slots of a per-thread cache that
 * other threads may copy from. Decoding runs on the CPU worker pool and is waited for before a
 * read returns. Containers and page caches have a lock each; where both are held, the container's
 * is taken first. Create writes the same format, a paged container's header last.
 */
#include "GameEngine/stream/DataStreamContainer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/WorkerPool.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamCursor.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/DataStreamNull.h"

namespace {

constexpr const char* kChannel = "DataStream_Container";

// ---------------------------------------------------------------------------------------------------------
// zlib's working memory: the calling thread's scratch stack while it has room, else the locked heap, else
// the engine heap. Every block carries a tag word in front so that free knows where it came from; the
// scratch stack is rewound as a whole after the call.

enum ZlibBlockSource : uint64_t { eZlibScratch = 1, eZlibLocked = 2, eZlibHeap = 3 };
// The tag uses 8 bytes; the full 16 keep the address handed to zlib on the 16-byte boundary the
// block was allocated at.
constexpr uint32_t kZlibTagSize = 16;

voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
    // Widened to 64 bits before multiplying: a product that wrapped at 32 bits would pass the
    // limit test and give zlib too small a block.
    const uint64_t bytes = uint64_t(items) * size + kZlibTagSize;
    if (bytes > UINT32_MAX) return Z_NULL;
    uint64_t source = eZlibScratch;
    void* block = ScratchStack::Alloc(static_cast<uint32_t>(bytes), 16);
    if (!block) {
        source = eZlibLocked;
        block = LockedHeap::Alloc(static_cast<uint32_t>(bytes), 16);
    }
    if (!block) {
        source = eZlibHeap;
        block = EngineHeap::Alloc(static_cast<uint32_t>(bytes), 16);
    }
    if (!block) return Z_NULL;
    std::memcpy(block, &source, sizeof(source));
    return static_cast<uint8_t*>(block) + kZlibTagSize;
}

void ZlibFree(voidpf, voidpf address) {
    if (!address) return;
    void* block = static_cast<uint8_t*>(address) - kZlibTagSize;
    uint64_t source;
    std::memcpy(&source, block, sizeof(source));
    // Scratch blocks match neither case and stay until the caller's Rewind.
    if (source == eZlibLocked)
        LockedHeap::Free(block);
    else if (source == eZlibHeap)
        EngineHeap::Free(block);
}

// Raw DEFLATE data that must end and yield exactly P bytes.
bool InflatePage(const void* source, uint32_t storedLength, void* dest, uint32_t pageSize) {
    // The mark is taken before zlib allocates and rewound only after inflateEnd, since zlib's
    // state may live on the scratch stack until then.
    const uint32_t mark = ScratchStack::Mark();
    z_stream stream{};
    stream.zalloc = &ZlibAlloc;
    stream.zfree = &ZlibFree;
    bool ok = false;
    // Negative window bits select raw DEFLATE, without zlib header or checksum, over a 32 KB
    // window. DeflatePage writes with the same setting, and the two must stay alike.
    if (inflateInit2(&stream, -15) == Z_OK) {
        stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
        stream.avail_in = storedLength;
        stream.next_out = static_cast<Bytef*>(dest);
        stream.avail_out = pageSize;
        const int result = inflate(&stream, Z_FINISH);
        // Both tests are needed: a page that ends early has the right result code but too few
        // bytes, and one that would decode to more than a page runs out of output and never
        // reaches Z_STREAM_END.
        ok = result == Z_STREAM_END && stream.total_out == pageSize;
        inflateEnd(&stream);
    }
    ScratchStack::Rewind(mark);
    return ok;
}

// Level 1, raw output, memory level 9, in one call. The compressed length when it ends below P bytes,
// else 0 (the page is stored as it is).
uint32_t DeflatePage(const void* source, uint32_t pageSize, void* dest) {
    const uint32_t mark = ScratchStack::Mark();
    z_stream stream{};
    stream.zalloc = &ZlibAlloc;
    stream.zfree = &ZlibFree;
    uint32_t length = 0;
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK) {
        stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
        stream.avail_in = pageSize;
        stream.next_out = static_cast<Bytef*>(dest);
        // The output has no more room than the input, so a page that grows cannot reach
        // Z_STREAM_END and yields 0. A result of exactly pageSize is refused too, because readers
        // take a stored length equal to the page size to mean an uncompressed page.
        stream.avail_out = pageSize;
        if (deflate(&stream, Z_FINISH) == Z_STREAM_END && stream.total_out < pageSize)
            length = static_cast<uint32_t>(stream.total_out);
        deflateEnd(&stream);
    }
    ScratchStack::Rewind(mark);
    return length;
}

// The shared cipher over the first length bytes rounded down to 8; the tail stays plain. A cipher that has
// not been keyed would only scramble the page.
Ptr<Blowfish> PageCipher() {
    Ptr<Blowfish> cipher = GetDefaultBlowfish();
    if (!cipher || !cipher->IsKeyed()) {
        ConsoleMessage(3, kChannel, "DataStream_Container: the shared cipher is not keyed");
        return nullptr;
    }
    return cipher;
}

bool DecipherPage(void* page, uint32_t length) {
    const Ptr<Blowfish> cipher = PageCipher();
    if (!cipher) return false;
    // Works in place on whole 8-byte blocks: of 4099 bytes the first 4096 are deciphered and the
    // last 3 left alone. EncipherPage has to round the same way.
    cipher->DecryptBlocks(page, length & ~7u);
    return true;
}

bool EncipherPage(void* page, uint32_t length) {
    const Ptr<Blowfish> cipher = PageCipher();
    if (!cipher) return false;
    cipher->EncryptBlocks(page, length & ~7u);
    return true;
}

// Worker side of SubmitPageJob, which hands over the job record. The group pointer is saved before
// the record is deleted, and End comes last because the waiting read may then free the source
// buffer and use the destination.
void RunPageJob(void* raw) {
    JobRequest* job = static_cast<JobRequest*>(raw);
    const bool ok = DecodeContainerPage(job->mKind, job->mpSource, job->mpDest, job->mStoredLength, job->mPageSize);
    JobGroup* group = job->mpGroup;
    delete job;
    group->End(ok);
}

ThreadLocalValue gPageCacheSlot([](void* cache) { delete static_cast<ContainerPageCache*>(cache); });

// Assembles the value from the highest byte down, so the host's byte order does not matter: a
// first byte of 44 followed by seven zeros gives 44. The value is complete before it is returned,
// which lets Open convert its table in place.
uint64_t ReadLE64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

DataStream_Container* AsContainer(const Ptr<DataStream>& stream) {
    return dynamic_cast<DataStream_Container*>(stream.Get());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Page jobs

bool DecodeContainerPage(int32_t kind, void* source, void* dest, uint32_t storedLength, uint32_t pageSize) {
    // Uncompressed kinds must be exactly one page long, as nothing else would fill the
    // destination; for the inflating kinds InflatePage checks the decoded length. Deciphering
    // changes the source buffer itself, so one buffer cannot be decoded twice.
    switch (kind) {
    case ePageJob_Stored:
        if (storedLength != pageSize) return false;
        if (dest != source) std::memcpy(dest, source, pageSize);
        return true;
    case ePageJob_Inflate:
        return InflatePage(source, storedLength, dest, pageSize);
    case ePageJob_Decipher:
        if (storedLength != pageSize || !DecipherPage(source, storedLength)) return false;
        if (dest != source) std::memcpy(dest, source, pageSize);
        return true;
    case ePageJob_DecipherInflate:
        return DecipherPage(source, storedLength) && InflatePage(source, storedLength, dest, pageSize);
    default:
        return false;
    }
}

// Decodes one page on the CPU pool if possible, otherwise on the calling thread, and reports the
// result to the group. Source, destination and group must stay valid until the group has been
// waited for.
void SubmitPageJob(JobGroup& group, int32_t kind, void* source, void* dest, uint32_t storedLength, uint32_t pageSize) {
    // A stored page needs a copy at most, and none when it was read straight into place, so it
    // never enters the group.
    if (kind == ePageJob_Stored) {
        if (dest != source) std::memcpy(dest, source, pageSize);
        return;
    }
    group.Begin();
    WorkerPool* pool = WorkerPool::Get(WorkerPool::ePool_CPU);
    // A worker of this pool decodes inline: if workers queued pages and then waited for them, all
    // could end up waiting for jobs that none is free to run.
    if (pool && WorkerPool::CurrentWorkerPool() != pool) {
        if (JobRequest* job = new JobRequest) {
            job->mKind = kind;
            job->mpSource = source;
            job->mpDest = dest;
            job->mStoredLength = storedLength;
            job->mPageSize = pageSize;
            job->mpGroup = &group;
            if (pool->QueueWorkItem(&RunPageJob, job)) return;
            delete job;
        }
    }
    // Reached without a pool, on one of its workers, or when queueing failed. The End matches the
    // Begin above, as RunPageJob's does on the other path.
    group.End(DecodeContainerPage(kind, source, dest, storedLength, pageSize));
}

// ---------------------------------------------------------------------------------------------------------
// The per-thread page cache

bool CreateContainerPageCache() {
    // Later calls on the same thread find the first cache, so Read can call this every time.
    if (gPageCacheSlot.Get()) return true;
    if (!ThreadContext::Current()) return false;
    ContainerPageCache* cache = ContainerPageCache::Create();
    if (!cache) return false;
    gPageCacheSlot.Set(cache);
    // Reading the slot back shows whether the pointer was kept; if not, nothing would own the
    // cache, so it is deleted here.
    if (gPageCacheSlot.Get() != cache) {
        delete cache;
        return false;
    }
    return true;
}

void DestroyContainerPageCache() {
    auto* cache = static_cast<ContainerPageCache*>(gPageCacheSlot.Get());
    if (!cache) return;
    gPageCacheSlot.Set(nullptr);
    delete cache;
}

ContainerPageCache* GetContainerPageCache() { return static_cast<ContainerPageCache*>(gPageCacheSlot.Get()); }

// Pairs with Create, which builds the object by placement new in engine heap memory.
void ContainerPageCache::operator delete(void* block) noexcept { EngineHeap::Free(block); }

ContainerPageCache* ContainerPageCache::Create() {
    void* memory = EngineHeap::Alloc(sizeof(ContainerPageCache), alignof(ContainerPageCache));
    if (!memory) return nullptr;
    ContainerPageCache* cache = new (memory) ContainerPageCache();
    // One block holds all page slots: entry i owns the kSlotSize bytes from i * kSlotSize on.
    cache->mpBlock = static_cast<uint8_t*>(EngineHeap::Alloc(kEntryCount * kSlotSize, 32));
    bool ok = cache->mpBlock != nullptr;
    for (int32_t i = 0; ok && i < kEntryCount; ++i) {
        ContainerCacheEntry* entry = new ContainerCacheEntry;
        if (!entry) {
            ok = false;
            break;
        }
        entry->mpSlot = cache->mpBlock + size_t(i) * kSlotSize;
        entry->mpCache = cache;
        cache->mpEntries[i] = entry;
        cache->LinkTail(entry);
    }
    if (!ok) {
        ConsoleMessage(3, kChannel, "ContainerPageCache: no memory for the page cache");
        // Works on a half-filled cache too, because the destructor skips null entries.
        delete cache;
        return nullptr;
    }
    return cache;
}

ContainerPageCache::~ContainerPageCache() {
    // Jobs may still be writing into the slots. Each entry is then retired, which takes it out of
    // its container's table, before its memory goes; a thread copying from the slot holds that
    // container's lock, so Retire waits for it.
    mJobs.Wait();
    for (ContainerCacheEntry* entry : mpEntries) {
        if (!entry) continue;
        Retire(entry);
        delete entry;
    }
    EngineHeap::Free(mpBlock);
}

// Entries at the head are reused first, those at the tail were used last. The link functions take
// no lock themselves: callers hold the cache's lock, except Create, whose cache no other thread
// knows yet.
void ContainerPageCache::LinkHead(ContainerCacheEntry* entry) {
    entry->mpPrev = nullptr;
    entry->mpNext = mpHead;
    if (mpHead)
        mpHead->mpPrev = entry;
    else
        mpTail = entry;
    mpHead = entry;
    entry->mbInList = true;
    ++mCount;
}

void ContainerPageCache::LinkTail(ContainerCacheEntry* entry) {
    entry->mpNext = nullptr;
    entry->mpPrev = mpTail;
    if (mpTail)
        mpTail->mpNext = entry;
    else
        mpHead = entry;
    mpTail = entry;
    entry->mbInList = true;
    ++mCount;
}

void ContainerPageCache::Unlink(ContainerCacheEntry* entry) {
    if (entry->mpPrev)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpHead = entry->mpNext;
    if (entry->mpNext)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        mpTail = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
    entry->mbInList = false;
    --mCount;
}

// Acts on the entry's own cache, which may belong to another thread; the caller holds that cache's
// lock. An entry outside the list is left alone, because its own thread has it in hand and linking
// it here would offer it for reuse.
void ContainerPageCache::MoveToHead(ContainerCacheEntry* entry) {
    ContainerPageCache* cache = entry->mpCache;
    if (!entry->mbInList || cache->mpHead == entry) return;
    cache->Unlink(entry);
    cache->LinkHead(entry);
}

void ContainerPageCache::MoveToTail(ContainerCacheEntry* entry) {
    ContainerPageCache* cache = entry->mpCache;
    if (!entry->mbInList || cache->mpTail == entry) return;
    cache->Unlink(entry);
    cache->LinkTail(entry);
}

// Parts an entry from its page and container and leaves it outside the list; RemovePagesOf links
// it back, the destructor deletes it. The cache's lock is released before Unpublish takes the
// container's, because Read nests the two the other way round and could deadlock with it.
void ContainerPageCache::Retire(ContainerCacheEntry* entry) {
    // Once out of the list, nobody but this thread changes the entry's owner: a closing container only
    // clears its own table slot for it.
    Ptr<DataStreamContainerImpl> owner;
    int32_t page;
    {
        ScopedCriticalSection hold(mLock);
        if (entry->mbInList) Unlink(entry);
        owner = std::move(entry->mpOwner);
        page = entry->mPage;
        entry->mPage = -1;
    }
    Unpublish(owner.Get(), page, entry);
    // The owner's reference goes here, outside every lock: it may be the last.
}

// The table slot may already have been cleared by a closing container, or hold another thread's
// entry for the same page, so it is emptied only if it still names this entry. A null owner or a
// page of -1 leaves nothing to withdraw.
void ContainerPageCache::Unpublish(DataStreamContainerImpl* owner, int32_t page, ContainerCacheEntry* entry) {
    if (!owner) return;
    ScopedCriticalSection hold(owner->mLock);
    if (page >= 0 && uint32_t(page) < owner->mPageCount && owner->mpCachedPages[page] == entry)
        owner->mpCachedPages[page] = nullptr;
}

// Claims the least recently used entry for a page. Its former page is withdrawn before the slot
// may be overwritten: Unpublish waits for the old container's lock, under which other threads copy
// from the slot. The entry then stays outside the list until Publish or ReturnUnused. Null when
// every entry is already out.
ContainerCacheEntry* ContainerPageCache::TakeEntry(DataStreamContainerImpl* impl, int32_t page) {
    ContainerCacheEntry* entry;
    Ptr<DataStreamContainerImpl> owner;
    int32_t oldPage;
    {
        ScopedCriticalSection hold(mLock);
        entry = mpHead;
        if (!entry) return nullptr;
        Unlink(entry);
        owner = std::move(entry->mpOwner);
        oldPage = entry->mPage;
    }
    Unpublish(owner.Get(), oldPage, entry);
    owner = nullptr; // outside every lock: it may be the last reference
    entry->mpOwner = impl;
    entry->mPage = page;
    return entry;
}

// Makes a decoded page visible to all readers of the container. Two threads may decode the same
// page at once; the first to find the table slot empty wins, and the other's entry goes back
// unused. Between the two locks readers may already copy the page; their MoveToTail does nothing
// until the entry is linked.
void ContainerPageCache::Publish(ContainerCacheEntry* entry) {
    DataStreamContainerImpl* impl = entry->mpOwner.Get();
    bool lost;
    {
        ScopedCriticalSection hold(impl->mLock);
        ContainerCacheEntry*& slot = impl->mpCachedPages[entry->mPage];
        lost = slot != nullptr;
        if (!lost) slot = entry;
    }
    if (lost) {
        ReturnUnused(entry);
        return;
    }
    ScopedCriticalSection hold(mLock);
    LinkTail(entry);
}

// Puts a claimed entry back as the next to be reused. The owner is declared before the lock, so
// its reference is dropped after the lock is released.
void ContainerPageCache::ReturnUnused(ContainerCacheEntry* entry) {
    Ptr<DataStreamContainerImpl> owner = std::move(entry->mpOwner);
    entry->mPage = -1;
    ScopedCriticalSection hold(mLock);
    LinkHead(entry);
}

// Empties the entries of one container and keeps them for reuse. The test and Retire hold the lock
// separately, since Retire must let go of it before taking the container's.
void ContainerPageCache::RemovePagesOf(DataStreamContainerImpl* impl) {
    for (ContainerCacheEntry* entry : mpEntries) {
        bool mine;
        {
            ScopedCriticalSection hold(mLock);
            mine = entry && entry->mbInList && entry->mpOwner.Get() == impl;
        }
        if (!mine) continue;
        Retire(entry);
        ScopedCriticalSection hold(mLock);
        LinkHead(entry);
    }
}

int32_t ContainerPageCache::ListedCount() {
    ScopedCriticalSection hold(mLock);
    return mCount;
}

// Entries claimed by a read in progress have an owner but are out of the list, so they are not
// counted.
int32_t ContainerPageCache::PublishedCount() {
    ScopedCriticalSection hold(mLock);
    int32_t count = 0;
    for (ContainerCacheEntry* entry : mpEntries)
        if (entry && entry->mbInList && entry->mpOwner) ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// DataStreamContainerImpl

DataStreamContainerImpl::~DataStreamContainerImpl() {
    EngineHeap::Free(mpPageOffsets);
    EngineHeap::Free(mpCachedPages);
}

bool DataStreamContainerImpl::AllocateTables(uint32_t pageCount) {
    // One offset more than there are pages: page i is stored from offset i up to offset i + 1, and
    // the extra one ends the last page.
    mpPageOffsets = static_cast<uint64_t*>(EngineHeap::Alloc((pageCount + 1) * sizeof(uint64_t), 8));
    if (pageCount != 0)
        mpCachedPages = static_cast<ContainerCacheEntry**>(EngineHeap::Alloc(pageCount * sizeof(void*), 8));
    if (!mpPageOffsets || (pageCount != 0 && !mpCachedPages)) return false;
    std::fill_n(mpCachedPages, pageCount, nullptr);
    // Set only once both tables exist, because the loops over mpCachedPages run up to it.
    mPageCount = pageCount;
    return true;
}

// Runs when the container's last stream closes. Cached entries hold references to this object, so
// without this step they would keep a closed container alive until their slots were reused. The
// locks nest as in Read, the container's outside and each cache's inside.
void DataStreamContainerImpl::ReleaseCachedPages() {
    ScopedCriticalSection hold(mLock);
    for (uint32_t i = 0; i < mPageCount; ++i) {
        ContainerCacheEntry* entry = mpCachedPages[i];
        if (!entry) continue;
        mpCachedPages[i] = nullptr;
        ScopedCriticalSection cacheHold(entry->mpCache->Lock());
        // An entry out of its list is being retired by its own thread, which drops the owner itself.
        if (!entry->mbInList) continue;
        ContainerPageCache::MoveToHead(entry);
        entry->mPage = -1;
        // The closing stream still holds this object, so this is never the last reference.
        entry->mpOwner = nullptr;
    }
}

// The Ptr is copied under the lock, so a read keeps its reader alive even if ReleaseSourceCache
// swaps it meanwhile.
Ptr<DataStream> DataStreamContainerImpl::GetReader() {
    ScopedCriticalSection hold(mLock);
    return mpReader;
}

int32_t DataStreamContainerImpl::CachedPageCount() {
    ScopedCriticalSection hold(mLock);
    int32_t count = 0;
    for (uint32_t i = 0; i < mPageCount; ++i)
        if (mpCachedPages[i]) ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// DataStream_Container

DataStream_Container::DataStream_Container(const ResourceAddress& address, const Ptr<DataStreamContainerImpl>& impl,
                                           uint64_t offset, uint64_t size)
    : DataStream(address), mpImpl(impl), mOffset(offset), mSize(size) {
    // Streams are counted apart from references, because cached entries refer to mpImpl too and
    // would hide the closing of the last stream.
    mpImpl->mOpenStreams.fetch_add(1, std::memory_order_acq_rel);
}

DataStream_Container::~DataStream_Container() {
    // fetch_sub answers the count before the subtraction, so 1 means that this was the last
    // stream.
    if (mpImpl->mOpenStreams.fetch_sub(1, std::memory_order_acq_rel) == 1) mpImpl->ReleaseCachedPages();
}

bool DataStream_Container::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    return false;
}

bool DataStream_Container::GetInfo(DataStreamInfo& info) {
    info.mSize = ClampStreamWindowSize(mpImpl->DecodedSize(), mOffset, mSize);
    info.mDeviceClass = eDataStreamDevice_Wrapper;
    info.mInnerDeviceClass = mpImpl->mSourceDeviceClass;
    return true;
}

Ptr<DataStream> DataStream_Container::CreateSubStream(const DataStreamSubStreamRequest& request) {
    uint64_t offset, size;
    if (!ComposeStreamWindow(offset, size, mOffset, mSize, request.mOffset, request.mSize)) return nullptr;
    // The new window shares mpImpl, and with it the offset table and the cached pages.
    return Ptr<DataStream>(new DataStream_Container(request.mAddress, mpImpl, offset, size));
}

bool DataStream_Container::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    DataStreamContainerImpl& impl = *mpImpl;
    uint64_t position = op.mOffset;
    uint64_t size = op.mSize;
    if (!FitStreamWindow(mOffset, mSize, position, size)) return true;
    const uint64_t decoded = impl.DecodedSize();
    if (position >= decoded || size == 0) return true; // past the last page: nothing, and no failure
    size = std::min(size, decoded - position);
    if (!op.mpBuffer) return false;

    // With 65536-byte pages, 100000 bytes at 70000 start in page 1 at 4464: 61072 bytes reach the
    // end of page 1 and 38928 come from the start of page 2. Only the first and last page of a
    // read can be partial, which is why two claimed entries are enough. The shift and mask give
    // the same results as the division.
    const uint32_t pageSize = impl.mPageSize;
    uint32_t page, inPage;
    if (pageSize == 0x10000) {
        page = static_cast<uint32_t>(position >> 16);
        inPage = static_cast<uint32_t>(position & 0xFFFF);
    } else {
        page = static_cast<uint32_t>(position / pageSize);
        inPage = static_cast<uint32_t>(position % pageSize);
    }

    if (!CreateContainerPageCache()) {
        ConsoleMessage(3, kChannel, "DataStream_Container: this thread has no page cache; read refused");
        return false;
    }
    ContainerPageCache& cache = *GetContainerPageCache();
    JobGroup& group = cache.Jobs();
    // The group belongs to the thread's cache and its failure count carries over between reads, so
    // only a change from this value tells of a failure in this one.
    const int32_t failuresBefore = group.FailureCount();
    const Ptr<DataStream> reader = impl.GetReader();

    struct DeferredCopy {
        uint8_t* mpDest;
        const uint8_t* mpSource;
        uint32_t mSize;
    };
    ContainerCacheEntry* claimed[2] = {};
    DeferredCopy deferred[2] = {};
    int32_t claimedCount = 0;
    bool begun = false;
    bool ok = true;
    uint8_t* out = static_cast<uint8_t*>(op.mpBuffer);
    uint64_t transferred = 0;

    while (size > 0 && page < impl.mPageCount) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(size, pageSize - inPage));

        // A page another read published: copied under the container's lock, which keeps the entry's slot from
        // being reused meanwhile; the entry is marked recently used under its cache's lock, taken inside.
        {
            ScopedCriticalSection hold(impl.mLock);
            if (ContainerCacheEntry* entry = impl.mpCachedPages[page]) {
                std::memcpy(out, entry->mpSlot + inPage, chunk);
                ScopedCriticalSection cacheHold(entry->mpCache->Lock());
                ContainerPageCache::MoveToTail(entry);
                out += chunk;
                transferred += chunk;
                size -= chunk;
                ++page;
                inPage = 0;
                continue;
            }
        }

        // A whole page is decoded straight into the caller's buffer and needs no slot. A partial
        // one has to be decoded completely first, which takes a slot large enough for the page.
        const bool wholePage = inPage == 0 && chunk == pageSize;
        if (!wholePage && pageSize > DataStream_Container::kMaxCachedPageSize) {
            ConsoleMessage(3, kChannel, "DataStream_Container: a part of a %u-byte page cannot be decoded (limit %u)",
                           pageSize, DataStream_Container::kMaxCachedPageSize);
            ok = false;
            break;
        }
        uint8_t* dest = out;
        if (!wholePage) {
            ContainerCacheEntry* entry = claimedCount < 2 ? cache.TakeEntry(&impl, static_cast<int32_t>(page)) : nullptr;
            if (!entry) {
                ConsoleMessage(3, kChannel, "DataStream_Container: no free page cache entry");
                ok = false;
                break;
            }
            claimed[claimedCount] = entry;
            // A page entered in the middle is the read's first; one entered at its start is its last.
            deferred[claimedCount] = DeferredCopy{out, entry->mpSlot + inPage, chunk};
            ++claimedCount;
            dest = entry->mpSlot;
        }

        // Page offsets count from the container's first byte, so mStart, its place in the source,
        // is added. A stored length equal to the page size marks a page that was not compressed;
        // the writer never leaves a compressed page at that length.
        const uint32_t storedLength = impl.StoredLength(page);
        const uint64_t storedAt = impl.mStart + impl.mpPageOffsets[page];
        int32_t kind;
        if (impl.mbEncrypted)
            kind = storedLength == pageSize ? ePageJob_Decipher : ePageJob_DecipherInflate;
        else
            kind = storedLength == pageSize ? ePageJob_Stored : ePageJob_Inflate;

        // A stored page is read straight into place; the others into a buffer the job decodes from.
        TempBuffer fallback;
        void* stored = dest;
        bool inlineDecode = false;
        if (kind != ePageJob_Stored) {
            // Allocated under the group as owner, so that one FreeOwned releases all these buffers
            // when the jobs are done, also after an error in mid-loop.
            stored = LockedHeap::Alloc(group.Owner(), storedLength, 4);
            if (!stored) {
                // Only one such buffer at a time: its page is decoded before the next is read.
                stored = fallback.Allocate(storedLength, 4);
                inlineDecode = true;
            }
            if (!stored) {
                ConsoleMessage(3, kChannel, "DataStream_Container: no memory for a %u-byte stored page", storedLength);
                ok = false;
                break;
            }
        }
        DataStreamOp storedRead;
        storedRead.mpBuffer = stored;
        storedRead.mSize = storedLength;
        storedRead.mOffset = storedAt;
        storedRead.mPriorityClass = 1;
        storedRead.mPriority = 0.0f;
        // Stored bytes are read on this thread; only the decoding goes to the pool. A short read
        // is a failure, because the rest of the buffer would be decoded without having been
        // filled.
        if (!reader->Read(storedRead) || storedRead.mTransferred != storedLength) {
            ConsoleMessage(3, kChannel, "DataStream_Container: cannot read page %u (%u bytes at %llu)", page,
                           storedLength, static_cast<unsigned long long>(storedAt));
            ok = false;
            break;
        }

        if (kind != ePageJob_Stored) {
            if (inlineDecode) {
                if (!DecodeContainerPage(kind, stored, dest, storedLength, pageSize)) {
                    ConsoleMessage(3, kChannel, "DataStream_Container: page %u does not decode", page);
                    ok = false;
                    break;
                }
            } else {
                if (!begun) {
                    group.Begin(); // the read's own count keeps the group open while it submits
                    begun = true;
                }
                SubmitPageJob(group, kind, stored, dest, storedLength, pageSize);
            }
        }

        // The chunk is counted while its job may still be running; the total is reported only if
        // no job failed.
        out += chunk;
        transferred += chunk;
        size -= chunk;
        ++page;
        inPage = 0;
    }

    // Jobs write into the caller's buffer and the claimed slots: nothing is used or returned before they end.
    if (begun) group.End(true);
    // Errors that broke the loop pass through here as well, since jobs already queued still use
    // the stored buffers, which are freed next.
    group.Wait();
    LockedHeap::FreeOwned(group.Owner());
    if (ok && group.FailureCount() != failuresBefore) {
        ConsoleMessage(3, kChannel, "DataStream_Container: a page of the read does not decode");
        ok = false;
    }

    if (!ok) {
        for (int32_t i = 0; i < claimedCount; ++i) cache.ReturnUnused(claimed[i]);
        // Nothing of a failed read is vouched for.
        return false;
    }
    // The partial pages now lie decoded in their slots, and the part asked for goes to the caller.
    for (int32_t i = 0; i < claimedCount; ++i)
        std::memcpy(deferred[i].mpDest, deferred[i].mpSource, deferred[i].mSize);
    // Keeps the partial pages for later reads on any thread.
    for (int32_t i = 0; i < claimedCount; ++i) cache.Publish(claimed[i]);
    op.mTransferred = static_cast<uint32_t>(transferred);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Opening

Ptr<DataStream> DataStream_Container::Open(const Ptr<DataStream>& source, uint64_t offset, uint64_t* storedLength) {
    // A start that matches none of the three magics gives null without a message, while a damaged
    // header behind a known magic is reported. The stored length stays 0 in both cases.
    if (storedLength) *storedLength = 0;
    if (!source) return nullptr;
    const uint64_t sourceSize = source->GetSize();
    const uint64_t available = sourceSize > offset ? sourceSize - offset : 0;

    DataStreamCursor cursor(source, offset);
    uint32_t magic = 0;
    if (!cursor.ReadUint32(magic)) magic = 0;

    if (magic == kMagicNCOx) {
        // The plain form is a 4-byte magic and an 8-byte length, 12 bytes in all, followed by the
        // data, so an ordinary sub-stream can serve it. Subtracting 12 from the available bytes,
        // instead of adding it to the length, keeps a huge recorded length from wrapping.
        uint64_t length = 0;
        if (!cursor.ReadUint64(length)) {
            ConsoleMessage(3, kChannel, "DataStream_Container: short \"NCOx\" header at %llu",
                           static_cast<unsigned long long>(offset));
            return nullptr;
        }
        if (available < 12 || length > available - 12) {
            ConsoleMessage(3, kChannel, "DataStream_Container: \"NCOx\" at %llu records %llu bytes; %llu are there",
                           static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length),
                           static_cast<unsigned long long>(available < 12 ? 0 : available - 12));
            return nullptr;
        }
        // Here the answer is the data without its 12 header bytes; for the paged forms below it is
        // the end of the last page, header included.
        if (storedLength) *storedLength = length;
        // A sub-stream of size 0 would reach to the end of the source.
        if (length == 0) return CreateNullStream(source->GetResourceAddress());
        return source->CreateSubStream(offset + 12, length);
    }
    if (magic != kMagicZCOx && magic != kMagicECOx) return nullptr;

    uint32_t pageSize = 0, pageCount = 0;
    if (!cursor.ReadUint32(pageSize) || !cursor.ReadUint32(pageCount)) {
        ConsoleMessage(3, kChannel, "DataStream_Container: short container header at %llu",
                       static_cast<unsigned long long>(offset));
        return nullptr;
    }
    if (pageSize > kMaxPageSize || pageCount > kMaxPageCount) {
        ConsoleMessage(3, kChannel, "DataStream_Container: page size %u or page count %u over the limit", pageSize,
                       pageCount);
        return nullptr;
    }
    // Magic, page size and page count take 12 bytes, the table 8 for each page and 8 for the end
    // mark: 3 pages give 44. Comparing this with the source first keeps a false page count from
    // causing a large allocation.
    const uint64_t headerLength = 20 + 8 * uint64_t(pageCount);
    if (headerLength > available) {
        ConsoleMessage(3, kChannel, "DataStream_Container: header of %llu bytes, %llu bytes there",
                       static_cast<unsigned long long>(headerLength), static_cast<unsigned long long>(available));
        return nullptr;
    }

    Ptr<DataStreamContainerImpl> impl(new DataStreamContainerImpl);
    if (!impl || !impl->AllocateTables(pageCount)) {
        ConsoleMessage(3, kChannel, "DataStream_Container: no memory for %u pages", pageCount);
        return nullptr;
    }
    const uint32_t tableBytes = (pageCount + 1) * 8;
    uint32_t got = 0;
    if (!cursor.Read(impl->mpPageOffsets, tableBytes, &got) || got != tableBytes) {
        ConsoleMessage(3, kChannel, "DataStream_Container: short page table at %llu",
                       static_cast<unsigned long long>(offset));
        return nullptr;
    }
    uint64_t* offsets = impl->mpPageOffsets;
    for (uint32_t i = 0; i <= pageCount; ++i)
        offsets[i] = ReadLE64(reinterpret_cast<const uint8_t*>(&offsets[i]));

    // Every page lies after the header, after the one before it, within one page size and within the source.
    if (offsets[0] != headerLength) {
        ConsoleMessage(3, kChannel, "DataStream_Container: first page at %llu, expected %llu",
                       static_cast<unsigned long long>(offsets[0]), static_cast<unsigned long long>(headerLength));
        return nullptr;
    }
    // With 65536-byte pages, offsets 36, 30036 and 95572 describe two pages of 30000 and 65536
    // stored bytes, the second uncompressed. Read relies on these checks when it sizes its buffers
    // from neighbouring offsets. They also let a page size of 0 through only when there are no
    // pages.
    for (uint32_t i = 0; i < pageCount; ++i) {
        if (offsets[i + 1] <= offsets[i] || offsets[i + 1] - offsets[i] > pageSize) {
            ConsoleMessage(3, kChannel, "DataStream_Container: page %u stored in [%llu, %llu) with page size %u", i,
                           static_cast<unsigned long long>(offsets[i]), static_cast<unsigned long long>(offsets[i + 1]),
                           pageSize);
            return nullptr;
        }
    }
    if (offsets[pageCount] > available) {
        ConsoleMessage(3, kChannel, "DataStream_Container: %llu stored bytes, %llu bytes there",
                       static_cast<unsigned long long>(offsets[pageCount]), static_cast<unsigned long long>(available));
        return nullptr;
    }

    DataStreamInfo info;
    source->GetInfo(info);
    // For a source that is itself a wrapper, the class of the stream it wraps is passed on.
    impl->mSourceDeviceClass = info.mDeviceClass == eDataStreamDevice_Wrapper ? info.mInnerDeviceClass : info.mDeviceClass;
    impl->mpSource = source;
    // CacheSourceInMemory may later point mpReader at a copy; mpSource stays, so that
    // ReleaseSourceCache can go back to it.
    impl->mpReader = source;
    impl->mStart = offset;
    impl->mPageSize = pageSize;
    impl->mbEncrypted = magic == kMagicECOx;
    if (storedLength) *storedLength = offsets[pageCount];
    return Ptr<DataStream>(new DataStream_Container(source->GetResourceAddress(), impl, 0, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Queries

uint64_t DataStream_Container::GetStoredSize(const Ptr<DataStream>& stream, uint64_t offset, uint64_t size) {
    // Estimates the stored bytes behind a range of decoded ones by charging each page in
    // proportion: 32768 bytes of a 65536-byte page stored in 30000 count as 15000. Each page's
    // share is rounded down, and the header is not counted.
    DataStream_Container* container = AsContainer(stream);
    if (!container || size == 0) return 0;
    const DataStreamContainerImpl& impl = *container->mpImpl;
    // An empty container can have a page size of 0, which must not reach the divisions below.
    if (impl.mPageSize == 0) return 0;
    uint64_t position = offset;
    if (!FitStreamWindow(container->mOffset, container->mSize, position, size)) return 0;
    const uint64_t decoded = impl.DecodedSize();
    if (position >= decoded) return 0;
    size = std::min(size, decoded - position);

    uint64_t stored = 0;
    uint64_t page = position / impl.mPageSize;
    uint64_t inPage = position % impl.mPageSize;
    while (size > 0 && page < impl.mPageCount) {
        const uint64_t used = std::min<uint64_t>(size, impl.mPageSize - inPage);
        stored += used * impl.StoredLength(static_cast<uint32_t>(page)) / impl.mPageSize;
        size -= used;
        ++page;
        inPage = 0;
    }
    return stored;
}

bool DataStream_Container::IsCompressed(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (!container) return false;
    const DataStreamContainerImpl& impl = *container->mpImpl;
    // The last offset is the container's whole length, header and table included, so the answer is
    // true only when compression saved more than these cost.
    return impl.mpPageOffsets[impl.mPageCount] < impl.DecodedSize();
}

bool DataStream_Container::IsEncrypted(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    return container && container->mpImpl->mbEncrypted;
}

bool DataStream_Container::CacheSourceInMemory(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (!container) return false;
    DataStreamContainerImpl& impl = *container->mpImpl;
    {
        ScopedCriticalSection hold(impl.mLock);
        if (impl.mpReader != impl.mpSource) return true;
    }
    // The copy is made outside the lock: reads go on from the source meanwhile.
    Ptr<DataStream> copy = CreateMemoryCopy(impl.mpSource);
    if (!copy) return false;
    ScopedCriticalSection hold(impl.mLock);
    // Tested again because another thread may have installed its copy meanwhile; this one is then
    // dropped. The copy has to answer at the source's own offsets, since Read adds mStart
    // whichever reader it uses.
    if (impl.mpReader == impl.mpSource) impl.mpReader = copy;
    return true;
}

bool DataStream_Container::ReleaseSourceCache(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (!container) return false;
    DataStreamContainerImpl& impl = *container->mpImpl;
    // Declared outside the locked block, so that what may be the last reference to the copy goes
    // after the lock is released.
    Ptr<DataStream> old;
    {
        ScopedCriticalSection hold(impl.mLock);
        old = impl.mpReader;
        impl.mpReader = impl.mpSource;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

uint64_t DataStream_Container::Create(const ContainerWriteParams& params) {
    // Answers the bytes written, header included, or 0 on failure. Either flag leads to the paged
    // form, as the plain one only copies.
    if (!params.mpDest || !params.mpSource) return 0;
    if (params.mbCompress || params.mbEncrypt) return CreatePaged(params);
    return CreatePlain(params);
}

uint64_t DataStream_Container::CreatePlain(const ContainerWriteParams& params) {
    const uint64_t size = params.mpSource->GetSize();
    DataStreamCursor cursor(params.mpDest, params.mDestOffset);
    if (!cursor.WriteUint32(kMagicNCOx) || !cursor.WriteUint64(size)) {
        ConsoleMessage(3, kChannel, "DataStream_Container: cannot write the \"NCOx\" header");
        return 0;
    }
    // Copy would take a size of 0 as the whole stream; here the 12 header bytes are all there is.
    if (size == 0) return 12;
    const uint64_t copied = params.mpSource->Copy(params.mpDest, params.mDestOffset + 12, 0, size);
    if (copied != size) {
        ConsoleMessage(3, kChannel, "DataStream_Container: copied %llu of %llu bytes",
                       static_cast<unsigned long long>(copied), static_cast<unsigned long long>(size));
        return 0;
    }
    return 12 + copied;
}

namespace {

// One page in flight through the writer: read from the source (stream manager), then encoded (CPU pool).
struct WriteSlot {
    // Begun by CreatePaged when the page is submitted and ended by FinishSlot, on whichever thread
    // the page finishes.
    JobGroup mGroup;
    std::atomic<bool> mbDone{false};
    std::atomic<bool> mbSuccess{false};
    uint8_t* mpInput = nullptr;
    uint8_t* mpOutput = nullptr;
    uint32_t mInputLength = 0;
    uint32_t mOutputLength = 0;
    // Bytes the source has for this page, fewer than mPageSize only on a short last page.
    uint32_t mReadSize = 0;
    uint32_t mPageSize = 0;
    bool mbCompress = false;
    bool mbEncrypt = false;
    bool mbInUse = false; // submitted and not yet collected
};

// The result is stored before End, which releases the waiting CreatePaged. From then on the slot
// may be reused or destroyed, so callers must not touch it after this.
void FinishSlot(WriteSlot* slot, bool success) {
    slot->mbSuccess.store(success, std::memory_order_release);
    slot->mbDone.store(true, std::memory_order_release);
    slot->mGroup.End(success);
}

// Compresses first and enciphers the result, the reverse of ePageJob_DecipherInflate. After a
// failure the buffers stay in the slot for CreatePaged to release.
void EncodePage(void* raw) {
    WriteSlot* slot = static_cast<WriteSlot*>(raw);
    const uint32_t pageSize = slot->mPageSize;
    slot->mpOutput = static_cast<uint8_t*>(LockedHeap::Alloc(pageSize, 4));
    if (!slot->mpOutput) {
        FinishSlot(slot, false);
        return;
    }
    uint32_t length = slot->mbCompress ? DeflatePage(slot->mpInput, pageSize, slot->mpOutput) : 0;
    // A length of 0 means that compression was not asked for or did not shrink the page. Either
    // way the page is kept raw at full size, by which readers recognise it.
    if (length == 0) {
        std::memcpy(slot->mpOutput, slot->mpInput, pageSize);
        length = pageSize;
    }
    // Freed now, so that an encoded page waiting its turn to be written holds one buffer instead
    // of two.
    LockedHeap::Free(slot->mpInput);
    slot->mpInput = nullptr;
    slot->mOutputLength = length;
    if (slot->mbEncrypt && !EncipherPage(slot->mpOutput, length)) {
        FinishSlot(slot, false);
        return;
    }
    FinishSlot(slot, true);
}

// The source bytes of a page have arrived (or not): pad the page and hand it to the encoder.
void PageRead(WriteSlot* slot, bool success, uint32_t transferred) {
    // A short read would silently turn the rest of the page into zeros.
    if (!success || transferred != slot->mReadSize) {
        FinishSlot(slot, false);
        return;
    }
    // Pages are encoded at full size: 150000 bytes in 65536-byte pages leave 18928 bytes for the
    // third page, followed by 46608 zeros. The header has no field for the source's own length, so
    // this padding reads back as data.
    std::memset(slot->mpInput + transferred, 0, slot->mPageSize - transferred);
    WorkerPool* pool = WorkerPool::Get(WorkerPool::ePool_CPU);
    if (pool && WorkerPool::CurrentWorkerPool() != pool && pool->QueueWorkItem(&EncodePage, slot)) return;
    EncodePage(slot);
}

void OnPageRead(AsyncStreamResult* result) {
    PageRead(static_cast<WriteSlot*>(result->mInfo.mpUserData), result->mResult == eAsyncStream_Success,
             result->mTransferred);
}

// Each path leads to one FinishSlot, which CreatePaged waits for: through the callback when the
// manager takes the request, or directly when ReadAsync answers 0.
void ReadPage(WriteSlot* slot, const Ptr<DataStream>& source, uint64_t position) {
    if (AsyncStreamManager* manager = GetAsyncStreamManager()) {
        AsyncStreamRequestInfo info;
        info.mpStream = source;
        info.mOffset = position;
        info.mSize = slot->mReadSize;
        info.mpBuffer = slot->mpInput;
        info.mCompletionMode = 1;
        info.mpCallback = &OnPageRead;
        info.mpUserData = slot;
        if (manager->ReadAsync(info) != 0) return;
    }
    // Without the manager (or with its table full) the page is read here.
    DataStreamOp op;
    op.mpBuffer = slot->mpInput;
    op.mSize = slot->mReadSize;
    op.mOffset = position;
    const bool ok = source->Read(op);
    PageRead(slot, ok, op.mTransferred);
}

// Clearing the pointers and mbInUse is what lets the slot pass the reuse test in CreatePaged.
void ReleaseSlotBuffers(WriteSlot& slot) {
    LockedHeap::Free(slot.mpInput);
    LockedHeap::Free(slot.mpOutput);
    slot.mpInput = slot.mpOutput = nullptr;
    slot.mbInUse = false;
}

} // namespace

uint64_t DataStream_Container::CreatePaged(const ContainerWriteParams& params) {
    // The slots form a ring: pages are read and encoded in any order, up to a window ahead, but
    // collected and written in page order, so that the offsets rise. Header and table come last,
    // when the stored lengths are known, in the headerLength bytes left free in front.
    const uint32_t pageSize = params.mPageSize;
    if (pageSize == 0 || pageSize > kMaxPageSize) {
        ConsoleMessage(3, kChannel, "DataStream_Container: page size %u refused", pageSize);
        return 0;
    }
    const uint64_t total = params.mpSource->GetSize();
    // Rounds up: 150000 bytes in 65536-byte pages make 3 pages. An empty source makes none and
    // gives a container of 20 bytes.
    const uint64_t pageCount64 = total / pageSize + (total % pageSize != 0 ? 1 : 0);
    if (pageCount64 > kMaxPageCount) {
        ConsoleMessage(3, kChannel, "DataStream_Container: %llu pages are more than a container holds",
                       static_cast<unsigned long long>(pageCount64));
        return 0;
    }
    const uint32_t pageCount = static_cast<uint32_t>(pageCount64);
    const uint64_t headerLength = 20 + 8 * uint64_t(pageCount);
    // About 250 MB of pages in flight, counting what each slot costs besides its page.
    const uint64_t slotCost = uint64_t(pageSize) + std::max<uint64_t>(48, sizeof(WriteSlot));
    // Pages of 1 MiB allow at most 249 slots. A page larger than the whole budget, or an empty
    // source, still gets one.
    uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(pageCount, 262144000u / slotCost));
    if (window == 0) window = 1;

    TempBuffer offsetsBuffer(TempBuffer::kZeroedBytes, (pageCount + 1) * 8);
    TempBuffer slotsBuffer(window * sizeof(WriteSlot), alignof(WriteSlot));
    auto* offsets = static_cast<uint64_t*>(offsetsBuffer.Data());
    auto* slots = static_cast<WriteSlot*>(slotsBuffer.Data());
    if (!offsets || !slots) {
        ConsoleMessage(3, kChannel, "DataStream_Container: no memory for %u pages in flight", window);
        return 0;
    }
    // The buffer is raw memory, so the slots are constructed here and destroyed by hand after the
    // loop.
    for (uint32_t i = 0; i < window; ++i) new (&slots[i]) WriteSlot();

    uint64_t written = headerLength;
    uint32_t submitted = 0;
    uint32_t collected = 0;
    bool ok = true;
    while (ok && collected < pageCount) {
        while (submitted < pageCount && submitted - collected < window) {
            // With a window of 4, page 5 takes slot 1 again, which the loop condition allows only
            // once page 1 has been collected.
            WriteSlot& slot = slots[submitted % window];
            if (slot.mbInUse || slot.mpInput || slot.mpOutput) {
                ok = false; // never expected: a slot is reused only after its page was collected
                break;
            }
            slot.mbDone.store(false, std::memory_order_relaxed);
            slot.mbSuccess.store(false, std::memory_order_relaxed);
            slot.mPageSize = pageSize;
            slot.mbCompress = params.mbCompress;
            slot.mbEncrypt = params.mbEncrypt;
            slot.mInputLength = slot.mOutputLength = pageSize;
            const uint64_t position = uint64_t(submitted) * pageSize;
            slot.mReadSize = static_cast<uint32_t>(std::min<uint64_t>(pageSize, total - position));
            slot.mpInput = static_cast<uint8_t*>(LockedHeap::Alloc(pageSize, 4));
            if (!slot.mpInput) {
                ConsoleMessage(3, kChannel, "DataStream_Container: no memory for page %u", submitted);
                ok = false;
                break;
            }
            slot.mbInUse = true;
            // Begun before the read starts, because the page may be finished before ReadPage
            // returns.
            slot.mGroup.Begin();
            ReadPage(&slot, params.mpSource, position);
            ++submitted;
        }
        if (!ok) break;

        WriteSlot& slot = slots[collected % window];
        // Waits for the oldest page only; the ones behind it carry on.
        slot.mGroup.Wait();
        // Counted from the container's start, as Open expects; the write below adds mDestOffset.
        offsets[collected] = written;
        if (!slot.mbSuccess.load(std::memory_order_acquire)) {
            ConsoleMessage(3, kChannel, "DataStream_Container: page %u of the source cannot be read or encoded",
                           collected);
            ok = false;
            break;
        }
        DataStreamOp write;
        write.mpBuffer = slot.mpOutput;
        write.mSize = slot.mOutputLength;
        write.mOffset = params.mDestOffset + written;
        write.mPriorityClass = 1;
        write.mPriority = 0.0f;
        if (!params.mpDest->Write(write) || write.mTransferred != slot.mOutputLength) {
            ConsoleMessage(3, kChannel, "DataStream_Container: cannot write page %u", collected);
            ok = false;
            break;
        }
        written += slot.mOutputLength;
        ReleaseSlotBuffers(slot);
        ++collected;
    }

    // Pages still in flight write into their slots: they end before anything is freed.
    for (uint32_t i = 0; i < window; ++i) {
        slots[i].mGroup.Wait();
        ReleaseSlotBuffers(slots[i]);
        slots[i].~WriteSlot();
    }
    if (!ok) return 0;

    offsets[pageCount] = written;
    auto* offsetBytes = reinterpret_cast<uint8_t*>(offsets);
    for (uint32_t i = 0; i <= pageCount; ++i) {
        // Taken out first, because the loop overwrites the same 8 bytes in little-endian order.
        const uint64_t value = offsets[i];
        for (int b = 0; b < 8; ++b) offsetBytes[i * 8 + b] = uint8_t(value >> (8 * b));
    }
    DataStreamCursor cursor(params.mpDest, params.mDestOffset);
    uint32_t moved = 0;
    // The magic tells only whether the pages are enciphered; whether one is compressed shows in
    // its stored length.
    if (!cursor.WriteUint32(params.mbEncrypt ? kMagicECOx : kMagicZCOx) || !cursor.WriteUint32(pageSize) ||
        !cursor.WriteUint32(pageCount) || !cursor.Write(offsetBytes, (pageCount + 1) * 8, &moved) ||
        moved != (pageCount + 1) * 8) {
        ConsoleMessage(3, kChannel, "DataStream_Container: cannot write the container header");
        return 0;
    }
    return written;
}
