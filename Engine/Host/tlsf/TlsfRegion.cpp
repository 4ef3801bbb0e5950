/*
 * Serves allocations from one caller-supplied memory region, with its control data at the start
 * and its blocks behind. The blocks form a physical chain, each header holding its size and the
 * block before it. Free blocks also hang in lists by size class, and two levels of bitmaps tell
 * which lists hold something. An allocation finds a free block, unlinks it and gives back the
 * unused tail; a free merges the block with free neighbours and lists the result, so two free
 * blocks never touch. No lock is taken here, so calls on one region must not overlap.
 */
#include "Host/tlsf/TlsfRegion.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

// The header in front of each payload. Sizes are multiples of 8, which leaves the low bits for
// flags: a 96-byte block is stored as 96 in use and as 97 when free. The two list links lie in the
// payload, so a payload must never be smaller than they are, and the user's data overwrites them.
struct TlsfRegion::Block {
    Block* mpPrevPhys;  // null for the first block of the pool
    size_t mSizeFlags;  // payload bytes (a multiple of kAlignment) | kFreeBit
    // Meaningful only while the block is free; they overlay the payload.
    Block* mpNextFree;
    Block* mpPrevFree;

    static constexpr size_t kFreeBit = 1;
    static constexpr size_t kFlagMask = kAlignment - 1;

    size_t Size() const { return mSizeFlags & ~kFlagMask; }
    void SetSize(size_t size) { mSizeFlags = size | (mSizeFlags & kFlagMask); }
    bool IsFree() const { return (mSizeFlags & kFreeBit) != 0; }
    void SetFree(bool free) { mSizeFlags = free ? (mSizeFlags | kFreeBit) : (mSizeFlags & ~kFreeBit); }
    unsigned char* Payload() { return reinterpret_cast<unsigned char*>(this) + kBlockOverhead; }
    Block* Next() { return reinterpret_cast<Block*>(Payload() + Size()); }
    static Block* FromPayload(const void* p) {
        return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) - kBlockOverhead);
    }
};

namespace {

constexpr unsigned kAlignLog2 = 3;
static_assert((1u << kAlignLog2) == TlsfRegion::kAlignment);
// Below this every size has its own list (steps of kAlignment); above it, kSlCount steps per power of two.
constexpr size_t kSmallLimit = size_t(1) << (TlsfRegion::kSlLog2 + kAlignLog2);
constexpr size_t kMinBlock = TlsfRegion::kBlockOverhead + TlsfRegion::kMinPayload;

// Works only for a power of two: AlignUp(13, 8) is (13 + 7) & ~7 = 16.
constexpr size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }
// The index of the highest set bit, 8 for 300; v must not be 0.
unsigned HighBit(size_t v) { return static_cast<unsigned>(std::bit_width(v) - 1); }

// The payload size that serves a request, or 0 when the request is too large.
size_t AdjustRequest(size_t size) {
    // Tested before rounding, so that AlignUp cannot overflow. A request of 0 is valid and gets
    // the minimum payload.
    if (size > TlsfRegion::kMaxAlloc) return 0;
    size_t adjusted = AlignUp(size, TlsfRegion::kAlignment);
    return adjusted < TlsfRegion::kMinPayload ? TlsfRegion::kMinPayload : adjusted;
}

// The release store and acquire loads make what was written before SetReporter visible to the
// thread that calls the reporter.
std::atomic<TlsfRegion::Reporter> gTlsfReporter{nullptr};

void ReportRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportRefusal(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (TlsfRegion::Reporter reporter = gTlsfReporter.load(std::memory_order_acquire))
        reporter(text);
    else
        std::fputs(text, stderr);
}

} // namespace

// The steps of an allocation and a free, in line in them: each is a few instructions, and the calls
// between them cost as much again.
#define HOT_INLINE [[gnu::always_inline]] inline

void TlsfRegion::SetReporter(Reporter reporter) { gTlsfReporter.store(reporter, std::memory_order_release); }

