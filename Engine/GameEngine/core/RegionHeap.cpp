/*
 * Serves blocks from fixed regions through TLSF and keeps a running byte count beside it. A block
 * counts as its usable size plus a fixed surcharge, so allocating, resizing and freeing must
 * measure it the same way or the count drifts. SetUp must succeed before a region serves anything;
 * LuaHeap takes its region from the engine heap and gives it back in Destroy.
 */
#include "GameEngine/core/RegionHeap.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "Host/tlsf/TlsfRegion.h"

namespace {
// The category that large long-lived regions are taken with.
constexpr int32_t kLongLivedRegionCategory = 1;
} // namespace

bool RegionHeap::SetUp(int32_t id, void* start, void* end) {
    Clear();
    unsigned char* from = static_cast<unsigned char*>(start);
    unsigned char* to = static_cast<unsigned char*>(end);
    // The size is stored in 32 bits, so a longer region is refused rather than truncated.
    if (!from || to <= from || uint64_t(to - from) > UINT32_MAX) return false;
    TlsfRegion* tlsf = TlsfRegion::Create(start, size_t(to - from));
    if (!tlsf) return false;
    mId = id;
    mpTlsf = tlsf;
    mSize = static_cast<uint32_t>(to - from);
    mBytesUsed = kInitialBytesUsed;
    mpStart = from;
    mpEnd = to;
    return true;
}

void RegionHeap::Clear() {
    mpTlsf = nullptr;
    mSize = 0;
    mBytesUsed = 0;
    mpStart = mpEnd = nullptr;
}

double RegionHeap::Pressure() const { return mSize ? double(mBytesUsed) / double(mSize) : 0.0; }

uint32_t RegionHeap::BlockSize(const void* block) const {
    return mpTlsf && Contains(block) ? static_cast<uint32_t>(mpTlsf->BlockSize(block)) : 0;
}

uint32_t RegionHeap::CountedBlockSize(const void* block) const {
    const uint32_t size = BlockSize(block);
    // A usable size of 64 counts as 80; 0 stays 0, so a foreign pointer does not count as 16.
    return size ? size + kBlockAccounting : 0;
}

void* RegionHeap::AllocAligned(uint32_t size, uint32_t alignment) {
    if (!mpTlsf) return nullptr;
    void* block = mpTlsf->AllocAligned(size, alignment);
    if (block) mBytesUsed += TlsfRegion::LiveBlockSize(block) + kBlockAccounting;
    return block;
}

void* RegionHeap::Realloc(void* block, uint32_t size) {
    if (!block) return Alloc(size);
    if (!mpTlsf || !mpTlsf->IsLiveBlock(block)) {
        ConsoleMessage(1, nullptr, "RegionHeap::Realloc: %p is not a block of region %d", block, mId);
        return nullptr;
    }
    // Read before the resize, which may move the block. The surcharge cancels out: going from 64
    // to 128 usable bytes adds 64.
    const size_t oldSize = TlsfRegion::LiveBlockSize(block);
    void* resized = mpTlsf->Resize(block, size);
    if (resized) mBytesUsed = mBytesUsed - oldSize + TlsfRegion::LiveBlockSize(resized);
    return resized;
}

bool RegionHeap::Free(void* block) {
    if (!block) return false;
    // Measured while the block is still live; 0 marks a pointer that is refused below.
    const size_t size = mpTlsf ? mpTlsf->BlockSize(block) : 0;
    if (!size || !mpTlsf->Free(block)) {
        ConsoleMessage(1, nullptr, "RegionHeap::Free: %p is not a block of region %d", block, mId);
        return false;
    }
    mBytesUsed -= size + kBlockAccounting;
    return true;
}

bool LuaHeap::Create() {
    if (mpRegion) return true;
    void* region = EngineHeap::AllocCategory(kLongLivedRegionCategory, kRegionSize, 32);
    if (!region) return false;
    if (!mHeap.SetUp(-1, region, static_cast<unsigned char*>(region) + kRegionSize)) {
        EngineHeap::Free(region);
        return false;
    }
    mpRegion = region;
    return true;
}

void LuaHeap::Destroy() {
    if (!mpRegion) return;
    // Cleared first, so the heap never points into returned memory.
    mHeap.Clear();
    EngineHeap::Free(mpRegion);
    mpRegion = nullptr;
}
