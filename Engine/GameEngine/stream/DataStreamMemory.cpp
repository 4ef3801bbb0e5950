/*
 * Keeps a stream's bytes in fixed-size pages reached through a table of pointers, and recycles 512
 * KB pages through one free list shared by the process. A write first grows the table to cover its
 * end, then obtains pages as it reaches them, so a gap is a null entry that costs no page and
 * reads as zeros. Reading, lending and copying split a position by shift and mask in the same way
 * and stop at the stream's length. The free list has its own lock; a stream's table, pages and
 * length have none.
 */
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/stream/DataStreamNull.h"

// ---------------------------------------------------------------------------------------------------------
// MemoryStreamPagePool

namespace {

// Free pages are linked through their first word.
struct PagePoolState {
    // Guards the fields below and the link word of pooled pages.
    std::mutex mLock;
    void* mpHead = nullptr;
    void* mpTail = nullptr;
    uint32_t mCount = 0;
};

// Built on the first call, which the language makes thread-safe, so a stream created during static
// initialisation finds a ready pool.
PagePoolState& PagePool() {
    static PagePoolState state;
    return state;
}

// Overwrites the page's first word when assigned, so it may be used only on pages no stream holds
// any more.
void*& NextPage(void* page) { return *static_cast<void**>(page); }

} // namespace

// A recycled page still has its old bytes and a stale link in its first word; the caller must
// clear whatever it will expose.
void* MemoryStreamPagePool::Take() {
    PagePoolState& pool = PagePool();
    {
        std::lock_guard<std::mutex> lock(pool.mLock);
        if (void* page = pool.mpHead) {
            pool.mpHead = NextPage(page);
            if (!pool.mpHead) pool.mpTail = nullptr;
            --pool.mCount;
            return page;
        }
    }
    // Reached with the lock already released, so a slow heap call does not hold up other threads.
    return EngineHeap::Alloc(kPageSize, 4);
}

// The page must be kPageSize long, because Take hands it out again without knowing its size.
void MemoryStreamPagePool::Return(void* page) {
    if (!page) return;
    PagePoolState& pool = PagePool();
    std::lock_guard<std::mutex> lock(pool.mLock);
    NextPage(page) = pool.mpHead;
    pool.mpHead = page;
    if (!pool.mpTail) pool.mpTail = page;
    ++pool.mCount;
}

uint64_t MemoryStreamPagePool::Release(uint64_t bytes) {
    PagePoolState& pool = PagePool();
    void* pFreed = nullptr; // freed outside the lock
    uint64_t freed = 0;
    {
        std::lock_guard<std::mutex> lock(pool.mLock);
        while (freed < bytes && pool.mpHead) {
            void* page = pool.mpHead;
            pool.mpHead = NextPage(page);
            --pool.mCount;
            // The link word now chains the page onto a private list, so remembering the pages to
            // free needs no memory.
            NextPage(page) = pFreed;
            pFreed = page;
            // Whole pages only: a request for 600000 bytes takes two pages and answers 1048576.
            freed += kPageSize;
        }
        if (!pool.mpHead) pool.mpTail = nullptr;
    }
    while (pFreed) {
        // The link has to be read before the free, since it lies inside the page.
        void* next = NextPage(pFreed);
        EngineHeap::Free(pFreed);
        pFreed = next;
    }
    return freed;
}

void MemoryStreamPagePool::ReleaseAll() { Release(UINT64_MAX); }

uint32_t MemoryStreamPagePool::FreePageCount() {
    PagePoolState& pool = PagePool();
    std::lock_guard<std::mutex> lock(pool.mLock);
    return pool.mCount;
}

// ---------------------------------------------------------------------------------------------------------
// DataStreamMemory

namespace {

// Doubles from 16 until the size fits: 100 goes 16, 32, 64, 128. A size above the maximum gets the
// maximum, so the result can be smaller than what was asked.
uint64_t RoundPageSize(uint64_t size) {
    if (size == 0) return DataStreamMemory::kDefaultPageSize;
    uint64_t page = DataStreamMemory::kMinPageSize;
    while (page < size && page < DataStreamMemory::kMaxPageSize) page <<= 1;
    return page;
}

// The page table's bytes are a 32-bit heap request.
constexpr uint64_t kMaxPageTableEntries = UINT32_MAX / sizeof(void*);

} // namespace

// The shift comes from the page size, 65536 giving 16, so mPageSize must stay declared before
// mPageShift: members are initialised in declaration order. No page or table is allocated until
// the first write.
DataStreamMemory::DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, int32_t allocMode)
    : DataStream(address), mAllocMode(allocMode),
      mPageSize(allocMode == eMemoryStreamAlloc_PagePool ? MemoryStreamPagePool::kPageSize : RoundPageSize(pageSize)),
      mPageShift(static_cast<uint32_t>(std::countr_zero(mPageSize))) {}

DataStreamMemory::~DataStreamMemory() {
    for (uint32_t i = 0; i < mPageCount; ++i) FreePage(mpPages[i]);
    EngineHeap::Free(mpPages);
}

