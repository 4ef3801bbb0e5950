#pragma once

#include "GameEngine/render/RxRenderResource.h"

#include <cstdint>

class LinearHeap;
class RxEffectParameterBuffer;
class RxIndexBuffer;
class RxTexture;
class RxVertexBuffer;

// Work done on the thread that draws before a frame executes: a command runs with its value and target and
// answers whether it completed (false stops the flush, to be retried later). Owned commands are destroyed
// (EngineDelete) after they completed or when their record is dropped unrun.
class RenderResourceCommand {
public:
    virtual ~RenderResourceCommand() = default;
    virtual bool Execute(uint32_t value, RxRenderResource* target) = 0;
};

// Bytes the calling thread could not get for render resources since they were last taken: main memory and
// video memory. Failed creations add to them; a flush that stops takes them as its frame's shortfall.
namespace RenderShortfall {
void AddHeap(uint32_t bytes);
void AddDevice(uint32_t bytes);
uint32_t TakeHeap();
uint32_t TakeDevice();
} // namespace RenderShortfall

// The resource operations a frame carries to the thread that draws, in its frame heap.
//
// Lifecycle: made by the frame's reset; the game thread appends while the frame is built; the thread that
// draws flushes it (several times when a flush stops and the frame is retried) and ends it once; the next
// reset of the frame destroys it, freeing the owned upload blocks and commands of records that never ran.
class RenderResourceUpdateQueue {
public:
    enum ListIndex : int32_t {
        eList_ParameterWrite = 0,
        eList_VertexUpload,
        eList_IndexUpload,
        eList_VertexCreate,
        eList_IndexCreate,
        eList_Command,
        eList_TextureRequest,
        eList_FinishedTextureRequest,
        eList_GradientFill,
        eList_Count,
    };
    // Where an upload block came from.
    enum BlockSource : uint8_t { eBlock_FrameHeap = 0, eBlock_LockedHeap = 1, eBlock_EngineHeap = 2 };

    struct Record {
        Record* mpPrev = nullptr;
        Record* mpNext = nullptr;
        RxRenderResource* mpTarget = nullptr;
        // Parameter writes.
        void* mpBlock = nullptr;
        BlockSource mBlockSource = eBlock_FrameHeap;
        uint32_t mOffset = 0;
        uint32_t mByteCount = 0;
        // Vertex and index uploads: the resource bound to the buffer (its device binding goes when the buffer
        // is made anew), the usage passed to creation, the element count and size.
        RxRenderResource* mpDependent = nullptr;
        int32_t mUsage = 0;
        int32_t mCount = 0;
        int32_t mElementSize = 0;
        // Texture requests: the kind in mValue and the level count; gradient fills: two colours and the steps.
        float mFloatValue = 0.0f;
        float mColors[8] = {0, 0, 0, 1, 0, 0, 0, 1};
        // Commands.
        RenderResourceCommand* mpCommand = nullptr;
        uint32_t mValue = 0;
        bool mbOwnedCommand = false;
    };

    struct List {
        int32_t mCount = 0;
        Record* mpHead = nullptr;
        Record* mpTail = nullptr;
    };

    explicit RenderResourceUpdateQueue(LinearHeap& heap);
    ~RenderResourceUpdateQueue();
    RenderResourceUpdateQueue(const RenderResourceUpdateQueue&) = delete;
    RenderResourceUpdateQueue& operator=(const RenderResourceUpdateQueue&) = delete;

    // A 16-byte aligned block of byteCount bytes for the caller to fill, copied into the buffer at the flush.
    // Null when no memory can be had: nothing is queued and the bytes count as dropped.
    void* AddParameterWrite(RxEffectParameterBuffer* target, uint32_t byteOffset, uint32_t byteCount);
    // A block of count x size bytes (0: the buffer's current count and vertex size) that the thread that
    // draws copies into the buffer, reusing its device buffer when it is large enough and alike, else making
    // it anew. Null when no memory can be had (nothing is queued).
    void* AddVertexUpload(RxVertexBuffer* target, RxRenderResource* dependent, int32_t count, int32_t vertexSize, int32_t usage);
    // The same of a per-frame vertex format (static, no dependent).
    void* AddVertexUploadWithFormat(RxVertexBuffer* target, int32_t format, int32_t count);
    // The same with 16-bit indices.
    void* AddIndexUpload(RxIndexBuffer* target, RxRenderResource* dependent, int32_t count, int32_t usage);
    // The buffer's device buffer is made from its kept data; nothing for null or a buffer without kept data.
    void AddVertexBufferCreate(RxVertexBuffer* buffer);
    void AddIndexBufferCreate(RxIndexBuffer* buffer);
    // Kind 0 wants the levels, 1 requires them, 2 requires all; nothing for a texture that does not stream.
    void AddTextureRequest(RxTexture* texture, int32_t kind, float levels);
    void RemoveTextureRequests(RxTexture* texture);
    // The texture becomes a 64 x 1 ramp of `steps` bands from one colour to the other.
    Record* AddGradientFill(RxTexture* texture, const float from[4], const float to[4], int32_t steps);
    // Null when the frame heap cannot give the record (an owned command is then destroyed).
    Record* AddCommand(RxRenderResource* target, RenderResourceCommand* command, uint32_t value, bool owned);
    // Every record naming the resource leaves the queue; owned commands and blocks are freed.
    void RemoveResource(RxRenderResource* resource);

    // Thread that draws: runs every list in order; false at the first operation that cannot complete, with
    // the shortfall pair set and every record from that one on still queued.
    bool Flush(uint32_t& heapShortfall, uint32_t& deviceShortfall);
    void End();

    int32_t Count(int32_t list) const { return mLists[list].mCount; }
    int32_t TotalCount() const;
    const List& GetList(int32_t list) const { return mLists[list]; }
    // Writes dropped because no block could be had, and their bytes.
    uint32_t GetDroppedWrites() const { return mDroppedWrites; }
    uint64_t GetDroppedBytes() const { return mDroppedBytes; }
    uint32_t GetLargeBlockThreshold() const { return mLargeBlockThreshold; }

private:
    void Append(int32_t list, Record* record);
    void Unlink(int32_t list, Record* record);
    // Frees what the record owns.
    static void Drop(Record* record);
    // A 16-byte aligned block for the record: the frame heap, or for large ones the locked or engine heap.
    void* AllocBlock(Record* record, uint32_t bytes);
    bool RunUploads();

    LinearHeap& mHeap;
    List mLists[eList_Count];
    uint32_t mLargeBlockThreshold;
    uint32_t mDroppedWrites = 0;
    uint64_t mDroppedBytes = 0;
};
