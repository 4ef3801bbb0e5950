#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A two-level segregated-fit block manager over one caller-supplied region. The control structure lives
// at the start of the region; the rest is one pool of blocks, each with a 16-byte header just below its
// payload: {previous physical block, payload size | free bit}. Free blocks also keep free-list links in
// their payload. Sizes are grouped first by power of two, then into kSlCount linear steps, and a bitmap
// per level finds the smallest non-empty list of fitting blocks in constant time. Neighbouring free
// blocks are always merged, so a free block's physical neighbours are in use.
//
// No locking: the owner of the region serialises calls. Destroying the manager means dropping the
// region; there is nothing to undo.
class TlsfRegion {
public:
    static constexpr uint32_t kAlignment = 8;      // of every payload and of the region itself
    static constexpr size_t kBlockOverhead = 16;   // header bytes per block
    static constexpr size_t kMinPayload = 16;      // room for the free-list links
    static constexpr unsigned kSlLog2 = 5;
    static constexpr unsigned kSlCount = 1u << kSlLog2;
    static constexpr unsigned kFlCount = 25;       // block sizes below 4 GB
    // Bytes taken by the control structure at the start of the region (checked against the layout).
    static constexpr size_t kControlSize = 6528;
    // The largest request that can ever be served.
    static constexpr size_t kMaxAlloc = (size_t(1) << 31);

    // Builds the manager at the start of the region. Null when the region is misaligned or too small for one
    // block, with a message to the reporter.
    static TlsfRegion* Create(void* memory, size_t bytes);

    // Where Create tells why it refused a region: the engine's console installs itself here while it
    // exists; with none (null) the text goes to standard error.
    using Reporter = void (*)(const char* text);
    static void SetReporter(Reporter reporter);
    static Reporter GetReporter();

    // Null when no block fits. A request of 0 bytes gets the smallest block.
    void* Alloc(size_t size);
    // Alignment is a power of two; at most kAlignment is served like Alloc.
    void* AllocAligned(size_t size, size_t alignment);
    // Grows or shrinks in place when the next block allows it; otherwise moves the contents to a new
    // block (aligned to kAlignment only). Null block allocates. On failure null is answered and the old
    // block stays as it was; a block this manager did not hand out is refused the same way.
    void* Resize(void* block, size_t size);
    // False, and nothing changes, for null or for a pointer that is not a live block of this region.
    bool Free(void* block);
    // Free for a pointer known to be a live block of this region (its owner's own bookkeeping says so).
    void FreeLive(void* block);
    // The usable size of a live block; 0 for null or a pointer that is not a live block.
    size_t BlockSize(const void* block) const;
    // BlockSize without the checks, for a pointer known to be a live block of some region.
    static size_t LiveBlockSize(const void* block) {
        size_t sizeFlags;
        std::memcpy(&sizeFlags, static_cast<const unsigned char*>(block) - sizeof(size_t), sizeof sizeFlags);
        return sizeFlags & ~size_t(kAlignment - 1);
    }
    // True for the payload pointer of a block in use.
    bool IsLiveBlock(const void* block) const;

    using WalkFn = void (*)(void* block, size_t size, bool used, void* user);
    // Visits every block of the pool in address order.
    void Walk(WalkFn fn, void* user) const;

    // Payload bytes of the pool when every block is free (one block spans it all).
    size_t PoolPayload() const { return mPoolPayload; }
    // Full check of the block chain, free lists and bitmaps; false at the first inconsistency.
    bool CheckConsistency() const;

    TlsfRegion(const TlsfRegion&) = delete;
    TlsfRegion& operator=(const TlsfRegion&) = delete;

private:
    struct Block;

    TlsfRegion() = default;

    static void Mapping(size_t size, unsigned& fl, unsigned& sl);
    // A free block of at least size bytes, or null. When it heads its list (the usual case), headFl and
    // headSl name that list, so that taking it needs no second size mapping; otherwise headFl is kFlCount.
    Block* FindFree(size_t size, unsigned& headFl, unsigned& headSl);
    void InsertFree(Block* block);
    void RemoveFree(Block* block);
    // Unlinks the head of list [fl][sl].
    void RemoveHead(Block* block, unsigned fl, unsigned sl);
    // Unlinks a block that FindFree answered.
    void TakeFound(Block* block, unsigned headFl, unsigned headSl);
    void TrimTail(Block* block, size_t size);
    Block* MergeWithNeighbours(Block* block);

    uint32_t mFlBitmap = 0;
    uint32_t mSlBitmap[kFlCount] = {};
    Block* mHeads[kFlCount][kSlCount] = {};
    Block* mpFirst = nullptr;
    Block* mpSentinel = nullptr; // zero-sized used block that ends the pool
    size_t mPoolPayload = 0;
};