// The narrowing is exact because page sizes stop at 0x40000000. The pool's fixed page size fits
// since the constructor forces that size for its mode. The contents of the page are not cleared
// here.
void* DataStreamMemory::NewPage() {
    const uint32_t size = static_cast<uint32_t>(mPageSize);
    switch (mAllocMode) {
    case eMemoryStreamAlloc_LockedHeap:
        return LockedHeap::Alloc(size, 32);
    case eMemoryStreamAlloc_EngineHeap:
        return EngineHeap::Alloc(size, 32);
    default:
        return MemoryStreamPagePool::Take();
    }
}

// Must mirror NewPage branch for branch, since a page has to go back to the allocator it came
// from.
void DataStreamMemory::FreePage(void* page) {
    if (!page) return;
    switch (mAllocMode) {
    case eMemoryStreamAlloc_LockedHeap:
        LockedHeap::Free(page);
        break;
    case eMemoryStreamAlloc_EngineHeap:
        EngineHeap::Free(page);
        break;
    default:
        MemoryStreamPagePool::Return(page);
        break;
    }
}

// Counts table entries, not pages held. On failure the old table and count are untouched, so the
// stream stays usable.
bool DataStreamMemory::GrowTable(uint64_t pageCount) {
    if (pageCount <= mPageCount) return true;
    if (pageCount > kMaxPageTableEntries) return false;
    if (pageCount > mPageCapacity) {
        // Doubling keeps repeated growth cheap: from an empty table, 20 pages give 8, 16, then 32
        // entries.
        uint64_t capacity = mPageCapacity;
        while (capacity < pageCount) capacity += capacity ? capacity : 8;
        // Doubling can overshoot the limit even when pageCount is within it; the clamp keeps the
        // byte count within 32 bits.
        capacity = std::min(capacity, kMaxPageTableEntries);
        void** pPages =
            static_cast<void**>(EngineHeap::Alloc(static_cast<uint32_t>(capacity * sizeof(void*)), alignof(void*)));
        if (!pPages) return false;
        if (mPageCount) std::memcpy(pPages, mpPages, mPageCount * sizeof(void*));
        EngineHeap::Free(mpPages);
        mpPages = pPages;
        mPageCapacity = static_cast<uint32_t>(capacity);
    }
    // Null marks a page as never written. Spare capacity was left unset when the table was
    // allocated, so this is needed even without a new table.
    std::fill(mpPages + mPageCount, mpPages + pageCount, nullptr);
    mPageCount = static_cast<uint32_t>(pageCount);
    return true;
}

bool DataStreamMemory::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    if (op.mSize == 0) return true;
    if (!op.mpBuffer || op.mOffset > UINT64_MAX - op.mSize) return false;
    const uint64_t end = op.mOffset + op.mSize;
    // Uses the last byte rather than the end: 65536 bytes at offset 0 with 65536-byte pages need
    // one entry, not two. Growing up front lets the loop index the table unchecked.
    if (!GrowTable(((end - 1) >> mPageShift) + 1)) return false;

    // Bytes below the length always read as what was written or as zeros: a write that starts past the
    // end clears the rest of the old last page up to its start.
    const uint64_t pageMask = mPageSize - 1;
    // With 65536-byte pages and a length of 100, a write at 300 clears 100 to 300, and one at
    // 70000 clears 100 to 65536. The index is in range because the table already covers an end
    // beyond the length.
    if (op.mOffset > mSize && (mSize & pageMask) != 0) {
        if (void* page = mpPages[mSize >> mPageShift]) {
            const uint64_t inPage = mSize & pageMask;
            const uint64_t stop = std::min(mPageSize, inPage + (op.mOffset - mSize));
            std::memset(static_cast<uint8_t*>(page) + inPage, 0, stop - inPage);
        }
    }

    const uint8_t* pSource = static_cast<const uint8_t*>(op.mpBuffer);
    uint64_t position = op.mOffset;
    uint64_t left = op.mSize;
    bool result = true;
    while (left != 0) {
        const uint64_t index = position >> mPageShift;
        const uint64_t inPage = position & pageMask;
        const uint64_t n = std::min(left, mPageSize - inPage);
        uint8_t* page = static_cast<uint8_t*>(mpPages[index]);
        if (!page) {
            page = static_cast<uint8_t*>(NewPage());
            if (!page) {
                result = false;
                break;
            }
            mpPages[index] = page;
            // A fresh page holds whatever its allocator left: clear what lies below the length and is not
            // about to be written.
            std::memset(page, 0, inPage);
            const uint64_t pageStart = index * mPageSize;
            // Happens when the write lands in an earlier gap. With 65536-byte pages and a length
            // of 200000, 10 bytes at 70000 go to 4464 in page 1, and 4474 up to the page's end is
            // cleared.
            if (mSize > pageStart + inPage + n) {
                const uint64_t stop = std::min(mPageSize, mSize - pageStart);
                std::memset(page + inPage + n, 0, stop - (inPage + n));
            }
        }
        std::memcpy(page + inPage, pSource, n);
        pSource += n;
        position += n;
        left -= n;
        op.mTransferred += static_cast<uint32_t>(n);
    }
    // Only bytes that landed count, so a write whose first page fails does not lengthen the
    // stream.
    if (op.mTransferred != 0) mSize = std::max(mSize, op.mOffset + op.mTransferred);
    return result;
}

