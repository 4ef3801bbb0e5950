#pragma once

#include <atomic>
#include <cstdint>

class DynamicDrawUpload;
class RenderResourceUpdateQueue;
class RxIndexBuffer;
class RxRenderResource;
class RxVertexArray;
class RxVertexBuffer;
struct DynamicDrawClass;

// A vertex array lent for one generation of per-frame geometry, then recycled. Its vertices (and indices of
// its own) take a range of the frame's shared buffer of their format; only when that has no room (the first
// frames, a sudden peak) they go to the record's own dynamic buffers, made then.
struct DynamicDrawData {
    DynamicDrawData* mpPrev = nullptr;
    DynamicDrawData* mpNext = nullptr;
    // The record's own buffers (null until needed).
    RxVertexBuffer* mpVertexBuffer = nullptr;
    RxIndexBuffer* mpIndexBuffer = nullptr;
    RxVertexArray* mpVertexArray = nullptr;
    int32_t mVertexFormat = 0;
    // 0 no indices, 1 the static quad-list indices, 2 an index buffer of its own.
    int32_t mIndexMode = 0;
    // 1: the static corner quad is the instance buffer.
    int32_t mInstanced = 0;
    int32_t mVertexCapacity = 0;
    int32_t mIndexCapacity = 0;
    int32_t mVertexSize = 0;
    int32_t mLastUsedGeneration = 0;
    // The free records of the same format, index mode, instance flag and capacities, in the order freed.
    DynamicDrawData* mpClassPrev = nullptr;
    DynamicDrawData* mpClassNext = nullptr;
    DynamicDrawClass* mpClass = nullptr;
    // Grows with each move to the free list: which of two free records was freed later.
    uint64_t mFreeOrder = 0;
    // What the array binds: 0 the record's own buffer, else the serial of the shared buffer.
    uint32_t mVertexSerial = 0;
    uint32_t mIndexSerial = 0;
};

// A buffer that the acquisitions of one generation share, each taking the next range: one per vertex
// format, and one of 16-bit indices for every format. The frame's bytes reach it in one upload; between
// generations it is made anew, larger, when the last one asked for more than it held.
struct DynamicDrawShared {
    RxRenderResource* mpBuffer = nullptr; // an RxVertexBuffer, or the RxIndexBuffer
    uint32_t mSerial = 0;
    int32_t mElementSize = 0;
    int32_t mCapacity = 0;
    // This generation: elements handed out, and asked for (with what did not fit).
    int32_t mUsed = 0;
    int64_t mWanted = 0;
    int32_t mLastUsedGeneration = 0;
    // The generation's upload into the queue it was made for (cleared by the upload when it goes).
    std::atomic<DynamicDrawUpload*> mpUpload{nullptr};
    RenderResourceUpdateQueue* mpQueue = nullptr;
    int32_t mUploadGeneration = -1;
};

// Every record of one format, index mode, instance flag and pair of capacities, so that an acquisition
// looks at a few classes instead of every free record.
struct DynamicDrawClass {
    DynamicDrawClass* mpNext = nullptr;
    int32_t mVertexFormat = 0;
    int32_t mIndexMode = 0;
    int32_t mInstanced = 0;
    int32_t mVertexCapacity = 0;
    int32_t mIndexCapacity = 0;
    // Records of the class alive, free or in use; the class goes with the last.
    int32_t mRecords = 0;
    // The free ones, oldest first.
    DynamicDrawData* mpHead = nullptr;
    DynamicDrawData* mpTail = nullptr;
    // The latest free record known to be free long enough; every earlier one is too (null: none known).
    DynamicDrawData* mpReady = nullptr;
    // The records after mpReady come in runs, one per generation freed, oldest first: an acquisition moves
    // mpReady to the end of each run that has waited long enough instead of looking at its records.
    struct Run {
        DynamicDrawData* mpLast = nullptr;
        int32_t mGeneration = 0;
    };
    static constexpr int32_t kRuns = 4;
    Run mRuns[kRuns];
    int32_t mRunCount = 0;
};

struct DynamicDrawList {
    DynamicDrawData* mpHead = nullptr;
    DynamicDrawData* mpTail = nullptr;
    int32_t mCount = 0;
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

// The pool of dynamic draw data: records lent in the current generation, and free ones (oldest first).
// A record freed at the end of generation G is reused from G + 2 on, so that no queued frame still reads
// it; steady per-frame geometry creates no buffers after the first frames. The free records are also kept by
// class, so an acquisition costs a few class look-ups however many records are free.
//
// Belongs to the game thread that builds frames; the generation is also read by the thread that draws.
class DynamicDrawPool {
public:
    // The vertex write block (null when the queue has no room).
    static void* Acquire(DynamicDrawResult& result, int32_t format, int32_t vertices, int32_t indices, int32_t indexMode,
                         int32_t instanced, RenderResourceUpdateQueue* queue);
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
    static int32_t InUseCount();
    static int32_t FreeCount();
    // Free records from the head (oldest first).
    static DynamicDrawData* FirstFree() { return sFree.mpHead; }
    static DynamicDrawData* FirstInUse() { return sInUse.mpHead; }

private:
    using List = DynamicDrawList;
    static void Append(List& list, DynamicDrawData* record);
    static void Unlink(List& list, DynamicDrawData* record);
    static void ReleaseRecord(DynamicDrawData* record);
    static void ReleaseList(List& list);
    static DynamicDrawClass* FindClass(int32_t format, int32_t indexMode, int32_t instanced, int32_t vertexCapacity,
                                       int32_t indexCapacity);
    static void ClassAppend(DynamicDrawData* record);
    static void ClassUnlink(DynamicDrawData* record);
    static DynamicDrawData* LatestReady(DynamicDrawClass* cls, int32_t generation, int32_t gap);
    // A range of `count` elements of the shared buffer for this generation; null without room or memory.
    static uint8_t* TakeShared(DynamicDrawShared& shared, int32_t count, RenderResourceUpdateQueue* queue,
                               int32_t generation, int32_t& first);
    static bool UseOwnBuffers(DynamicDrawData* record, DynamicDrawResult& result, RenderResourceUpdateQueue* queue,
                              uint64_t frame, bool vertices, bool indices);
    // Between generations: a larger buffer where the last one was short; forgets the generation's ranges.
    static void ResizeShared(DynamicDrawShared& shared, bool indices, int32_t format);
    static uint64_t ReleaseShared(DynamicDrawShared& shared);

    static inline List sInUse;
    static inline List sFree;
    // Sorted by format, index mode, instance flag, vertex capacity, index capacity.
    static inline DynamicDrawClass* sClasses = nullptr;
    static inline uint64_t sFreeOrder = 0;
    static inline std::atomic<int32_t> sGeneration{0};
    static inline DynamicDrawShared sSharedVertices[kSharedFormats];
    static inline DynamicDrawShared sSharedIndices;
    static inline uint32_t sSharedSerial = 0;
};
