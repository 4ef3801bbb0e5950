#include "GameEngine/render/DynamicDrawPool.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "Host/gfx/GfxDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

namespace {

// Records come from the engine's pool of their size.
using RecordPool = SizeClassPool<uint32_t(sizeof(DynamicDrawData)), uint32_t(alignof(DynamicDrawData))>;

void* AllocRecord() {
    MemoryPool* pool = RecordPool::Get();
    return pool ? pool->Alloc(uint32_t(sizeof(DynamicDrawData)), "DynamicDrawData")
                : EngineHeap::Alloc(uint32_t(sizeof(DynamicDrawData)), uint32_t(alignof(DynamicDrawData)));
}

void FreeRecord(void* record) {
    if (MemoryPool* pool = RecordPool::Get())
        pool->Free(record);
    else
        EngineHeap::Free(record);
}


// The vertex size of a format, without summing its components on every acquisition.
int32_t VertexSizeOf(int32_t format) {
    struct Sizes {
        int32_t mSize[DynamicDrawPool::kSharedFormats];
        Sizes() {
            for (int32_t f = 0; f < DynamicDrawPool::kSharedFormats; ++f) mSize[f] = DynamicVertexSize(f);
        }
    };
    static const Sizes sizes;
    return format >= 0 && format < DynamicDrawPool::kSharedFormats ? sizes.mSize[format] : DynamicVertexSize(format);
}

// A vertex array on a cache line of its own start: an acquisition writes its frame stamp and base together.
RxVertexArray* NewLineAlignedArray() {
    void* place = EngineHeap::Alloc(uint32_t(sizeof(RxVertexArray)), 64);
    if (!place) return nullptr;
    auto* array = ::new (place) RxVertexArray();
    EngineObjectConstructed(array);
    return array;
}

// Shared buffers hold at least this many elements, and grow to the demand with a third of headroom.
constexpr int64_t kSharedMinimum = 1024;
// What a record's array binds before its first acquisition.
constexpr uint32_t kUnbound = UINT32_MAX;

// Shared buffers replaced by larger ones, released two generations later, when no frame being built or
// queued before them still writes to them.
struct RetiredBuffer {
    RxRenderResource* mpBuffer;
    int32_t mGeneration;
};
std::vector<RetiredBuffer> gRetired;

// Staging blocks of finished uploads, kept for the next generations of the same shared buffer: a few frames
// may be in flight at once. A block starts with a 16-byte header holding its byte count.
constexpr int32_t kSpareSlots = DynamicDrawPool::kSharedFormats + 1;
constexpr int32_t kSparesPerSlot = 3;
constexpr uint32_t kStagingHeader = 16;
std::atomic<uint8_t*> gSpares[kSpareSlots][kSparesPerSlot];

uint8_t* TakeStaging(int32_t slot, uint32_t bytes) {
    for (std::atomic<uint8_t*>& spare : gSpares[slot]) {
        uint8_t* block = spare.exchange(nullptr, std::memory_order_acq_rel);
        if (!block) continue;
        uint32_t size = 0;
        std::memcpy(&size, block, 4);
        if (size == bytes) return block;
        EngineHeap::Free(block);
    }
    if (bytes > UINT32_MAX - kStagingHeader) return nullptr;
    auto* block = static_cast<uint8_t*>(EngineHeap::Alloc(bytes + kStagingHeader, 16));
    if (block) std::memcpy(block, &bytes, 4);
    return block;
}

void ReturnStaging(int32_t slot, uint8_t* block) {
    if (!block) return;
    for (std::atomic<uint8_t*>& spare : gSpares[slot]) {
        uint8_t* empty = nullptr;
        if (spare.compare_exchange_strong(empty, block, std::memory_order_acq_rel)) return;
    }
    EngineHeap::Free(block);
}

void FreeSpares(int32_t slot) {
    for (std::atomic<uint8_t*>& spare : gSpares[slot]) EngineHeap::Free(spare.exchange(nullptr, std::memory_order_acq_rel));
}

} // namespace

