#pragma once

#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxVertexArray.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DynamicDrawUpload;
class GfxBuffer;
class RenderResourceUpdateQueue;
class RxIndexBuffer;
class RxRenderResource;
class RxVertexArray;
class RxVertexBuffer;
struct DynamicDrawClass;

// A vertex array lent for one generation of per-frame geometry, then recycled. Its vertices (and indices of
// its own) take a range of the frame's shared buffer of their format; only when that has no room (the first
// frames, a sudden peak) they go to the record's own dynamic buffers, made then.
struct alignas(32) DynamicDrawData {
    // What an acquisition reads and writes, together in the first 32 bytes (one cache line: records are
    // aligned to 32).
    RxVertexArray* mpVertexArray = nullptr;
    // Grows with each acquisition. A generation's records are freed together in the order lent, so of two
    // free records the one with the larger number was freed later.
    uint64_t mFreeOrder = 0;
    int32_t mLastUsedGeneration = 0;
    // What the array binds: 0 the record's own buffer, else the serial of the shared buffer.
    uint32_t mVertexSerial = 0;
    uint32_t mIndexSerial = 0;
    int32_t mVertexFormat = 0;
    // The records of the same format, index mode, instance flag and capacities.
    DynamicDrawClass* mpClass = nullptr;
    // 0 no indices, 1 the static quad-list indices, 2 an index buffer of its own.
    int32_t mIndexMode = 0;
    // 1: the static corner quad is the instance buffer.
    int32_t mInstanced = 0;
    int32_t mVertexCapacity = 0;
    int32_t mIndexCapacity = 0;
    int32_t mVertexSize = 0;
    // The record's own buffers (null until needed).
    RxVertexBuffer* mpVertexBuffer = nullptr;
    RxIndexBuffer* mpIndexBuffer = nullptr;
};

// The device storage of a shared buffer, when the device keeps it mapped: published by the thread that
// draws once it made the buffer; from then on acquisitions write their ranges straight into it.
struct DynamicDrawMapping {
    std::atomic<uint8_t*> mpData{nullptr};
    // Set before mpData; read by the thread that draws only.
    std::shared_ptr<GfxBuffer> mpDevice;
};

// A buffer that the acquisitions of one generation share, each taking the next range: one per vertex
// format, and one of 16-bit indices for every format. It holds kRegions regions of mCapacity elements, one
// per generation in turn, so that a generation's ranges are written again only kRegions generations later,
// when no queued frame draws from them any more. The frame's bytes are written into the device's mapping
// where it keeps one (else copied there in one upload); between generations the buffer is made anew, larger,
// when the last one asked for more than a region held.
struct DynamicDrawShared {
    static constexpr int32_t kRegions = 3;

    RxRenderResource* mpBuffer = nullptr; // an RxVertexBuffer, or the RxIndexBuffer
    uint32_t mSerial = 0;
    int32_t mElementSize = 0;
    // Elements of one region.
    int32_t mCapacity = 0;
    // The first element of the current generation's region.
    int32_t mRegionFirst = 0;
    std::shared_ptr<DynamicDrawMapping> mpMapping;
    // This generation: elements handed out, and asked for (with what did not fit).
    int32_t mUsed = 0;
    int64_t mWanted = 0;
    int32_t mLastUsedGeneration = 0;
    // The generation's upload into the queue it was made for (cleared by the upload when it goes).
    std::atomic<DynamicDrawUpload*> mpUpload{nullptr};
    RenderResourceUpdateQueue* mpQueue = nullptr;
    int32_t mUploadGeneration = -1;
};

// Every record of one format, index mode, instance flag and pair of capacities, held by index: an
// acquisition takes the last ready record of the first class that has one, and the end of a generation
// hands the class's lent records back as one block, touching none of them.
struct DynamicDrawClass {
    DynamicDrawClass* mpNext = nullptr;
    int32_t mVertexFormat = 0;
    int32_t mIndexMode = 0;
    int32_t mInstanced = 0;
    int32_t mVertexCapacity = 0;
    int32_t mIndexCapacity = 0;
    // Records of the class alive, free or in use; the class goes with the last.
    int32_t mRecords = 0;
    // Free records that waited long enough, in the order freed: the last one is lent first.
    std::vector<DynamicDrawData*> mReady;
    // Lent in the current generation, in order.
    std::vector<DynamicDrawData*> mInUse;
    // Freed in the last few generations and still possibly read by a queued frame: one block per generation,
    // oldest first (a ring), each joining mReady whole once its wait is over. Every free record of a block
    // was freed after every ready one.
    struct Block {
        std::vector<DynamicDrawData*> mRecords;
        int32_t mGeneration = 0;
    };
    static constexpr int32_t kBlocks = 4;
    Block mBlocks[kBlocks];
    int32_t mFirstBlock = 0;
    int32_t mBlockCount = 0;