TlsfRegion::Reporter TlsfRegion::GetReporter() { return gTlsfReporter.load(std::memory_order_acquire); }

// Create places the first block kControlSize bytes after the object, so the object must fill
// exactly that, and a multiple of kAlignment keeps the payloads aligned.
static_assert(sizeof(TlsfRegion) == TlsfRegion::kControlSize, "keep kControlSize in step with the layout");
static_assert(TlsfRegion::kControlSize % TlsfRegion::kAlignment == 0);

TlsfRegion* TlsfRegion::Create(void* memory, size_t bytes) {
    static_assert(offsetof(Block, mSizeFlags) + sizeof(size_t) == kBlockOverhead, "LiveBlockSize reads this word");
    if (!memory || reinterpret_cast<uintptr_t>(memory) % kAlignment != 0) {
        ReportRefusal("tlsf_create: Memory must be aligned to %u bytes.\n", kAlignment);
        return nullptr;
    }
    if (bytes < kControlSize + kMinBlock + kBlockOverhead) {
        ReportRefusal("tlsf_create: a region of %zu bytes is too small", bytes);
        return nullptr;
    }
    TlsfRegion* region = new (memory) TlsfRegion;
    size_t poolBytes = (bytes - kControlSize) & ~size_t(kAlignment - 1);
    // One block must stay below 4 GB; the rest of a larger region is left unused.
    constexpr size_t kMaxPool = (size_t(1) << 32) - kAlignment;
    if (poolBytes > kMaxPool) poolBytes = kMaxPool;

    Block* first = reinterpret_cast<Block*>(static_cast<unsigned char*>(memory) + kControlSize);
    first->mpPrevPhys = nullptr;
    first->mSizeFlags = poolBytes - 2 * kBlockOverhead; // the sentinel's header closes the pool
    Block* sentinel = first->Next();
    sentinel->mpPrevPhys = first;
    // Size 0 without the free bit: the last block sees a neighbour in use, so merging stops at the
    // pool's end.
    sentinel->mSizeFlags = 0;
    region->mpFirst = first;
    region->mpSentinel = sentinel;
    region->mPoolPayload = first->Size();
    region->InsertFree(first);
    return region;
}

// Turns a size into its list: fl is the power-of-two range, sl the step within it. If kSlLog2 is
// 5, for example, 40 gives fl 0, sl 5; 600 has high bit 9, so fl is 9 - 8 + 1 = 2 and sl is (600
// >> 4) ^ 32 = 5, the list for 592 to 607.
HOT_INLINE void TlsfRegion::Mapping(size_t size, unsigned& fl, unsigned& sl) {
    if (size < kSmallLimit) {
        fl = 0;
        sl = static_cast<unsigned>(size >> kAlignLog2);
    } else {
        const unsigned high = HighBit(size);
        fl = high - (kSlLog2 + kAlignLog2) + 1;
        sl = static_cast<unsigned>(size >> (high - kSlLog2)) ^ kSlCount;
    }
}

// Finds a block without unlinking it. headFl and headSl name its list when it is that list's head;
// headFl stays kFlCount when it came from the scan below and may sit anywhere in its list.
HOT_INLINE TlsfRegion::Block* TlsfRegion::FindFree(size_t size, unsigned& headFl, unsigned& headSl) {
    headFl = kFlCount;
    // Round up to the next list boundary so that any block of the list found is large enough.
    const size_t rounded = size >= kSmallLimit ? size + (size_t(1) << (HighBit(size) - kSlLog2)) - 1 : size;
    unsigned fl, sl;
    Mapping(rounded, fl, sl);
    if (fl < kFlCount) {
        uint32_t slMap = mSlBitmap[fl] & (~0u << sl);
        if (!slMap) {
            // A shift by 32 would be undefined, so the last possible range is handled apart.
            const uint32_t flMap = fl + 1 < 32 ? mFlBitmap & (~0u << (fl + 1)) : 0;
            if (flMap) {
                fl = static_cast<unsigned>(std::countr_zero(flMap));
                slMap = mSlBitmap[fl];
            }
        }
        if (slMap) {
            headFl = fl;
            headSl = static_cast<unsigned>(std::countr_zero(slMap));
            return mHeads[headFl][headSl];
        }
    }
    // Nothing in the larger lists: a block of the request's own list may still be large enough (the
    // last big block of a nearly full region). Look at a few of them.
    if (rounded == size) return nullptr;
    Mapping(size, fl, sl);
    if (fl >= kFlCount) return nullptr;
    // The limit keeps the search time bounded however long the list is, at the price that a
    // fitting block further down is not found.
    int budget = 16;
    for (Block* block = mHeads[fl][sl]; block && budget--; block = block->mpNextFree)
        if (block->Size() >= size) return block;
    return nullptr;
}

