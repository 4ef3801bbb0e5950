#pragma once

#include "Host/tlsf/TlsfRegion.h"

#include <cstdint>

// One fixed region managed by the TLSF allocator, with a count of the bytes used in it. It takes no
// lock: the locked heap calls it under its own lock, and the Lua heap is used by the main thread only.
class RegionHeap {
public:
    // Added to each block's usable size when it is counted.
    static constexpr uint32_t kBlockAccounting = 16;
    // Bytes used right after set-up.
    static constexpr uint64_t kInitialBytesUsed = 4;

    RegionHeap() = default;
    RegionHeap(const RegionHeap&) = delete;
    RegionHeap& operator=(const RegionHeap&) = delete;

    // Builds the allocator over [start, end). False (and the heap stays cleared) when the region is
    // misaligned, too small or larger than 4 GB.
    bool SetUp(int32_t id, void* start, void* end);
    // Forgets the region; its memory belongs to the caller.
    void Clear();

    // Null when the region cannot serve; the count is then unchanged. In line, as are Contains and
    // FreeLive: the script allocator calls them for nearly every block.
    void* Alloc(uint32_t size) {
        if (!mpTlsf) return nullptr;
        void* block = mpTlsf->Alloc(size);
        if (block) mBytesUsed += TlsfRegion::LiveBlockSize(block) + kBlockAccounting;
        return block;
    }
    void* AllocAligned(uint32_t size, uint32_t alignment);
    // Null block allocates. Null on failure, with the old block and the count unchanged.
    void* Realloc(void* block, uint32_t size);
    // Null is ignored; a pointer that is not a live block of the region is refused with a console
    // message and changes nothing. Answers whether a block was freed.
    bool Free(void* block);
    // Free without the look-up, for a block known to be live in this region.
    void FreeLive(void* block) {
        mBytesUsed -= TlsfRegion::LiveBlockSize(block) + kBlockAccounting;
        mpTlsf->FreeLive(block);
    }

    bool Contains(const void* pointer) const {
        const unsigned char* p = static_cast<const unsigned char*>(pointer);
        return mpStart && p >= mpStart && p < mpEnd;
    }
    uint64_t BytesUsed() const { return mBytesUsed; }
    // Bytes used over the region size.
    double Pressure() const;
    // The allocator's usable size of a block; 0 for null or a foreign pointer.
    uint32_t BlockSize(const void* block) const;
    // The block as it is counted: usable size plus kBlockAccounting.
    uint32_t CountedBlockSize(const void* block) const;

    int32_t Id() const { return mId; }
    uint32_t Size() const { return mSize; }
    bool IsSetUp() const { return mpTlsf != nullptr; }
    TlsfRegion* Tlsf() const { return mpTlsf; }

private:
    int32_t mId = 0;
    TlsfRegion* mpTlsf = nullptr;
    uint32_t mSize = 0;
    uint64_t mBytesUsed = 0;
    unsigned char* mpStart = nullptr;
    unsigned char* mpEnd = nullptr;
};

// The region that the script layer's allocation function uses for small blocks.
class LuaHeap {
public:
    static constexpr uint32_t kRegionSize = 0x500000;
    // Blocks at least this large are left to the engine heap by the script layer.
    static constexpr uint32_t kMaxBlock = 4096;

    LuaHeap() = default;
    ~LuaHeap() { Destroy(); }
    LuaHeap(const LuaHeap&) = delete;
    LuaHeap& operator=(const LuaHeap&) = delete;

    // Takes the region from the engine heap once; false when it cannot.
    bool Create();
    void Destroy();

    bool Contains(const void* pointer) const { return mHeap.Contains(pointer); }
    void* Alloc(uint32_t size) { return mHeap.Alloc(size); }
    void* Realloc(void* block, uint32_t size) { return mHeap.Realloc(block, size); }
    bool Free(void* block) { return mHeap.Free(block); }
    void FreeLive(void* block) { mHeap.FreeLive(block); }
    uint64_t BytesUsed() const { return mHeap.BytesUsed(); }
    uint32_t BlockSize(const void* block) const { return mHeap.BlockSize(block); }
    // Bytes used over the region size; 0 before Create.
    double Pressure() const { return mHeap.Pressure(); }
    bool IsCreated() const { return mpRegion != nullptr; }

private:
    void* mpRegion = nullptr;
    RegionHeap mHeap;
};
