#pragma once

#include <cstdint>

#include "GameEngine/stream/DataStream.h"

// Where a memory stream takes its pages.
enum DataStreamMemoryAllocMode : int32_t {
    eMemoryStreamAlloc_LockedHeap = 0,
    eMemoryStreamAlloc_EngineHeap = 1,
    eMemoryStreamAlloc_PagePool = 2, // 512 KB pages recycled through MemoryStreamPagePool
};

// The free 512 KB pages of page-pool memory streams, shared by the whole program. Streams may die on any
// thread, and the object cache releases pages from the main thread, so every operation takes the pool's
// lock. The most recently returned page is reused first.
class MemoryStreamPagePool {
public:
    static constexpr uint32_t kPageSize = 0x80000;

    // The front page, or a new block from the engine heap when the pool is empty; null when that fails.
    static void* Take();
    static void Return(void* page);
    // Frees pooled pages to the engine heap, front first, until at least bytes are freed or the pool is
    // empty; answers the bytes freed.
    static uint64_t Release(uint64_t bytes);
    static void ReleaseAll();
    static uint32_t FreePageCount();
};

// A growable paged buffer: what serializers write into, and the in-memory copy of a container's source.
// Grows by pages, never by copying what was written. Bytes never written (gaps left by writes beyond the
// end) read as zeros. One thread at a time may write it.
class DataStreamMemory final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamMemory)

    static constexpr uint64_t kDefaultPageSize = 0x10000;
    static constexpr uint64_t kMinPageSize = 16;
    static constexpr uint64_t kMaxPageSize = 0x40000000;

    // The page size is rounded up to a power of two within [kMinPageSize, kMaxPageSize] (0 gives the
    // default); the page-pool mode always uses 512 KB pages.
    DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, int32_t allocMode);
    ~DataStreamMemory() override;

    using DataStream::Copy;

    // A write fails, with mTransferred telling how much landed, when a page or the page table cannot be had.
    bool Write(DataStreamOp& op) override;
    bool Read(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    // Writes straight from the pages; never past the stream's length. Pages never written are skipped.
    bool Copy(DataStreamCopyRequest& request) override;
    // Lends from one page at most; a page never written is not lent.
    const void* LendBytes(uint64_t offset, uint64_t& size) override;

    uint64_t GetPageSize() const { return mPageSize; }
    int32_t GetAllocMode() const { return mAllocMode; }
    uint32_t GetPageCount() const { return mPageCount; }
    // Null for a page never written.
    const void* GetPage(uint32_t index) const { return index < mPageCount ? mpPages[index] : nullptr; }

private:
    bool GrowTable(uint64_t pageCount);
    void* NewPage();
    void FreePage(void* page);

    void** mpPages = nullptr;
    uint32_t mPageCount = 0;
    uint32_t mPageCapacity = 0;
    int32_t mAllocMode;
    uint64_t mPageSize;
    uint32_t mPageShift; // page sizes are powers of two: positions split into page and offset by shifts
    uint64_t mSize = 0;  // end of the furthest byte written
};

// A new, empty memory stream; null for an unknown allocation mode. The form with a name uses the scheme
// "memory".
Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize, int32_t allocMode);
Ptr<DataStream> CreateMemoryStream(const Symbol& name, uint64_t pageSize, int32_t allocMode);
// A page-pool memory stream with the source's address holding a full copy of it; a null stream with that
// address when the source is empty; null when the source cannot be read whole.
Ptr<DataStream> CreateMemoryCopy(const Ptr<DataStream>& source);