bool DataStreamMemory::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    // Tested before the buffer, so a null buffer is accepted when there is nothing to deliver.
    if (op.mSize == 0 || op.mOffset >= mSize) return true;
    if (!op.mpBuffer) return false;
    uint8_t* pDest = static_cast<uint8_t*>(op.mpBuffer);
    uint64_t position = op.mOffset;
    uint64_t left = std::min<uint64_t>(op.mSize, mSize - op.mOffset);
    while (left != 0) {
        const uint64_t index = position >> mPageShift;
        if (index >= mPageCount) break;
        const uint64_t inPage = position & (mPageSize - 1);
        const uint64_t n = std::min(left, mPageSize - inPage);
        if (const uint8_t* page = static_cast<const uint8_t*>(mpPages[index]))
            std::memcpy(pDest, page + inPage, n);
        else
            std::memset(pDest, 0, n);
        pDest += n;
        position += n;
        left -= n;
        op.mTransferred += static_cast<uint32_t>(n);
    }
    return true;
}

// The pointer stays good until the stream is destroyed, because growing moves only the table,
// never a page. Later writes show through it. With 65536-byte pages, 1000 bytes wanted at 65000 in
// a longer stream lend 536.
const void* DataStreamMemory::LendBytes(uint64_t offset, uint64_t& size) {
    const uint64_t wanted = size;
    size = 0;
    if (wanted == 0 || offset >= mSize) return nullptr;
    const uint64_t index = offset >> mPageShift;
    if (index >= mPageCount || !mpPages[index]) return nullptr;
    const uint64_t inPage = offset & (mPageSize - 1);
    size = std::min({wanted, mSize - offset, mPageSize - inPage});
    return static_cast<const uint8_t*>(mpPages[index]) + inPage;
}

bool DataStreamMemory::GetInfo(DataStreamInfo& info) {
    info.mSize = mSize;
    info.mDeviceClass = eDataStreamDevice_Memory;
    return true;
}

bool DataStreamMemory::Copy(DataStreamCopyRequest& request) {
    request.mCopied = 0;
    if (!request.mpDest) return false;
    if (request.mSrcOffset >= mSize) return true;
    uint64_t left = std::min(request.mSize, mSize - request.mSrcOffset);
    uint64_t position = request.mSrcOffset;
    while (left != 0) {
        const uint64_t index = position >> mPageShift;
        if (index >= mPageCount) break;
        const uint64_t inPage = position & (mPageSize - 1);
        const uint64_t n = std::min(left, mPageSize - inPage);
        if (const uint8_t* page = static_cast<const uint8_t*>(mpPages[index])) {
            if (request.mDestOffset > UINT64_MAX - request.mCopied) return false;
            DataStreamOp write;
            write.mpBuffer = const_cast<uint8_t*>(page + inPage);
            write.mSize = static_cast<uint32_t>(n);
            write.mOffset = request.mDestOffset + request.mCopied;
            // Only the piece that completes the request carries the final mark.
            write.mbFinal = request.mbFinal && n == left;
            write.mPriorityClass = request.mPriorityClass;
            write.mPriority = request.mPriority;
            const bool ok = request.mpDest->Write(write);
            // The clamp keeps a destination that reports too much from inflating the count.
            request.mCopied += std::min<uint64_t>(write.mTransferred, n);
            if (!ok || write.mTransferred != n) return false;
        } else {
            // A gap counts as copied although nothing is sent, which keeps the next page's
            // destination offset right.
            request.mCopied += n;
        }
        position += n;
        left -= n;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Creating functions

Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize, int32_t allocMode) {
    // The page switches would serve an unknown mode from the pool, while the constructor would
    // give it a page size that need not be the pool's.
    if (allocMode < eMemoryStreamAlloc_LockedHeap || allocMode > eMemoryStreamAlloc_PagePool) {
        ConsoleMessage(1, "Resources", "Unknown memory stream allocation mode %d", allocMode);
        return nullptr;
    }
    return Ptr<DataStream>(new DataStreamMemory(address, pageSize, allocMode));
}

Ptr<DataStream> CreateMemoryStream(const Symbol& name, uint64_t pageSize, int32_t allocMode) {
    return CreateMemoryStream(ResourceAddress(name, eResourceScheme_Memory), pageSize, allocMode);
}

Ptr<DataStream> CreateMemoryCopy(const Ptr<DataStream>& source) {
    if (!source) return nullptr;
    const uint64_t size = source->GetSize();
    if (size == 0) return CreateNullStream(source->GetResourceAddress());
    Ptr<DataStream> copy = CreateMemoryStream(source->GetResourceAddress(), MemoryStreamPagePool::kPageSize,
                                              eMemoryStreamAlloc_PagePool);
    if (!copy) return nullptr;
    // A partial copy would serve wrong bytes in place of the source.
    if (source->Copy(copy, 0, 0, size) != size) return nullptr;
    return copy;
}