// Puts the block at the head of the list for its present size, so its size must be final before
// the call, and sets both bitmap bits.
HOT_INLINE void TlsfRegion::InsertFree(Block* block) {
    unsigned fl, sl;
    Mapping(block->Size(), fl, sl);
    block->SetFree(true);
    block->mpPrevFree = nullptr;
    block->mpNextFree = mHeads[fl][sl];
    if (block->mpNextFree) block->mpNextFree->mpPrevFree = block;
    mHeads[fl][sl] = block;
    mFlBitmap |= 1u << fl;
    mSlBitmap[fl] |= 1u << sl;
}

// Unlinks a block from any place in its list. A null mpPrevFree marks the head, whose list is
// worked out from its size, so call this before changing the size.
void TlsfRegion::RemoveFree(Block* block) {
    if (!block->mpPrevFree) {
        unsigned fl, sl;
        Mapping(block->Size(), fl, sl);
        RemoveHead(block, fl, sl);
        return;
    }
    block->mpPrevFree->mpNextFree = block->mpNextFree;
    if (block->mpNextFree) block->mpNextFree->mpPrevFree = block->mpPrevFree;
    block->SetFree(false);
}

HOT_INLINE void TlsfRegion::RemoveHead(Block* block, unsigned fl, unsigned sl) {
    Block* next = block->mpNextFree;
    mHeads[fl][sl] = next;
    if (next) {
        next->mpPrevFree = nullptr;
    } else {
        // The bitmap bits must follow the list going empty, or FindFree would return a null head
        // as its find.
        mSlBitmap[fl] &= ~(1u << sl);
        if (!mSlBitmap[fl]) mFlBitmap &= ~(1u << fl);
    }
    block->SetFree(false);
}

HOT_INLINE void TlsfRegion::TakeFound(Block* block, unsigned headFl, unsigned headSl) {
    if (headFl < kFlCount) RemoveHead(block, headFl, headSl);
    else RemoveFree(block);
}

// Cuts a block (not in a free list) down to size bytes when the rest can form a block of its own, and
// returns the rest to the free lists, merged with the next block when that one is free.
HOT_INLINE void TlsfRegion::TrimTail(Block* block, size_t size) {
    // With a 16-byte header, cutting 200 down to 96 leaves a rest of 200 - 96 - 16 = 88. A rest
    // too small for a header and minimum payload stays with the block, so a block can be larger
    // than asked for.
    const size_t current = block->Size();
    if (current < size + kMinBlock) return;
    Block* rest = reinterpret_cast<Block*>(block->Payload() + size);
    rest->mpPrevPhys = block;
    rest->mSizeFlags = current - size - kBlockOverhead;
    block->SetSize(size);
    Block* next = rest->Next();
    next->mpPrevPhys = rest;
    if (next->IsFree()) {
        RemoveFree(next);
        rest->SetSize(rest->Size() + kBlockOverhead + next->Size());
        rest->Next()->mpPrevPhys = rest;
    }
    InsertFree(rest);
}