    int32_t FreeCount() const;
    // The i-th free record, oldest first.
    DynamicDrawData* FreeAt(int32_t i) const;
};

// What an acquisition fills for the caller.
struct DynamicDrawResult {
    DynamicDrawData* mpRecord = nullptr;
    RxVertexArray* mpVertexArray = nullptr;
    void* mpVertexBlock = nullptr;
    void* mpIndexBlock = nullptr;

    // Answers the vertex array and forgets the record.
    RxVertexArray* TakeVertexArray() {
        mpRecord = nullptr;
        return mpVertexArray;
    }
};

// A run of the same request lending the ready records of one class one after another, without walking the
// classes (the pool's own bookkeeping). Lent records go to slots of the class's in-use list reserved when the
// run began; the lists and counters are settled when the run ends, before anything else looks at them.
// Whatever changes what the run chose from (a record turning ready, a class coming or going, the next
// generation) ends the run first.
struct DynamicDrawRun {
    RenderResourceUpdateQueue* mpQueue = nullptr;
    // The frame the run's queue is built for: a run lives within one upload of that queue.
    uint64_t mFrame = 0;
    int32_t mFormat = 0;
    int32_t mVertices = 0;
    int32_t mIndexMode = 0;
    int32_t mInstanced = 0;
    int32_t mGeneration = 0;
    uint32_t mSerial = 0;
    // The last range start that leaves room for the run's vertices, and the generation's region.
    int32_t mLastFirst = 0;
    int32_t mRegionFirst = 0;
    // Ready records not lent yet, mpReady[0, mLeft); lent ones, mpInUse[0, mTaken).
    int32_t mLeft = 0;
    int32_t mTaken = 0;
    DynamicDrawData** mpReady = nullptr;
    DynamicDrawData** mpInUse = nullptr;
    DynamicDrawClass* mpClass = nullptr;
    DynamicDrawShared* mpShared = nullptr;
    // The shared buffer's upload the run writes into (it ends when that one is gone).
    const DynamicDrawUpload* mpUpload = nullptr;
    int32_t* mpUploadEnd = nullptr;
    // Where the region's bytes are written.
    uint8_t* mpWrite = nullptr;
};

// The pool of dynamic draw data: records lent in the current generation, and free ones, kept by class.
// A record freed at the end of generation G is reused from G + 2 on (G + 3 while frames are drawn on
// "RenderThread"), so that no queued frame still reads it; steady per-frame geometry creates no buffers
// after the first frames. An acquisition costs a few class look-ups however many records are free.
//
// Belongs to the game thread that builds frames; the generation is also read by the thread that draws.
class DynamicDrawPool {
public:
    // The vertex write block (null when the queue has no room).
    static inline void* Acquire(DynamicDrawResult& result, int32_t format, int32_t vertices, int32_t indices,
                                int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue);
    static void* AcquireVertices(DynamicDrawResult& result, RenderResourceUpdateQueue* queue, int32_t format,
                                 int32_t vertices, int32_t indexMode) {
        return Acquire(result, format, vertices, 0, indexMode, 0, queue);
    }
    static void* AcquireIndexed(DynamicDrawResult& result, RenderResourceUpdateQueue* queue, int32_t format,
                                int32_t vertices, int32_t indices) {
        return Acquire(result, format, vertices, indices, 2, 0, queue);
    }
    static void* AcquireVerticesPinned(DynamicDrawResult& result, RenderResourceUpdateQueue* queue, int32_t format,
                                       int32_t vertices, int32_t indexMode, int32_t instanced) {
        return Acquire(result, format, vertices, 0, indexMode, instanced, queue);
    }
    static void* AcquireIndexedPinned(DynamicDrawResult& result, RenderResourceUpdateQueue* queue, int32_t format,
                                      int32_t vertices, int32_t indices, int32_t instanced) {
        return Acquire(result, format, vertices, indices, 2, instanced, queue);
    }
    // Once per built frame: drops records unused for 900 generations, frees this generation's records.
    static void EndFrame();
    // Free records at least `age` generations old, until `limit` bytes are released (≤ 0: no limit).
    static uint64_t ReleaseStale(int32_t age, int64_t limit);
    static uint64_t Trim(int64_t limit) { return ReleaseStale(8, limit); }
    // What the object cache calls when it reclaims memory (0: every idle record).
    static uint64_t ReleaseIdle(uint64_t bytes) { return Trim(int64_t(bytes > INT64_MAX ? INT64_MAX : bytes)); }
    static void ReleaseAll();

