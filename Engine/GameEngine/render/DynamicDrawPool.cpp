#include "GameEngine/render/DynamicDrawPool.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/StaticRenderResources.h"

#include <new>
#include <tuple>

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

// A third more than asked, in whole groups of 16.
int32_t Capacity(int32_t count) { return (4 * count / 3 + 15) & ~15; }

} // namespace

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

DynamicDrawData* DynamicDrawPool::LatestReady(DynamicDrawClass* cls, int32_t generation) {
    // A class's free records are in the order freed, so their generations only grow along it: those free for
    // a whole generation are a prefix, and the prefix only grows, so the walk goes on from where it stopped.
    DynamicDrawData* r = cls->mpReady ? cls->mpReady->mpClassNext : cls->mpHead;
    for (; r && r->mLastUsedGeneration + 1 < generation; r = r->mpClassNext) cls->mpReady = r;
    return cls->mpReady;
}

void* DynamicDrawPool::Acquire(DynamicDrawResult& result, int32_t format, int32_t vertices, int32_t indices,
                               int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue) {
    result = DynamicDrawResult();
    const uint64_t frame = RenderFrameManager::CurrentFrameNumber();
    const int32_t generation = sGeneration.load(std::memory_order_relaxed);

    // The smallest vertex capacity that fits; of equal ones the record freed last. Classes of one format,
    // index mode and instance flag are in order of capacity, so the walk ends at the first larger one.
    const auto kind = std::make_tuple(format, indexMode, instanced);
    DynamicDrawData* record = nullptr;
    for (DynamicDrawClass* cls = sClasses; cls; cls = cls->mpNext) {
        if (KindOf(*cls) < kind) continue;
        if (KindOf(*cls) != kind) break;
        if (record && cls->mVertexCapacity > record->mVertexCapacity) break;
        if (cls->mVertexCapacity < vertices || cls->mIndexCapacity < indices) continue;
        DynamicDrawData* r = LatestReady(cls, generation);
        if (r && (!record || r->mFreeOrder > record->mFreeOrder)) record = r;
    }
    if (record) {
        Unlink(sFree, record);
        ClassUnlink(record);
    } else {
        void* place = AllocRecord();
        if (!place) return nullptr;
        record = ::new (place) DynamicDrawData();
        record->mpClass = FindClass(format, indexMode, instanced, Capacity(vertices), Capacity(indices));
        if (record->mpClass) ++record->mpClass->mRecords;
        record->mpVertexArray = EngineNew<RxVertexArray>();
        record->mpVertexBuffer = EngineNew<RxVertexBuffer>();
        if (indexMode == 2) record->mpIndexBuffer = EngineNew<RxIndexBuffer>();
        if (!record->mpClass || !record->mpVertexArray || !record->mpVertexBuffer ||
            (indexMode == 2 && !record->mpIndexBuffer)) {
            ReleaseRecord(record);
            return nullptr;
        }
        record->mpVertexBuffer->SetCategory(eRenderResource_DynamicMesh);
        record->mVertexSize = SetDynamicVertexFormat(record->mpVertexBuffer, format);
        record->mpVertexArray->SetVertexBuffer(record->mpVertexBuffer);
        record->mVertexFormat = format;
        record->mIndexMode = indexMode;
        record->mInstanced = instanced;
        record->mVertexCapacity = Capacity(vertices);
        record->mIndexCapacity = Capacity(indices);
        const StaticGeometry& geometry = GetStaticGeometry();
        if (instanced == 1 && geometry.mpCornerQuad) record->mpVertexArray->SetInstanceBuffer(geometry.mpCornerQuad);
        if (indexMode == 1) record->mpVertexArray->SetIndexBuffer(geometry.mpQuadList);
        if (indexMode == 2) {
            record->mpIndexBuffer->SetCategory(eRenderResource_DynamicMesh);
            record->mpVertexArray->SetIndexBuffer(record->mpIndexBuffer);
        }
    }
    Append(sInUse, record);
    record->mLastUsedGeneration = generation;
    result.mpRecord = record;

    record->mpVertexBuffer->SetLastUsedFrame(frame);
    record->mpVertexArray->SetLastUsedFrame(frame);
    result.mpVertexArray = record->mpVertexArray;
    if (queue) {
        result.mpVertexBlock = queue->AddVertexUpload(record->mpVertexBuffer, record->mpVertexArray, record->mVertexCapacity,
                                                      record->mVertexSize, RxVertexBuffer::eUsage_Dynamic);
    }
    if (record->mpIndexBuffer) {
        record->mpIndexBuffer->SetLastUsedFrame(frame);
        if (queue)
            result.mpIndexBlock = queue->AddIndexUpload(record->mpIndexBuffer, record->mpVertexArray,
                                                        record->mIndexCapacity, RxVertexBuffer::eUsage_Dynamic);
    }
    return result.mpVertexBlock;
}

void DynamicDrawPool::EndFrame() {
    ReleaseStale(900, 0);
    while (DynamicDrawData* record = sInUse.mpHead) {
        Unlink(sInUse, record);
        Append(sFree, record);
        record->mFreeOrder = ++sFreeOrder;
        ClassAppend(record);
    }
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
}