// Joins a block that is in no list with its free neighbours and returns the result, which may
// start at the previous block; the caller has to list it. Looking one block each way is enough,
// since free blocks are never adjacent. Each neighbour leaves its list before any size changes,
// and the block after the result is pointed back at it.
HOT_INLINE TlsfRegion::Block* TlsfRegion::MergeWithNeighbours(Block* block) {
    Block* prev = block->mpPrevPhys;
    if (prev && prev->IsFree()) {
        RemoveFree(prev);
        prev->SetSize(prev->Size() + kBlockOverhead + block->Size());
        prev->Next()->mpPrevPhys = prev;
        block = prev;
    }
    Block* next = block->Next();
    if (next->IsFree()) {
        RemoveFree(next);
        block->SetSize(block->Size() + kBlockOverhead + next->Size());
        block->Next()->mpPrevPhys = block;
    }
    return block;
}

// Null means the request is too large or no fitting block was found.
void* TlsfRegion::Alloc(size_t size) {
    const size_t adjusted = AdjustRequest(size);
    if (!adjusted) return nullptr;
    unsigned fl, sl;
    Block* block = FindFree(adjusted, fl, sl);
    if (!block) return nullptr;
    TakeFound(block, fl, sl);
    TrimTail(block, adjusted);
    return block->Payload();
}

void* TlsfRegion::AllocAligned(size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment <= kAlignment) return Alloc(size);
    const size_t adjusted = AdjustRequest(size);
    if (!adjusted || alignment > kMaxAlloc) return nullptr;
    // Worst case: the payload misses the alignment by less than one minimum block, so the gap in front
    // has to reach the alignment step after next.
    unsigned fl, sl;
    // The gap is at most kMinBlock + alignment - kAlignment, as payloads already lie on
    // kAlignment; the rest still holds adjusted bytes.
    Block* block = FindFree(adjusted + alignment + kMinBlock - kAlignment, fl, sl);
    if (!block) return nullptr;
    TakeFound(block, fl, sl);

    const uintptr_t payload = reinterpret_cast<uintptr_t>(block->Payload());
    uintptr_t aligned = AlignUp(payload, alignment);
    // A gap must hold a header and a minimum payload to become a block, so one that is too short
    // moves on to a later aligned address.
    if (aligned != payload && aligned - payload < kMinBlock) aligned = AlignUp(payload + kMinBlock, alignment);
    if (const size_t gap = aligned - payload) {
        // The gap becomes a free block of its own; the block before it is in use, so no merge.
        Block* rest = Block::FromPayload(reinterpret_cast<void*>(aligned));
        rest->mpPrevPhys = block;
        rest->mSizeFlags = block->Size() - gap;
        rest->Next()->mpPrevPhys = rest;
        block->SetSize(gap - kBlockOverhead);
        InsertFree(block);
        block = rest;
    }
    TrimTail(block, adjusted);
    return block->Payload();
}

// Keeps the block in place when it shrinks or when a free next block gives enough room, else moves
// it. On null the old block is untouched and still the caller's. A move goes through Alloc, so it
// promises only kAlignment, even for a block from AllocAligned.
void* TlsfRegion::Resize(void* pointer, size_t size) {
    if (!pointer) return Alloc(size);
    if (!IsLiveBlock(pointer)) return nullptr;
    const size_t adjusted = AdjustRequest(size);
    if (!adjusted) return nullptr;
    Block* block = Block::FromPayload(pointer);
    const size_t current = block->Size();
    if (adjusted <= current) {
        TrimTail(block, adjusted);
        return pointer;
    }
    Block* next = block->Next();
    if (next->IsFree() && current + kBlockOverhead + next->Size() >= adjusted) {
        RemoveFree(next);
        block->SetSize(current + kBlockOverhead + next->Size());
        block->Next()->mpPrevPhys = block;
        TrimTail(block, adjusted);
        return pointer;
    }
    void* moved = Alloc(size);
    if (!moved) return nullptr;
    // The old payload is copied whole; it fits, because this point is reached only when adjusted
    // is larger than current.
    std::memcpy(moved, pointer, current);
    Free(pointer);
    return moved;
}