    // The shared buffer of a vertex format (null: none made yet), and the one of indices.
    static const DynamicDrawShared* SharedVertices(int32_t format);
    static const DynamicDrawShared& SharedIndices() { return sSharedIndices; }
    // Most vertex formats a shared buffer is kept for.
    static constexpr int32_t kSharedFormats = 16;

    // A record's capacity for a request: a third more, in whole groups of 16; -1 when it does not fit 32 bits.
    static int64_t CapacityFor(int64_t count);

    static int32_t GetGeneration() { return sGeneration.load(std::memory_order_acquire); }
    static int32_t InUseCount() {
        EndRun();
        return sInUseCount;
    }
    static int32_t FreeCount() {
        EndRun();
        return sFreeCount;
    }
    // Every free record, oldest first (the order they were freed in).
    static std::vector<DynamicDrawData*> FreeRecords();

private:
    static void ReleaseRecord(DynamicDrawData* record);
    static DynamicDrawClass* FindClass(int32_t format, int32_t indexMode, int32_t instanced, int32_t vertexCapacity,
                                       int32_t indexCapacity);
    // The first class of a format, index mode and instance flag (null: none).
    static DynamicDrawClass* FirstOfKind(int32_t format, int32_t indexMode, int32_t instanced);
    static void IndexKinds();
    // Moves the blocks of a class whose wait is over to its ready records.
    static void PromoteBlocks(DynamicDrawClass* cls, int32_t generation, int32_t gap);
    static DynamicDrawData* CreateRecord(int32_t format, int32_t indexMode, int32_t instanced, int32_t vertexCapacity,
                                         int32_t indexCapacity, int32_t vertexSize);
    // A range of `count` elements of the shared buffer for this generation (`first`: its first element in
    // the buffer); null without room or memory.
    static uint8_t* TakeShared(DynamicDrawShared& shared, int32_t count, RenderResourceUpdateQueue* queue,
                               int32_t generation, int32_t& first);
    static bool UseOwnBuffers(DynamicDrawData* record, DynamicDrawResult& result, RenderResourceUpdateQueue* queue,
                              uint64_t frame, bool vertices, bool indices);
    // Between generations: a larger buffer where the last one was short; forgets the generation's ranges.
    static void ResizeShared(DynamicDrawShared& shared, bool indices, int32_t format);
    static uint64_t ReleaseShared(DynamicDrawShared& shared);

    // Lends the next record of the run (null: the run cannot go on; the caller walks).
    static inline void* LendFromRun(DynamicDrawResult& result, int32_t vertices);
    // The lines of a vertex array an acquisition writes (its frame stamp, its base), fetched ahead.
    static void PrefetchArray(const RxVertexArray* array) {
        const char* bytes = reinterpret_cast<const char*>(array);
        __builtin_prefetch(bytes + kArrayStampAt, 1);
        __builtin_prefetch(bytes + kArrayBaseAt, 1);
    }
    // Where those lie in the array (only a hint: a wrong guess costs a wasted fetch). The pool's arrays start
    // on a cache line, so that both are in the first.
    static constexpr size_t kArrayStampAt = 24;
    static constexpr size_t kArrayBaseAt = sizeof(RxRenderResource);
    // How far ahead a run fetches: a record's array is read once the record has had time to arrive.
    static constexpr int32_t kRunArrayAhead = 16;
    static constexpr int32_t kRunRecordAhead = 32;
    // The whole look: the smallest ready record that fits, or a new one.
    static void* AcquireByWalk(DynamicDrawResult& result, int32_t format, int32_t vertices, int32_t indices,
                               int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue);
    // Starts a run of the request on the ready records left in the class.
    static void BeginRun(DynamicDrawClass* cls, DynamicDrawShared& shared, int32_t format, int32_t vertices,
                         int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue, int32_t generation,
                         uint64_t frame);
    // Settles what the run lent in its class's lists and the counts, and ends it.
    static void EndRun();

