#pragma once

#include <atomic>
#include <cstdint>

// An 8 MB region under one lock for stream buffers, container pages and render-resource copies that are
// allocated and freed from several threads. When the region is full, blocks come from the engine heap.
// A block may belong to an owner list that frees all its blocks at once. One instance, made by
// LockedHeap::Create during start-up and dropped by LockedHeap::Destroy at shutdown.
//
// Block layout: the raw block is size + alignment + kHeaderSize - 1 bytes; the user pointer is
// (raw + alignment + kHeaderSize - 1) rounded down to the alignment, so kHeaderSize bytes or more lie
// between them, exactly kHeaderSize for alignments up to 8. The header ends at the user pointer.
class LockedHeap {
public:
    struct OwnerList;

    struct BlockHeader {
        BlockHeader* mpPrev; // previous and next block of the same owner (only with an owner)
        BlockHeader* mpNext;
        OwnerList* mpOwner;
        void* mpRaw;         // start of the raw block, in the region or from the engine heap
        uint32_t mRawSize;
        uint32_t mMagic;     // kMagic while the block is live
    };

    // The first field of a JobGroup or of a paged container stream. Newest block at the end.
    struct OwnerList {
        int32_t mCount = 0;
        BlockHeader* mpFirst = nullptr;
        BlockHeader* mpLast = nullptr;
    };

    static constexpr uint32_t kHeaderSize = sizeof(BlockHeader); // 40 bytes with 64-bit pointers
    static constexpr uint32_t kRegionSize = 0x800000;
    static constexpr uint32_t kMagic = 0x10C4ED0B;

    // Makes the instance once; later calls do nothing. False when the instance cannot be made (a region
    // the engine heap refuses only sends every block to the engine heap).
    static bool Create();
    // Frees the region and the instance; blocks still out must not be used or freed afterwards.
    static void Destroy();
    static bool Exists();

    // Alignment is a nonzero power of two. Null when neither the region nor the engine heap can serve,
    // when the heap does not exist or the arguments are bad.
    static void* Alloc(uint32_t size, uint32_t alignment);
    // The block also joins the owner's list (at the end).
    static void* Alloc(OwnerList* owner, uint32_t size, uint32_t alignment);
    static void* AllocOwned(OwnerList* owner, uint32_t size, uint32_t alignment) {
        return Alloc(owner, size, alignment);
    }
    // Null, or no heap, does nothing. A pointer that is not a live block is refused with a console
    // message; nothing changes.
    static void Free(void* block);
    // Frees every block of the list, newest first, and leaves it empty.
    static void FreeOwned(OwnerList* owner);

    // True when a block's raw memory lies in the region.
    static bool InRegion(const void* pointer);
    // The region's count of bytes used (0 without a heap).
    static uint64_t RegionBytesUsed();
    static BlockHeader* HeaderOf(void* block) {
        return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderSize);
    }
};

// A counted block of the locked heap. Only the thread that takes the count to 0 frees the block.
class SharedBuffer {
public:
    SharedBuffer() = default;
    // Frees the held block whatever the count.
    ~SharedBuffer();
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    // Frees any held block, takes a new one with count 1 and answers it; null (count 0) when the locked
    // heap has no room.
    void* Allocate(uint32_t size, uint32_t alignment);
    void* AddRef();
    // At 0 the block is freed and the data cleared. Does nothing when the count is already 0.
    void Release();

    void* Data() const { return mpData; }
    int32_t RefCount() const { return mRefCount.load(std::memory_order_acquire); }

private:
    void* mpData = nullptr;
    std::atomic<int32_t> mRefCount{0};
};