// Checks a pointer against the chain before its header is used. The order matters: the range test
// comes before the header is read, and the size test before the next header is. Null fails the
// range test.
bool TlsfRegion::IsLiveBlock(const void* pointer) const {
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t first = reinterpret_cast<uintptr_t>(mpFirst);
    const uintptr_t end = reinterpret_cast<uintptr_t>(mpSentinel);
    if (p % kAlignment != 0 || p < first + kBlockOverhead || p >= end) return false;
    Block* block = Block::FromPayload(pointer);
    if (block->IsFree()) return false;
    const size_t size = block->Size();
    if (size < kMinPayload || size > end - p) return false;
    // Both neighbours must agree that the block exists. After a merge into the previous block, the
    // following header points to the merged block, so a leftover header fails here.
    if (block->Next()->mpPrevPhys != block) return false;
    Block* prev = block->mpPrevPhys;
    if (block == mpFirst) return prev == nullptr;
    const uintptr_t prevAddress = reinterpret_cast<uintptr_t>(prev);
    if (prevAddress < first || prevAddress >= reinterpret_cast<uintptr_t>(block) || prevAddress % kAlignment)
        return false;
    return prev->Next() == block;
}

// False, with nothing changed, for a pointer that is no live payload, null and an already freed
// block included.
bool TlsfRegion::Free(void* pointer) {
    if (!IsLiveBlock(pointer)) return false;
    InsertFree(MergeWithNeighbours(Block::FromPayload(pointer)));
    return true;
}

// Skips the check that Free makes, so the pointer must be known to be a live payload of this
// region.
void TlsfRegion::FreeLive(void* pointer) { InsertFree(MergeWithNeighbours(Block::FromPayload(pointer))); }

size_t TlsfRegion::BlockSize(const void* pointer) const {
    return IsLiveBlock(pointer) ? Block::FromPayload(pointer)->Size() : 0;
}

// Visits the blocks in address order. The next block is read from the header after fn returns, so
// fn must not allocate from or free to this region.
void TlsfRegion::Walk(WalkFn fn, void* user) const {
    for (Block* block = mpFirst; block != mpSentinel; block = block->Next())
        fn(block->Payload(), block->Size(), !block->IsFree(), user);
}

// Walks the physical chain first, then every list, and compares the number of free blocks in both.
// Each list must agree with its bitmap bits, and each entry must be free, belong to that list by
// size and link back properly.
bool TlsfRegion::CheckConsistency() const {
    size_t freeInChain = 0, total = 0;
    Block* prev = nullptr;
    for (Block* block = mpFirst; block != mpSentinel; block = block->Next()) {
        if (block->mpPrevPhys != prev || block->Size() < kMinPayload || block->Size() % kAlignment) return false;
        if (block->IsFree()) {
            if (prev && prev->IsFree()) return false; // two free neighbours were not merged
            ++freeInChain;
        }
        total += kBlockOverhead + block->Size();
        // Stops the walk when a damaged size would carry it past the pool.
        if (total > mPoolPayload + kBlockOverhead) return false;
        prev = block;
    }
    if (mpSentinel->mpPrevPhys != prev || mpSentinel->mSizeFlags != 0) return false;
    if (total != mPoolPayload + kBlockOverhead) return false;

    size_t freeInLists = 0;
    for (unsigned fl = 0; fl < kFlCount; ++fl) {
        if (((mFlBitmap >> fl) & 1) != (mSlBitmap[fl] != 0)) return false;
        for (unsigned sl = 0; sl < kSlCount; ++sl) {
            if (((mSlBitmap[fl] >> sl) & 1) != (mHeads[fl][sl] != nullptr)) return false;
            Block* back = nullptr;
            for (Block* block = mHeads[fl][sl]; block; block = block->mpNextFree) {
                unsigned f, s;
                Mapping(block->Size(), f, s);
                if (!block->IsFree() || f != fl || s != sl || block->mpPrevFree != back) return false;
                // Also ends a list that loops back on itself, which would otherwise never finish.
                if (++freeInLists > freeInChain) return false;
                back = block;
            }
        }
    }
    // Fewer in the lists than in the chain means a free block that no allocation could find.
    return freeInLists == freeInChain;
}