// One generation's ranges of a shared buffer, for the thread that draws: written into the device's mapping
// of the buffer, flushed; or staged, and copied there. A staging block covers the whole region so that
// ranges keep their offsets.
class DynamicDrawUpload final : public RenderResourceCommand {
public:
    // `mapped`: the device's mapping (null: `block` stages the bytes).
    DynamicDrawUpload(DynamicDrawShared& shared, int32_t slot, uint8_t* block, uint8_t* mapped, int32_t first)
        : mShared(shared), mpMapping(mapped ? shared.mpMapping : nullptr), mpBlock(block),
          mpWrite(mapped ? mapped + size_t(shared.mRegionFirst) * size_t(shared.mElementSize) : block + kStagingHeader),
          mCapacity(shared.mCapacity), mRegionFirst(shared.mRegionFirst), mElementSize(shared.mElementSize),
          mFirst(first), mEnd(first), mSlot(slot), mbIndices(slot == DynamicDrawPool::kSharedFormats) {
        if (!mapped) mpPublish = shared.mpMapping;
    }
    ~DynamicDrawUpload() override {
        DynamicDrawUpload* self = this;
        mShared.mpUpload.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
        ReturnStaging(mSlot, mpBlock);
    }

    bool Execute(uint32_t, RxRenderResource* target) override {
        std::shared_ptr<GfxBuffer> device;
        const int32_t count = mCapacity * DynamicDrawShared::kRegions;
        if (mbIndices) {
            auto* buffer = static_cast<RxIndexBuffer*>(target);
            if (!buffer->GetDeviceBuffer() &&
                !buffer->Create(count, RxIndexBuffer::eFormat_Index16, RxVertexBuffer::eUsage_Dynamic, nullptr))
                return false;
            device = buffer->GetDeviceBuffer();
        } else {
            auto* buffer = static_cast<RxVertexBuffer*>(target);
            if (!buffer->GetDeviceBuffer() && !buffer->Create(count, mElementSize, RxVertexBuffer::eUsage_Dynamic, nullptr))
                return false;
            device = buffer->GetDeviceBuffer();
        }
        if (!device) return true;
        // The next generations write straight into the device's storage.
        if (mpPublish && !mpPublish->mpData.load(std::memory_order_relaxed))
            if (uint8_t* data = device->GetPersistentData()) {
                mpPublish->mpDevice = device;
                mpPublish->mpData.store(data, std::memory_order_release);
            }
        if (mEnd <= mFirst) return true;
        const uint32_t offset = uint32_t(mFirst) * uint32_t(mElementSize);
        const uint32_t bytes = uint32_t(mEnd - mFirst) * uint32_t(mElementSize);
        const uint32_t region = uint32_t(mRegionFirst) * uint32_t(mElementSize);
        if (mpMapping && mpMapping->mpDevice == device) return device->FlushPersistent(region + offset, bytes) == eGfxResult_Ok;
        // Staged (or written into a mapping the device has since replaced): one write into the storage the
        // buffer keeps; renewing it every frame costs the driver fresh memory, which it clears, for bytes
        // written over at once.
        return device->Write(region + offset, bytes, mpWrite + offset, 0u) == eGfxResult_Ok;
    }

    DynamicDrawShared& mShared;
    // Written in place: the mapping written into. Staged: the mapping to publish once the device made it.
    std::shared_ptr<DynamicDrawMapping> mpMapping;
    std::shared_ptr<DynamicDrawMapping> mpPublish;
    uint8_t* mpBlock;
    uint8_t* mpWrite;
    int32_t mCapacity;
    int32_t mRegionFirst;
    int32_t mElementSize;
    int32_t mFirst;
    int32_t mEnd;
    int32_t mSlot;
    bool mbIndices;
};

int32_t DynamicDrawClass::FreeCount() const {
    int32_t count = int32_t(mReady.size());
    for (int32_t i = 0; i < mBlockCount; ++i) count += int32_t(mBlocks[(mFirstBlock + i) % kBlocks].mRecords.size());
    return count;
}

DynamicDrawData* DynamicDrawClass::FreeAt(int32_t i) const {
    if (i < int32_t(mReady.size())) return mReady[size_t(i)];
    i -= int32_t(mReady.size());
    for (int32_t b = 0; b < mBlockCount; ++b) {
        const std::vector<DynamicDrawData*>& records = mBlocks[(mFirstBlock + b) % kBlocks].mRecords;
        if (i < int32_t(records.size())) return records[size_t(i)];
        i -= int32_t(records.size());
    }
    return nullptr;
}

int64_t DynamicDrawPool::CapacityFor(int64_t count) {
    // Wide arithmetic: four times a count past about 536 million does not fit 32 bits.
    if (count < 0 || count > INT64_MAX / 4) return -1;
    const int64_t capacity = (4 * count / 3 + 15) & ~int64_t(15);
    return capacity > INT32_MAX ? -1 : capacity;
}

