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

// The bytes of one generation's ranges of a shared buffer, copied into the device buffer by the thread that
// draws. The block covers the whole buffer so that ranges keep their offsets.
class DynamicDrawUpload final : public RenderResourceCommand {
public:
    DynamicDrawUpload(DynamicDrawShared& shared, int32_t slot, uint8_t* block, int32_t first)
        : mShared(shared), mpBlock(block), mpStaging(block + kStagingHeader), mCapacity(shared.mCapacity),
          mElementSize(shared.mElementSize), mFirst(first), mEnd(first), mSlot(slot),
          mbIndices(slot == DynamicDrawPool::kSharedFormats) {}
    ~DynamicDrawUpload() override {
        DynamicDrawUpload* self = this;
        mShared.mpUpload.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
        ReturnStaging(mSlot, mpBlock);
    }

    bool Execute(uint32_t, RxRenderResource* target) override {
        std::shared_ptr<GfxBuffer> device;
        if (mbIndices) {
            auto* buffer = static_cast<RxIndexBuffer*>(target);
            if (!buffer->GetDeviceBuffer() &&
                !buffer->Create(mCapacity, RxIndexBuffer::eFormat_Index16, RxVertexBuffer::eUsage_Dynamic, nullptr))
                return false;
            device = buffer->GetDeviceBuffer();
        } else {
            auto* buffer = static_cast<RxVertexBuffer*>(target);
            if (!buffer->GetDeviceBuffer() && !buffer->Create(mCapacity, mElementSize, RxVertexBuffer::eUsage_Dynamic, nullptr))
                return false;
            device = buffer->GetDeviceBuffer();
        }
        if (!device || mEnd <= mFirst) return true;
        const uint32_t offset = uint32_t(mFirst) * uint32_t(mElementSize);
        const uint32_t bytes = uint32_t(mEnd - mFirst) * uint32_t(mElementSize);
        // Straight from the staging bytes, in one write. The generation's first range renews the whole
        // buffer; a later one (a second queue of the same generation) keeps what the first wrote.
        return device->Write(offset, bytes, mpStaging + offset, mFirst == 0 ? uint32_t(eGfxLock_Discard) : 0u) ==
               eGfxResult_Ok;
    }

    DynamicDrawShared& mShared;
    uint8_t* mpBlock;
    uint8_t* mpStaging;
    int32_t mCapacity;
    int32_t mElementSize;
    int32_t mFirst;
    int32_t mEnd;
    int32_t mSlot;
    bool mbIndices;
};

void DynamicDrawPool::Append(List& list, DynamicDrawData* record) {
    record->mpPrev = list.mpTail;
    record->mpNext = nullptr;
    if (list.mpTail)
        list.mpTail->mpNext = record;
    else
        list.mpHead = record;
    list.mpTail = record;
    ++list.mCount;
}

void DynamicDrawPool::Unlink(List& list, DynamicDrawData* record) {
    if (record->mpPrev)
        record->mpPrev->mpNext = record->mpNext;
    else
        list.mpHead = record->mpNext;
    if (record->mpNext)
        record->mpNext->mpPrev = record->mpPrev;
    else
        list.mpTail = record->mpPrev;
    record->mpPrev = record->mpNext = nullptr;
    --list.mCount;
}

int64_t DynamicDrawPool::CapacityFor(int64_t count) {
    // Wide arithmetic: four times a count past about 536 million does not fit 32 bits.
    if (count < 0 || count > INT64_MAX / 4) return -1;
    const int64_t capacity = (4 * count / 3 + 15) & ~int64_t(15);
    return capacity > INT32_MAX ? -1 : capacity;
}

int32_t DynamicDrawPool::InUseCount() { return sInUse.mCount; }
int32_t DynamicDrawPool::FreeCount() { return sFree.mCount; }