    // Lent by a walk whose choice the same request repeats while no record turns ready, no class comes or
    // goes and the generation stays.
    static inline DynamicDrawRun sRun;

    // Sorted by format, index mode, instance flag, vertex capacity, index capacity.
    static inline DynamicDrawClass* sClasses = nullptr;
    // The first class of each kind with a format below kSharedFormats, index mode 0-2 and flag 0-1.
    static inline DynamicDrawClass* sKinds[kSharedFormats][3][2] = {};
    // Classes with records lent in the current generation.
    static inline std::vector<DynamicDrawClass*> sActive;
    static inline int32_t sInUseCount = 0;
    static inline int32_t sFreeCount = 0;
    static inline uint64_t sFreeOrder = 0;
    static inline std::atomic<int32_t> sGeneration{0};
    static inline DynamicDrawShared sSharedVertices[kSharedFormats];
    static inline DynamicDrawShared sSharedIndices;
    static inline uint32_t sSharedSerial = 0;
};

inline void* DynamicDrawPool::LendFromRun(DynamicDrawResult& result, int32_t vertices) {
    DynamicDrawRun& run = sRun;
    DynamicDrawShared& shared = *run.mpShared;
    const int32_t first = shared.mUsed;
    if (shared.mpUpload.load(std::memory_order_acquire) != run.mpUpload || first > run.mLastFirst) return nullptr;
    const int32_t left = --run.mLeft;
    DynamicDrawData* record = run.mpReady[left];
    // The records are scattered: the next one's array and the one after's record are fetched while this one
    // is written, so that a run of acquisitions does not wait for memory.
    if (left >= kRunArrayAhead) PrefetchArray(run.mpReady[left - kRunArrayAhead]->mpVertexArray);
    if (left >= kRunRecordAhead) __builtin_prefetch(run.mpReady[left - kRunRecordAhead], 1);
    run.mpInUse[run.mTaken++] = record;
    record->mLastUsedGeneration = run.mGeneration;
    record->mFreeOrder = ++sFreeOrder;
    const uint64_t frame = run.mFrame;
    RxVertexArray* array = record->mpVertexArray;
    array->SetLastUsedFrame(frame);
    if (record->mVertexSerial != run.mSerial) [[unlikely]] {
        array->SetVertexBuffer(static_cast<RxVertexBuffer*>(shared.mpBuffer));
        record->mVertexSerial = run.mSerial;
    }
    // The shared buffer carries the run's frame already; what it was asked for is counted when the run ends.
    const int32_t end = first + vertices;
    shared.mUsed = end;
    *run.mpUploadEnd = end;
    array->SetBase(run.mRegionFirst + first, 0);
    uint8_t* block = run.mpWrite + size_t(first) * size_t(shared.mElementSize);
    result.mpRecord = record;
    result.mpVertexArray = array;
    result.mpVertexBlock = block;
    result.mpIndexBlock = nullptr;
    return block;
}

inline void* DynamicDrawPool::Acquire(DynamicDrawResult& result, int32_t format, int32_t vertices, int32_t indices,
                               int32_t indexMode, int32_t instanced, RenderResourceUpdateQueue* queue) {
    // The run's checks first: repeated requests stay here, and everything else walks.
    const DynamicDrawRun& run = sRun;
    if (run.mLeft > 0 && run.mpQueue == queue && run.mVertices == vertices &&
        run.mFormat == format && indices == 0 && run.mIndexMode == indexMode && run.mInstanced == instanced)
        if (void* block = LendFromRun(result, vertices)) return block;
    return AcquireByWalk(result, format, vertices, indices, indexMode, instanced, queue);
}