namespace {

// Classes are ordered by what must match (format, index mode, instance flag), then by capacity.
auto KindOf(const DynamicDrawClass& c) { return std::make_tuple(c.mVertexFormat, c.mIndexMode, c.mInstanced); }
auto KeyOf(const DynamicDrawClass& c) {
    return std::make_tuple(c.mVertexFormat, c.mIndexMode, c.mInstanced, c.mVertexCapacity, c.mIndexCapacity);
}

bool Indexed(int32_t format, int32_t indexMode, int32_t instanced) {
    return format >= 0 && format < DynamicDrawPool::kSharedFormats && indexMode >= 0 && indexMode <= 2 &&
           instanced >= 0 && instanced <= 1;
}

// Removes the first `count` free records of a class (the oldest).
void DropOldest(DynamicDrawClass* cls, int32_t count) {
    const int32_t fromReady = std::min(count, int32_t(cls->mReady.size()));
    cls->mReady.erase(cls->mReady.begin(), cls->mReady.begin() + fromReady);
    count -= fromReady;
    while (count > 0 && cls->mBlockCount > 0) {
        DynamicDrawClass::Block& block = cls->mBlocks[cls->mFirstBlock];
        const int32_t n = std::min(count, int32_t(block.mRecords.size()));
        block.mRecords.erase(block.mRecords.begin(), block.mRecords.begin() + n);
        count -= n;
        if (!block.mRecords.empty()) break;
        cls->mFirstBlock = (cls->mFirstBlock + 1) % DynamicDrawClass::kBlocks;
        --cls->mBlockCount;
    }
}

// Room to lend one more record of the class this generation, so that lending cannot fail half-way.
bool GrowToLend(DynamicDrawClass* cls, std::vector<DynamicDrawClass*>& active) {
    try {
        if (cls->mInUse.size() == cls->mInUse.capacity()) cls->mInUse.reserve(std::max<size_t>(16, cls->mInUse.size() * 2));
        if (cls->mInUse.empty() && active.size() == active.capacity()) active.reserve(std::max<size_t>(16, active.size() * 2));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

inline bool RoomToLend(DynamicDrawClass* cls, std::vector<DynamicDrawClass*>& active) {
    if (cls->mInUse.size() < cls->mInUse.capacity() && (!cls->mInUse.empty() || active.size() < active.capacity()))
        return true;
    return GrowToLend(cls, active);
}

} // namespace

DynamicDrawClass* DynamicDrawPool::FindClass(int32_t format, int32_t indexMode, int32_t instanced, int32_t vertexCapacity,
                                             int32_t indexCapacity) {
    const auto key = std::make_tuple(format, indexMode, instanced, vertexCapacity, indexCapacity);
    DynamicDrawClass** link = &sClasses;
    for (; *link && KeyOf(**link) <= key; link = &(*link)->mpNext)
        if (KeyOf(**link) == key) return *link;
    DynamicDrawClass* cls = EngineNew<DynamicDrawClass>();
    if (!cls) return nullptr;
    cls->mVertexFormat = format;
    cls->mIndexMode = indexMode;
    cls->mInstanced = instanced;
    cls->mVertexCapacity = vertexCapacity;
    cls->mIndexCapacity = indexCapacity;
    cls->mpNext = *link;
    *link = cls;
    IndexKinds();
    return cls;
}

void DynamicDrawPool::IndexKinds() {
    for (auto& modes : sKinds)
        for (auto& flags : modes) flags[0] = flags[1] = nullptr;
    for (DynamicDrawClass* cls = sClasses; cls; cls = cls->mpNext) {
        if (!Indexed(cls->mVertexFormat, cls->mIndexMode, cls->mInstanced)) continue;
        DynamicDrawClass*& first = sKinds[cls->mVertexFormat][cls->mIndexMode][cls->mInstanced];
        if (!first) first = cls;
    }
}

inline DynamicDrawClass* DynamicDrawPool::FirstOfKind(int32_t format, int32_t indexMode, int32_t instanced) {
    if (Indexed(format, indexMode, instanced)) return sKinds[format][indexMode][instanced];
    const auto kind = std::make_tuple(format, indexMode, instanced);
    DynamicDrawClass* cls = sClasses;
    while (cls && KindOf(*cls) < kind) cls = cls->mpNext;
    return cls && KindOf(*cls) == kind ? cls : nullptr;
}

void DynamicDrawPool::PromoteBlocks(DynamicDrawClass* cls, int32_t generation, int32_t gap) {
    while (cls->mBlockCount > 0) {
        DynamicDrawClass::Block& block = cls->mBlocks[cls->mFirstBlock];
        if (block.mGeneration + gap >= generation) break;
        try {
            cls->mReady.insert(cls->mReady.end(), block.mRecords.begin(), block.mRecords.end());
        } catch (const std::bad_alloc&) {
            return; // the block stays free, and waits for the next look
        }
        block.mRecords.clear(); // keeps its storage for a later generation
        cls->mFirstBlock = (cls->mFirstBlock + 1) % DynamicDrawClass::kBlocks;
        --cls->mBlockCount;
    }
}

DynamicDrawData* DynamicDrawPool::CreateRecord(int32_t format, int32_t indexMode, int32_t instanced,
                                               int32_t vertexCapacity, int32_t indexCapacity, int32_t vertexSize) {
    void* place = AllocRecord();
    if (!place) return nullptr;
    auto* record = ::new (place) DynamicDrawData();
    record->mpClass = FindClass(format, indexMode, instanced, vertexCapacity, indexCapacity);
    if (record->mpClass) ++record->mpClass->mRecords;
    record->mpVertexArray = NewLineAlignedArray();
    if (!record->mpClass || !record->mpVertexArray || !RoomToLend(record->mpClass, sActive)) {
        ReleaseRecord(record);
        return nullptr;
    }
    record->mVertexSize = vertexSize;
    record->mVertexFormat = format;
    record->mIndexMode = indexMode;
    record->mInstanced = instanced;
    record->mVertexCapacity = vertexCapacity;
    record->mIndexCapacity = indexCapacity;
    record->mVertexSerial = record->mIndexSerial = kUnbound;
    const StaticGeometry& geometry = GetStaticGeometry();
    // The instance buffer first: the vertex buffers bound later leave its slots alone.
    if (instanced == 1 && geometry.mpCornerQuad) record->mpVertexArray->SetInstanceBuffer(geometry.mpCornerQuad);
    if (indexMode == 1) record->mpVertexArray->SetIndexBuffer(geometry.mpQuadList);
    return record;
}

void DynamicDrawPool::BeginRun(DynamicDrawClass* cls, DynamicDrawShared& shared, int32_t format, int32_t vertices,
                               int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue,
                               int32_t generation, uint64_t frame) {
    DynamicDrawUpload* upload = shared.mpUpload.load(std::memory_order_acquire);
    if (!upload) return;
    const size_t ready = cls->mReady.size(), lent = cls->mInUse.size();
    // A slot in the in-use list for every record the run may lend.
    try {
        cls->mInUse.resize(lent + ready);
    } catch (const std::bad_alloc&) {
        return;
    }
    DynamicDrawRun& run = sRun;
    run.mFrame = frame;
    run.mpQueue = queue;
    run.mFormat = format;
    run.mVertices = vertices;
    run.mIndexMode = indexMode;
    run.mInstanced = instanced;
    run.mGeneration = generation;
    run.mSerial = shared.mSerial;
    run.mLastFirst = shared.mCapacity - vertices;
    run.mRegionFirst = shared.mRegionFirst;
    run.mLeft = int32_t(ready);
    run.mTaken = 0;
    run.mpReady = cls->mReady.data();
    run.mpInUse = cls->mInUse.data() + lent;
    run.mpClass = cls;
    run.mpShared = &shared;
    run.mpUpload = upload;
    run.mpUploadEnd = &upload->mEnd;
    run.mpWrite = upload->mpWrite;
    for (size_t i = 1; i <= ready && i <= size_t(kRunRecordAhead); ++i) {
        if (i <= size_t(kRunArrayAhead)) PrefetchArray(cls->mReady[ready - i]->mpVertexArray);
        else __builtin_prefetch(cls->mReady[ready - i], 1);
    }
}

void DynamicDrawPool::EndRun() {
    DynamicDrawRun& run = sRun;
    if (!run.mpClass) return;
    DynamicDrawClass* cls = run.mpClass;
    // Shrinking: cannot fail.
    cls->mReady.resize(size_t(run.mLeft));
    cls->mInUse.resize(size_t(run.mpInUse - cls->mInUse.data()) + size_t(run.mTaken));
    sFreeCount -= run.mTaken;
    sInUseCount += run.mTaken;
    run.mpShared->mWanted += int64_t(run.mTaken) * run.mVertices;
    run = DynamicDrawRun();
}

__attribute__((noinline)) void* DynamicDrawPool::AcquireByWalk(DynamicDrawResult& result, int32_t format, int32_t vertices,
                                                              int32_t indices, int32_t indexMode, int32_t instanced,
                                                              RenderResourceUpdateQueue* queue) {
    EndRun();
    result = DynamicDrawResult();
    const int64_t vertexCapacity = CapacityFor(vertices), indexCapacity = CapacityFor(indices);
    const int32_t vertexSize = VertexSizeOf(format);
    // The upload blocks are 32-bit sized.
    if (vertexCapacity < 0 || indexCapacity < 0 || vertexCapacity * vertexSize > int64_t(UINT32_MAX) ||
        indexCapacity * 2 > int64_t(UINT32_MAX))
        return nullptr;
    const uint64_t frame = RenderFrameManager::CurrentFrameNumber();
    const int32_t generation = sGeneration.load(std::memory_order_relaxed);
    // With frames drawn on "RenderThread" the frame two generations back may still be drawing with a record.
    const int32_t gap = RenderFrameManager::IsMultithreaded() ? 2 : 1;

    // The smallest vertex capacity that fits; of equal ones the record freed last. Classes of one format,
    // index mode and instance flag are in order of capacity, so the walk ends at the first larger one.
    DynamicDrawData* record = nullptr;
    DynamicDrawClass* from = nullptr;
    // Whether another class of the chosen capacity had ready records too (then the choice is not repeated).
    bool contested = false;
    for (DynamicDrawClass* cls = FirstOfKind(format, indexMode, instanced); cls; cls = cls->mpNext) {
        if (cls->mVertexFormat != format || cls->mIndexMode != indexMode || cls->mInstanced != instanced) break;
        if (from && cls->mVertexCapacity > from->mVertexCapacity) break;
        if (cls->mVertexCapacity < vertices || cls->mIndexCapacity < indices) continue;
        if (cls->mBlockCount > 0 && cls->mBlocks[cls->mFirstBlock].mGeneration + gap < generation)
            PromoteBlocks(cls, generation, gap);
        if (cls->mReady.empty()) continue;
        // Only classes of equal vertex capacity (and other index capacities) look at their records.
        DynamicDrawData* r = cls->mReady.back();
        contested = contested || from;
        if (!from || r->mFreeOrder > record->mFreeOrder) {
            record = r;
            from = cls;
        }
    }
    const bool reused = record != nullptr;
    if (record) {
        if (!RoomToLend(from, sActive)) return nullptr;
        from->mReady.pop_back();
        --sFreeCount;
    } else {
        record = CreateRecord(format, indexMode, instanced, int32_t(vertexCapacity), int32_t(indexCapacity), vertexSize);
        if (!record) return nullptr;
        from = record->mpClass;
    }
    DynamicDrawClass* cls = from;
    if (cls->mInUse.empty()) sActive.push_back(cls);
    cls->mInUse.push_back(record);
    ++sInUseCount;
    record->mLastUsedGeneration = generation;
    record->mFreeOrder = ++sFreeOrder;
    result.mpRecord = record;
    RxVertexArray* array = record->mpVertexArray;
    array->SetLastUsedFrame(frame);
    result.mpVertexArray = array;
    if (!queue) return nullptr;

    // Ranges of the generation's shared buffers; what does not fit goes to the record's own buffers.
    int32_t baseVertex = 0, baseIndex = 0;
    DynamicDrawShared* vertexShared =
        format >= 0 && format < kSharedFormats && vertexSize > 0 ? &sSharedVertices[format] : nullptr;
    uint8_t* vertexBlock = vertexShared ? TakeShared(*vertexShared, vertices, queue, generation, baseVertex) : nullptr;
    uint8_t* indexBlock = indexMode == 2 ? TakeShared(sSharedIndices, indices, queue, generation, baseIndex) : nullptr;
    if (vertexBlock) {
        if (record->mVertexSerial != vertexShared->mSerial) {
            array->SetVertexBuffer(static_cast<RxVertexBuffer*>(vertexShared->mpBuffer));
            record->mVertexSerial = vertexShared->mSerial;
        }
        vertexShared->mpBuffer->SetLastUsedFrame(frame);
        result.mpVertexBlock = vertexBlock;
    }
    if (indexBlock) {
        if (record->mIndexSerial != sSharedIndices.mSerial) {
            array->SetIndexBuffer(static_cast<RxIndexBuffer*>(sSharedIndices.mpBuffer));
            record->mIndexSerial = sSharedIndices.mSerial;
        }
        sSharedIndices.mpBuffer->SetLastUsedFrame(frame);
        result.mpIndexBlock = indexBlock;
    }
    if (!vertexBlock) baseVertex = 0;
    if (!indexBlock) baseIndex = 0;
    array->SetBase(baseVertex, baseIndex);
    const bool ownIndices = indexMode == 2 && !indexBlock;
    if ((!vertexBlock || ownIndices) && !UseOwnBuffers(record, result, queue, frame, !vertexBlock, ownIndices)) return nullptr;
    // Vertices in the shared buffer from a ready record no other class disputed: the next same request may
    // take the same class's next record without the walk.
    if (reused && !contested && vertexBlock && indices == 0 && indexMode != 2 && !from->mReady.empty())
        BeginRun(from, *vertexShared, format, vertices, indexMode, instanced, queue, generation, frame);
    return result.mpVertexBlock;
}


bool DynamicDrawPool::UseOwnBuffers(DynamicDrawData* record, DynamicDrawResult& result, RenderResourceUpdateQueue* queue,
                                    uint64_t frame, bool vertices, bool indices) {
    RxVertexArray* array = record->mpVertexArray;
    if (vertices) {
        if (!record->mpVertexBuffer) {
            record->mpVertexBuffer = EngineNew<RxVertexBuffer>();
            if (!record->mpVertexBuffer) return false;
            record->mpVertexBuffer->SetCategory(eRenderResource_DynamicMesh);
            SetDynamicVertexFormat(record->mpVertexBuffer, record->mVertexFormat);
        }
        if (record->mVertexSerial != 0) {
            array->SetVertexBuffer(record->mpVertexBuffer);
            record->mVertexSerial = 0;
        }
        record->mpVertexBuffer->SetLastUsedFrame(frame);
        result.mpVertexBlock = queue->AddVertexUpload(record->mpVertexBuffer, array, record->mVertexCapacity,
                                                      record->mVertexSize, RxVertexBuffer::eUsage_Dynamic);
    }
    if (indices) {
        if (!record->mpIndexBuffer) {
            record->mpIndexBuffer = EngineNew<RxIndexBuffer>();
            if (!record->mpIndexBuffer) return false;
            record->mpIndexBuffer->SetCategory(eRenderResource_DynamicMesh);
        }
        if (record->mIndexSerial != 0) {
            array->SetIndexBuffer(record->mpIndexBuffer);
            record->mIndexSerial = 0;
        }
        record->mpIndexBuffer->SetLastUsedFrame(frame);
        result.mpIndexBlock =
            queue->AddIndexUpload(record->mpIndexBuffer, array, record->mIndexCapacity, RxVertexBuffer::eUsage_Dynamic);
    }
    return true;
}

inline uint8_t* DynamicDrawPool::TakeShared(DynamicDrawShared& shared, int32_t count, RenderResourceUpdateQueue* queue,
                                     int32_t generation, int32_t& first) {
    shared.mWanted += count;
    shared.mLastUsedGeneration = generation;
    if (!shared.mpBuffer || count > shared.mCapacity - shared.mUsed) return nullptr;
    DynamicDrawUpload* upload = shared.mpUpload.load(std::memory_order_acquire);
    if (!upload || shared.mpQueue != queue || shared.mUploadGeneration != generation) {
        const int32_t slot = &shared == &sSharedIndices ? kSharedFormats : int32_t(&shared - sSharedVertices);
        uint8_t* mapped = shared.mpMapping ? shared.mpMapping->mpData.load(std::memory_order_acquire) : nullptr;
        uint8_t* block = nullptr;
        if (!mapped) {
            block = TakeStaging(slot, uint32_t(shared.mCapacity) * uint32_t(shared.mElementSize));
            if (!block) return nullptr;
        }
        upload = EngineNew<DynamicDrawUpload>(shared, slot, block, mapped, shared.mUsed);
        if (!upload) {
            ReturnStaging(slot, block);
            return nullptr;
        }
        shared.mpUpload.store(upload, std::memory_order_release);
        // Without a record the queue destroys the upload, which forgets itself.
        if (!queue->AddCommand(shared.mpBuffer, upload, 0, true)) return nullptr;
        shared.mpQueue = queue;
        shared.mUploadGeneration = generation;
    }
    const int32_t used = shared.mUsed;
    first = shared.mRegionFirst + used;
    shared.mUsed += count;
    upload->mEnd = shared.mUsed;
    return upload->mpWrite + size_t(used) * size_t(shared.mElementSize);
}

void DynamicDrawPool::ResizeShared(DynamicDrawShared& shared, bool indices, int32_t format) {
    const int64_t wanted = shared.mWanted;
    shared.mUsed = 0;
    shared.mWanted = 0;
    if (wanted <= shared.mCapacity) return;
    const int32_t size = indices ? 2 : VertexSizeOf(format);
    const int64_t capacity = std::max(kSharedMinimum, (wanted + wanted / 3 + 1023) & ~int64_t(1023));
    // Past 32-bit sizes the larger requests keep using buffers of their own.
    constexpr int64_t regions = DynamicDrawShared::kRegions;
    if (size <= 0 || capacity * regions * size > int64_t(UINT32_MAX) || capacity * regions > INT32_MAX) return;
    std::shared_ptr<DynamicDrawMapping> mapping;
    try {
        mapping = std::make_shared<DynamicDrawMapping>();
    } catch (const std::bad_alloc&) {
        return;
    }
    RxRenderResource* buffer = nullptr;
    if (indices) {
        if (auto* indexBuffer = EngineNew<RxIndexBuffer>()) {
            indexBuffer->mDeviceUsage = eGfxUsage_Persistent;
            buffer = indexBuffer;
        }
    } else if (auto* vertices = EngineNew<RxVertexBuffer>()) {
        SetDynamicVertexFormat(vertices, format);
        vertices->mDeviceUsage = eGfxUsage_Persistent;
        buffer = vertices;
    }
    if (!buffer) return;
    buffer->SetCategory(eRenderResource_DynamicMesh);
    if (shared.mpBuffer) gRetired.push_back(RetiredBuffer{shared.mpBuffer, GetGeneration()});
    shared.mpBuffer = buffer;
    shared.mCapacity = int32_t(capacity);
    shared.mElementSize = size;
    shared.mSerial = ++sSharedSerial;
    shared.mRegionFirst = 0;
    shared.mpMapping = std::move(mapping);
    shared.mpUpload.store(nullptr, std::memory_order_release);
    shared.mpQueue = nullptr;
    shared.mUploadGeneration = -1;
}

uint64_t DynamicDrawPool::ReleaseShared(DynamicDrawShared& shared) {
    const uint64_t bytes = shared.mpBuffer ? shared.mpBuffer->GetSize() : 0;
    RxRenderResource::Release(shared.mpBuffer);
    shared.mpBuffer = nullptr;
    shared.mCapacity = shared.mUsed = shared.mRegionFirst = 0;
    shared.mWanted = 0;
    shared.mpMapping.reset();
    shared.mpUpload.store(nullptr, std::memory_order_release);
    shared.mpQueue = nullptr;
    shared.mUploadGeneration = -1;
    return bytes;
}

const DynamicDrawShared* DynamicDrawPool::SharedVertices(int32_t format) {
    return format >= 0 && format < kSharedFormats && sSharedVertices[format].mpBuffer ? &sSharedVertices[format] : nullptr;
}

void DynamicDrawPool::EndFrame() {
    EndRun();
    ReleaseStale(900, 0);
    const int32_t generation = GetGeneration();
    // Each class's lent records become one block of its free ones, in the order lent; no record is touched.
    for (DynamicDrawClass* cls : sActive) {
        if (cls->mBlockCount == DynamicDrawClass::kBlocks) {
            // Freed four generations back or more: long past any wait.
            PromoteBlocks(cls, cls->mBlocks[cls->mFirstBlock].mGeneration + 3, 2);
        }
        DynamicDrawClass::Block& block = cls->mBlocks[(cls->mFirstBlock + cls->mBlockCount) % DynamicDrawClass::kBlocks];
        block.mRecords.swap(cls->mInUse); // the block's old storage, empty, serves the next generation
        block.mGeneration = generation;
        ++cls->mBlockCount;
    }
    sActive.clear();
    sFreeCount += sInUseCount;
    sInUseCount = 0;
    for (int32_t format = 0; format < kSharedFormats; ++format) ResizeShared(sSharedVertices[format], false, format);
    ResizeShared(sSharedIndices, true, 0);
    // The next generation's region.
    const int32_t region = int32_t((uint32_t(generation) + 1) % uint32_t(DynamicDrawShared::kRegions));
    for (DynamicDrawShared& shared : sSharedVertices) shared.mRegionFirst = region * shared.mCapacity;
    sSharedIndices.mRegionFirst = region * sSharedIndices.mCapacity;
    // Retired in generation R: the frames of R and R + 1 are built and queued by now.
    std::erase_if(gRetired, [generation](const RetiredBuffer& retired) {
        if (generation - retired.mGeneration < 2) return false;
        RxRenderResource::Release(retired.mpBuffer);
        return true;
    });
    sGeneration.fetch_add(1, std::memory_order_release);
}

std::vector<DynamicDrawData*> DynamicDrawPool::FreeRecords() {
    EndRun();
    std::vector<DynamicDrawData*> records;
    records.reserve(size_t(sFreeCount));
    for (const DynamicDrawClass* cls = sClasses; cls; cls = cls->mpNext)
        for (int32_t i = 0, n = cls->FreeCount(); i < n; ++i) records.push_back(cls->FreeAt(i));
    std::sort(records.begin(), records.end(),
              [](const DynamicDrawData* a, const DynamicDrawData* b) { return a->mFreeOrder < b->mFreeOrder; });
    return records;
}

uint64_t DynamicDrawPool::ReleaseStale(int32_t age, int64_t limit) {
    EndRun();
    const int32_t generation = sGeneration.load(std::memory_order_relaxed);
    uint64_t total = 0;
    // Each class's free records are in the order freed, so the old enough ones are a prefix of each; the
    // pool's oldest free record tells whether there is anything to do.
    bool any = false;
    for (const DynamicDrawClass* cls = sClasses; cls && !any; cls = cls->mpNext)
        if (const DynamicDrawData* oldest = cls->FreeAt(0)) any = generation - oldest->mLastUsedGeneration >= age;
    if (any) {
        // Oldest first over every class, until the limit: which records go, then their classes' lists, then
        // the releases (a class goes with its last record). Without memory to decide, nothing goes.
        std::vector<DynamicDrawData*> released;
        std::vector<std::pair<DynamicDrawClass*, int32_t>> perClass;
        uint64_t bytes = 0;
        try {
            for (DynamicDrawData* record : FreeRecords()) {
                if (limit > 0 && bytes >= uint64_t(limit)) break;
                // Later records are younger still.
                if (generation - record->mLastUsedGeneration < age) break;
                for (RxRenderResource* resource : {static_cast<RxRenderResource*>(record->mpVertexArray),
                                                   static_cast<RxRenderResource*>(record->mpVertexBuffer),
                                                   static_cast<RxRenderResource*>(record->mpIndexBuffer)})
                    if (resource) bytes += resource->GetSize();
                released.push_back(record);
                auto it = std::find_if(perClass.begin(), perClass.end(),
                                       [&](const auto& entry) { return entry.first == record->mpClass; });
                if (it == perClass.end())
                    perClass.emplace_back(record->mpClass, 1);
                else
                    ++it->second;
            }
        } catch (const std::bad_alloc&) {
            released.clear();
            perClass.clear();
            bytes = 0;
        }
        total += bytes;
        for (const auto& [cls, count] : perClass) DropOldest(cls, count);
        sFreeCount -= int32_t(released.size());
        for (DynamicDrawData* record : released) ReleaseRecord(record);
    }
    // Shared buffers nobody asked for in that long.
    auto releaseIdle = [&](DynamicDrawShared& shared) {
        if (limit > 0 && total >= uint64_t(limit)) return;
        if (shared.mpBuffer && generation - shared.mLastUsedGeneration >= age && shared.mUsed == 0)
            total += ReleaseShared(shared);
    };
    for (DynamicDrawShared& shared : sSharedVertices) releaseIdle(shared);
    releaseIdle(sSharedIndices);
    return total;
}

void DynamicDrawPool::ReleaseRecord(DynamicDrawData* record) {
    RxRenderResource::Release(record->mpVertexArray);
    RxRenderResource::Release(record->mpVertexBuffer);
    RxRenderResource::Release(record->mpIndexBuffer);
    if (DynamicDrawClass* cls = record->mpClass; cls && --cls->mRecords == 0) {
        DynamicDrawClass** link = &sClasses;
        while (*link != cls) link = &(*link)->mpNext;
        *link = cls->mpNext;
        EngineDelete(cls);
        IndexKinds();
    }
    record->~DynamicDrawData();
    FreeRecord(record);
}

void DynamicDrawPool::ReleaseAll() {
    EndRun();
    // Each class's lists are emptied before its records go: the class goes with its last one.
    for (DynamicDrawClass* cls = sClasses; cls;) {
        DynamicDrawClass* next = cls->mpNext;
        std::vector<DynamicDrawData*> lists[2 + DynamicDrawClass::kBlocks];
        lists[0].swap(cls->mReady);
        lists[1].swap(cls->mInUse);
        for (int32_t b = 0; b < DynamicDrawClass::kBlocks; ++b) lists[2 + b].swap(cls->mBlocks[b].mRecords);
        cls->mFirstBlock = cls->mBlockCount = 0;
        for (const std::vector<DynamicDrawData*>& list : lists)
            for (DynamicDrawData* record : list) ReleaseRecord(record);
        cls = next;
    }
    sActive.clear();
    sInUseCount = sFreeCount = 0;
    for (DynamicDrawShared& shared : sSharedVertices) ReleaseShared(shared);
    ReleaseShared(sSharedIndices);
    for (int32_t slot = 0; slot < kSpareSlots; ++slot) FreeSpares(slot);
    for (const RetiredBuffer& retired : gRetired) RxRenderResource::Release(retired.mpBuffer);
    gRetired.clear();
}