namespace {

// Classes are ordered by what must match (format, index mode, instance flag), then by capacity.
auto KindOf(const DynamicDrawClass& c) { return std::make_tuple(c.mVertexFormat, c.mIndexMode, c.mInstanced); }
auto KeyOf(const DynamicDrawClass& c) {
    return std::make_tuple(c.mVertexFormat, c.mIndexMode, c.mInstanced, c.mVertexCapacity, c.mIndexCapacity);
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
    return cls;
}

void DynamicDrawPool::ClassAppend(DynamicDrawData* record) {
    DynamicDrawClass* cls = record->mpClass;
    DynamicDrawClass::Run* runs = cls->mRuns;
    if (cls->mRunCount > 0 && runs[cls->mRunCount - 1].mGeneration == record->mLastUsedGeneration) {
        runs[cls->mRunCount - 1].mpLast = record;
    } else {
        if (cls->mRunCount == DynamicDrawClass::kRuns) {
            // Freed kRuns generations back or more: long past any wait.
            cls->mpReady = runs[0].mpLast;
            std::move(runs + 1, runs + cls->mRunCount, runs);
            --cls->mRunCount;
        }
        runs[cls->mRunCount++] = DynamicDrawClass::Run{record, record->mLastUsedGeneration};
    }
    record->mpClassPrev = cls->mpTail;
    record->mpClassNext = nullptr;
    if (cls->mpTail)
        cls->mpTail->mpClassNext = record;
    else
        cls->mpHead = record;
    cls->mpTail = record;
}

void DynamicDrawPool::ClassUnlink(DynamicDrawData* record) {
    DynamicDrawClass* cls = record->mpClass;
    if (cls->mpReady == record) cls->mpReady = record->mpClassPrev;
    for (int32_t i = 0; i < cls->mRunCount; ++i) {
        DynamicDrawClass::Run& run = cls->mRuns[i];
        if (run.mpLast != record) continue;
        // The run ends one earlier, or is gone with its only record.
        DynamicDrawData* prev = record->mpClassPrev;
        if (prev && prev->mLastUsedGeneration == run.mGeneration && prev != cls->mpReady) {
            run.mpLast = prev;
        } else {
            std::move(cls->mRuns + i + 1, cls->mRuns + cls->mRunCount, cls->mRuns + i);
            --cls->mRunCount;
        }
        break;
    }
    if (record->mpClassPrev)
        record->mpClassPrev->mpClassNext = record->mpClassNext;
    else
        cls->mpHead = record->mpClassNext;
    if (record->mpClassNext)
        record->mpClassNext->mpClassPrev = record->mpClassPrev;
    else
        cls->mpTail = record->mpClassPrev;
    record->mpClassPrev = record->mpClassNext = nullptr;
}

DynamicDrawData* DynamicDrawPool::LatestReady(DynamicDrawClass* cls, int32_t generation, int32_t gap) {
    // A class's free records are in the order freed, so their generations only grow along it: those free for
    // long enough are a prefix, which only grows, a whole run at a time.
    int32_t ready = 0;
    while (ready < cls->mRunCount && cls->mRuns[ready].mGeneration + gap < generation) ++ready;
    if (ready > 0) {
        cls->mpReady = cls->mRuns[ready - 1].mpLast;
        std::move(cls->mRuns + ready, cls->mRuns + cls->mRunCount, cls->mRuns);
        cls->mRunCount -= ready;
    }
    return cls->mpReady;
}

void* DynamicDrawPool::Acquire(DynamicDrawResult& result, int32_t format, int32_t vertices, int32_t indices,
                               int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue) {
    result = DynamicDrawResult();
    const int64_t vertexCapacity = CapacityFor(vertices), indexCapacity = CapacityFor(indices);
    const int32_t vertexSize = VertexSizeOf(format);
    // The upload blocks are 32-bit sized.
    if (vertexCapacity < 0 || indexCapacity < 0 || vertexCapacity * vertexSize > int64_t(UINT32_MAX) ||
        indexCapacity * 2 > int64_t(UINT32_MAX))
        return nullptr;
    const uint64_t frame = RenderFrameManager::CurrentFrameNumber();
    const int32_t generation = sGeneration.load(std::memory_order_relaxed);

    // The smallest vertex capacity that fits; of equal ones the record freed last. Classes of one format,
    // index mode and instance flag are in order of capacity, so the walk ends at the first larger one.
    const auto kind = std::make_tuple(format, indexMode, instanced);
    // With frames drawn on "RenderThread" the frame two generations back may still be drawing with a record.
    const int32_t gap = RenderFrameManager::IsMultithreaded() ? 2 : 1;
    DynamicDrawData* record = nullptr;
    for (DynamicDrawClass* cls = sClasses; cls; cls = cls->mpNext) {
        if (KindOf(*cls) < kind) continue;
        if (KindOf(*cls) != kind) break;
        if (record && cls->mVertexCapacity > record->mVertexCapacity) break;
        if (cls->mVertexCapacity < vertices || cls->mIndexCapacity < indices) continue;
        DynamicDrawData* r = LatestReady(cls, generation, gap);
        if (r && (!record || r->mFreeOrder > record->mFreeOrder)) record = r;
    }
    if (record) {
        Unlink(sFree, record);
        ClassUnlink(record);
    } else {
        void* place = AllocRecord();
        if (!place) return nullptr;
        record = ::new (place) DynamicDrawData();
        record->mpClass = FindClass(format, indexMode, instanced, int32_t(vertexCapacity), int32_t(indexCapacity));
        if (record->mpClass) ++record->mpClass->mRecords;
        record->mpVertexArray = EngineNew<RxVertexArray>();
        if (!record->mpClass || !record->mpVertexArray) {
            ReleaseRecord(record);
            return nullptr;
        }
        record->mVertexSize = vertexSize;
        record->mVertexFormat = format;
        record->mIndexMode = indexMode;
        record->mInstanced = instanced;
        record->mVertexCapacity = int32_t(vertexCapacity);
        record->mIndexCapacity = int32_t(indexCapacity);
        record->mVertexSerial = record->mIndexSerial = kUnbound;
        const StaticGeometry& geometry = GetStaticGeometry();
        // The instance buffer first: the vertex buffers bound later leave its slots alone.
        if (instanced == 1 && geometry.mpCornerQuad) record->mpVertexArray->SetInstanceBuffer(geometry.mpCornerQuad);
        if (indexMode == 1) record->mpVertexArray->SetIndexBuffer(geometry.mpQuadList);
    }
    Append(sInUse, record);
    record->mLastUsedGeneration = generation;
    result.mpRecord = record;
    record->mpVertexArray->SetLastUsedFrame(frame);
    result.mpVertexArray = record->mpVertexArray;
    if (!queue) return nullptr;

    // Ranges of the generation's shared buffers; what does not fit goes to the record's own buffers.
    RxVertexArray* array = record->mpVertexArray;
    int32_t baseVertex = 0, baseIndex = 0;
    DynamicDrawShared* vertexShared =
        format >= 0 && format < kSharedFormats && record->mVertexSize > 0 ? &sSharedVertices[format] : nullptr;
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

uint8_t* DynamicDrawPool::TakeShared(DynamicDrawShared& shared, int32_t count, RenderResourceUpdateQueue* queue,
                                     int32_t generation, int32_t& first) {
    shared.mWanted += count;
    shared.mLastUsedGeneration = generation;
    if (!shared.mpBuffer || count > shared.mCapacity - shared.mUsed) return nullptr;
    DynamicDrawUpload* upload = shared.mpUpload.load(std::memory_order_acquire);
    if (!upload || shared.mpQueue != queue || shared.mUploadGeneration != generation) {
        const int32_t slot = &shared == &sSharedIndices ? kSharedFormats : int32_t(&shared - sSharedVertices);
        uint8_t* block = TakeStaging(slot, uint32_t(shared.mCapacity) * uint32_t(shared.mElementSize));
        if (!block) return nullptr;
        upload = EngineNew<DynamicDrawUpload>(shared, slot, block, shared.mUsed);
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
    first = shared.mUsed;
    shared.mUsed += count;
    upload->mEnd = shared.mUsed;
    return upload->mpStaging + size_t(first) * size_t(shared.mElementSize);
}

void DynamicDrawPool::ResizeShared(DynamicDrawShared& shared, bool indices, int32_t format) {
    const int64_t wanted = shared.mWanted;
    shared.mUsed = 0;
    shared.mWanted = 0;
    if (wanted <= shared.mCapacity) return;
    const int32_t size = indices ? 2 : VertexSizeOf(format);
    const int64_t capacity = std::max(kSharedMinimum, (wanted + wanted / 3 + 1023) & ~int64_t(1023));
    // Past 32-bit sizes the larger requests keep using buffers of their own.
    if (size <= 0 || capacity * size > int64_t(UINT32_MAX) || capacity > INT32_MAX) return;
    RxRenderResource* buffer = nullptr;
    if (indices) {
        buffer = EngineNew<RxIndexBuffer>();
    } else if (auto* vertices = EngineNew<RxVertexBuffer>()) {
        SetDynamicVertexFormat(vertices, format);
        buffer = vertices;
    }
    if (!buffer) return;
    buffer->SetCategory(eRenderResource_DynamicMesh);
    if (shared.mpBuffer) gRetired.push_back(RetiredBuffer{shared.mpBuffer, GetGeneration()});
    shared.mpBuffer = buffer;
    shared.mCapacity = int32_t(capacity);
    shared.mElementSize = size;
    shared.mSerial = ++sSharedSerial;
    shared.mpUpload.store(nullptr, std::memory_order_release);
    shared.mpQueue = nullptr;
    shared.mUploadGeneration = -1;
}

uint64_t DynamicDrawPool::ReleaseShared(DynamicDrawShared& shared) {
    const uint64_t bytes = shared.mpBuffer ? shared.mpBuffer->GetSize() : 0;
    RxRenderResource::Release(shared.mpBuffer);
    shared.mpBuffer = nullptr;
    shared.mCapacity = shared.mUsed = 0;
    shared.mWanted = 0;
    shared.mpUpload.store(nullptr, std::memory_order_release);
    shared.mpQueue = nullptr;
    shared.mUploadGeneration = -1;
    return bytes;
}

const DynamicDrawShared* DynamicDrawPool::SharedVertices(int32_t format) {
    return format >= 0 && format < kSharedFormats && sSharedVertices[format].mpBuffer ? &sSharedVertices[format] : nullptr;
}

void DynamicDrawPool::EndFrame() {
    ReleaseStale(900, 0);
    for (DynamicDrawData* record = sInUse.mpHead; record; record = record->mpNext) {
        record->mFreeOrder = ++sFreeOrder;
        ClassAppend(record);
    }
    // The generation's records follow the free ones, in order, as one splice.
    if (DynamicDrawData* first = sInUse.mpHead) {
        first->mpPrev = sFree.mpTail;
        if (sFree.mpTail)
            sFree.mpTail->mpNext = first;
        else
            sFree.mpHead = first;
        sFree.mpTail = sInUse.mpTail;
        sFree.mCount += sInUse.mCount;
        sInUse = List();
    }
    const int32_t generation = GetGeneration();
    for (int32_t format = 0; format < kSharedFormats; ++format) ResizeShared(sSharedVertices[format], false, format);
    ResizeShared(sSharedIndices, true, 0);
    // Retired in generation R: the frames of R and R + 1 are built and queued by now.
    std::erase_if(gRetired, [generation](const RetiredBuffer& retired) {
        if (generation - retired.mGeneration < 2) return false;
        RxRenderResource::Release(retired.mpBuffer);
        return true;
    });
    sGeneration.fetch_add(1, std::memory_order_release);
}

uint64_t DynamicDrawPool::ReleaseStale(int32_t age, int64_t limit) {
    const int32_t generation = sGeneration.load(std::memory_order_relaxed);
    uint64_t total = 0;
    for (DynamicDrawData* record = sFree.mpHead; record;) {
        if (limit > 0 && total >= uint64_t(limit)) break;
        DynamicDrawData* next = record->mpNext;
        // Later records are younger still.
        if (generation - record->mLastUsedGeneration < age) break;
        for (RxRenderResource* resource : {static_cast<RxRenderResource*>(record->mpVertexArray),
                                           static_cast<RxRenderResource*>(record->mpVertexBuffer),
                                           static_cast<RxRenderResource*>(record->mpIndexBuffer)})
            if (resource) total += resource->GetSize();
        Unlink(sFree, record);
        ClassUnlink(record);
        ReleaseRecord(record);
        record = next;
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
    }
    record->~DynamicDrawData();
    FreeRecord(record);
}

void DynamicDrawPool::ReleaseList(List& list) {
    while (DynamicDrawData* record = list.mpHead) {
        Unlink(list, record);
        if (&list == &sFree) ClassUnlink(record);
        ReleaseRecord(record);
    }
}

void DynamicDrawPool::ReleaseAll() {
    ReleaseList(sFree);
    ReleaseList(sInUse);
    for (DynamicDrawShared& shared : sSharedVertices) ReleaseShared(shared);
    ReleaseShared(sSharedIndices);
    for (int32_t slot = 0; slot < kSpareSlots; ++slot) FreeSpares(slot);
    for (const RetiredBuffer& retired : gRetired) RxRenderResource::Release(retired.mpBuffer);
    gRetired.clear();
}
