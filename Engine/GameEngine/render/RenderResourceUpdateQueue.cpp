/*
 * Collects a frame's resource operations as records in linked lists, allocated from the frame's
 * linear heap, and later runs them list by list. The Add functions fill a record and append it
 * last, so a failed allocation never leaves a half-built record in a list. Flush works on the head
 * of each list and unlinks it only once its operation has succeeded, so a stopped flush resumes at
 * the same record. Texture requests that succeed move to a second list, which End finishes. Memory
 * shortfalls travel beside the queue in per-thread counters that Flush takes when it stops.
 */
#include "GameEngine/render/RenderResourceUpdateQueue.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// One pair per thread, so a flush reports only what failed on its own thread; bytes added on
// another thread stay there until that thread takes them.
thread_local uint32_t tHeapShortfall = 0;
thread_local uint32_t tDeviceShortfall = 0;

// Compares against UINT32_MAX - b because a + b could already have wrapped: a = 0xFFFFFFF0 and b =
// 0x20 would give 0x10, but a exceeds 0xFFFFFFDF, so the sum stays at UINT32_MAX.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

} // namespace

void RenderShortfall::AddHeap(uint32_t bytes) { tHeapShortfall = SaturatingAdd(tHeapShortfall, bytes); }
void RenderShortfall::AddDevice(uint32_t bytes) { tDeviceShortfall = SaturatingAdd(tDeviceShortfall, bytes); }

// Taking clears the counter, so the same lost bytes are not reported by two stopped flushes.
uint32_t RenderShortfall::TakeHeap() {
    const uint32_t bytes = tHeapShortfall;
    tHeapShortfall = 0;
    return bytes;
}

uint32_t RenderShortfall::TakeDevice() {
    const uint32_t bytes = tDeviceShortfall;
    tDeviceShortfall = 0;
    return bytes;
}

RenderResourceUpdateQueue::RenderResourceUpdateQueue(LinearHeap& heap)
    : mHeap(heap), mLargeBlockThreshold(heap.MinPageSize() / 2) {}

// Reading mpNext after Drop is fine: Drop frees the block and the command, while the record itself
// is frame heap memory and keeps its links.
RenderResourceUpdateQueue::~RenderResourceUpdateQueue() {
    // Records that never ran still own their blocks and commands.
    for (List& list : mLists)
        for (Record* record = list.mpHead; record; record = record->mpNext) Drop(record);
}

// The source tag picks the heap to free from; a frame heap block matches neither branch and is
// simply forgotten. Resetting the tag and pointers makes a second Drop of the same record do
// nothing.
void RenderResourceUpdateQueue::Drop(Record* record) {
    if (record->mBlockSource == eBlock_LockedHeap)
        LockedHeap::Free(record->mpBlock);
    else if (record->mBlockSource == eBlock_EngineHeap)
        EngineHeap::Free(record->mpBlock);
    record->mpBlock = nullptr;
    record->mBlockSource = eBlock_FrameHeap;
    if (record->mbOwnedCommand) EngineDelete(record->mpCommand);
    record->mpCommand = nullptr;
    record->mbOwnedCommand = false;
}

// Adding at the tail while Flush takes from the head makes operations within one list run in the
// order they were queued.
void RenderResourceUpdateQueue::Append(int32_t list, Record* record) {
    List& l = mLists[list];
    record->mpPrev = l.mpTail;
    record->mpNext = nullptr;
    if (l.mpTail)
        l.mpTail->mpNext = record;
    else
        l.mpHead = record;
    l.mpTail = record;
    ++l.mCount;
}

// The record must be in exactly this list: nothing checks it, and a wrong index would corrupt the
// other list's ends and count. Both links are cleared, so a caller walking the list has to read
// mpNext first.
void RenderResourceUpdateQueue::Unlink(int32_t list, Record* record) {
    List& l = mLists[list];
    if (record->mpPrev)
        record->mpPrev->mpNext = record->mpNext;
    else
        l.mpHead = record->mpNext;
    if (record->mpNext)
        record->mpNext->mpPrev = record->mpPrev;
    else
        l.mpTail = record->mpPrev;
    record->mpPrev = record->mpNext = nullptr;
    --l.mCount;
}

// Finished texture requests count too, so the total can stay above zero after a successful flush
// until End has run.
int32_t RenderResourceUpdateQueue::TotalCount() const {
    int32_t total = 0;
    for (const List& list : mLists) total += list.mCount;
    return total;
}

void* RenderResourceUpdateQueue::AddParameterWrite(RxEffectParameterBuffer* target, uint32_t byteOffset,
                                                   uint32_t byteCount) {
    Record* record = mHeap.New<Record>();
    if (!record) {
        ++mDroppedWrites;
        mDroppedBytes += byteCount;
        return nullptr;
    }
    void* block = AllocBlock(record, byteCount);
    if (!block) {
        // The record stays in the frame heap unlinked; the write is lost, never handed out as null.
        ++mDroppedWrites;
        mDroppedBytes += byteCount;
        return nullptr;
    }
    record->mpTarget = target;
    record->mpBlock = block;
    record->mOffset = byteOffset;
    record->mByteCount = byteCount;
    Append(eList_ParameterWrite, record);
    return block;
}

void* RenderResourceUpdateQueue::AllocBlock(Record* record, uint32_t bytes) {
    void* block = nullptr;
    // With a smallest page of 65536 bytes the threshold is 32768: a block of exactly 32768 still
    // comes from the frame heap, one of 32769 does not.
    if (bytes <= mLargeBlockThreshold) {
        // A size of zero asks for one byte, so an empty write still gets a real pointer and is not
        // mistaken for a failed one.
        block = mHeap.Alloc(bytes ? bytes : 1, 16);
    } else {
        // Large blocks would waste frame pages: the locked heap, else the engine heap; both free them.
        block = LockedHeap::Alloc(bytes, 16);
        // The tag is set only after its heap has delivered. When both fail it stays
        // eBlock_FrameHeap and there is nothing to free.
        if (block) {
            record->mBlockSource = eBlock_LockedHeap;
        } else if ((block = EngineHeap::Alloc(bytes, 16))) {
            record->mBlockSource = eBlock_EngineHeap;
        }
    }
    return block;
}

void* RenderResourceUpdateQueue::AddVertexUpload(RxVertexBuffer* target, RxRenderResource* dependent, int32_t count,
                                                 int32_t vertexSize, int32_t usage) {
    // Zero stands for the buffer's own value. Without a target it stays zero and the upload is an
    // empty one.
    if (count == 0 && target) count = target->mNumVerts;
    if (vertexSize == 0 && target) vertexSize = target->mVertSize;
    // Multiplied in 64 bits so that an oversized request is seen: 70000 vertices of 65536 bytes
    // are 4587520000 bytes and get refused, where 32 bits would have wrapped to 292552704 and
    // given a block far too small. Negative values are clamped here only to keep the conversion
    // sane; the next line rejects them.
    const uint64_t bytes = uint64_t(std::max(count, 0)) * uint64_t(std::max(vertexSize, 0));
    if (count < 0 || vertexSize < 0 || bytes > UINT32_MAX) return nullptr;
    Record* record = mHeap.New<Record>();
    if (!record) return nullptr;
    void* block = AllocBlock(record, uint32_t(bytes));
    if (!block) return nullptr;
    record->mpTarget = target;
    record->mpDependent = dependent;
    record->mUsage = usage;
    record->mpBlock = block;
    record->mCount = count;
    record->mElementSize = vertexSize;
    Append(eList_VertexUpload, record);
    return block;
}

void* RenderResourceUpdateQueue::AddIndexUpload(RxIndexBuffer* target, RxRenderResource* dependent, int32_t count,
                                                int32_t usage) {
    if (count == 0 && target) count = target->mNumIndicies;
    if (count < 0) return nullptr;
    Record* record = mHeap.New<Record>();
    if (!record) return nullptr;
    // Cannot overflow: the largest count, 2147483647, gives 4294967294 bytes.
    void* block = AllocBlock(record, uint32_t(count) * 2u);
    if (!block) return nullptr;
    record->mpTarget = target;
    record->mpDependent = dependent;
    record->mUsage = usage;
    record->mpBlock = block;
    record->mCount = count;
    record->mElementSize = 2;
    Append(eList_IndexUpload, record);
    return block;
}

void RenderResourceUpdateQueue::AddVertexBufferCreate(RxVertexBuffer* buffer) {
    if (!buffer || !buffer->HasKeptData()) return;
    if (Record* record = mHeap.New<Record>()) {
        record->mpTarget = buffer;
        Append(eList_VertexCreate, record);
    }
}

void RenderResourceUpdateQueue::AddIndexBufferCreate(RxIndexBuffer* buffer) {
    if (!buffer || !buffer->HasKeptData()) return;
    if (Record* record = mHeap.New<Record>()) {
        record->mpTarget = buffer;
        Append(eList_IndexCreate, record);
    }
}

void RenderResourceUpdateQueue::AddTextureRequest(RxTexture* texture, int32_t kind, float levels) {
    if (!texture || !texture->HasStreamData()) return;
    if (Record* record = mHeap.New<Record>()) {
        record->mpTarget = texture;
        // The kind travels in mValue, where both the switch in Flush and the test in End read it
        // back.
        record->mValue = uint32_t(kind);
        record->mFloatValue = levels;
        Append(eList_TextureRequest, record);
    }
}

// Needs no Drop, since a texture request owns neither a block nor a command. Requests that already
// finished are in the other list and stay for End.
void RenderResourceUpdateQueue::RemoveTextureRequests(RxTexture* texture) {
    for (Record* record = mLists[eList_TextureRequest].mpHead; record;) {
        Record* next = record->mpNext;
        if (record->mpTarget == texture) Unlink(eList_TextureRequest, record);
        record = next;
    }
}

RenderResourceUpdateQueue::Record* RenderResourceUpdateQueue::AddGradientFill(RxTexture* texture, const float from[4],
                                                                              const float to[4], int32_t steps) {
    Record* record = mHeap.New<Record>();
    if (!record) return nullptr;
    record->mpTarget = texture;
    // Start colour in elements 0 to 3, end colour in 4 to 7, the layout Flush unpacks. The values
    // are copied, so the caller's arrays may go away before the flush.
    for (int i = 0; i < 4; ++i) {
        record->mColors[i] = from[i];
        record->mColors[4 + i] = to[i];
    }
    record->mValue = uint32_t(steps);
    Append(eList_GradientFill, record);
    return record;
}

RenderResourceUpdateQueue::Record* RenderResourceUpdateQueue::AddCommand(RxRenderResource* target,
                                                                         RenderResourceCommand* command,
                                                                         uint32_t value, bool owned) {
    Record* record = mHeap.New<Record>();
    if (!record) {
        // Ownership passes with the call, even when it fails, so the caller must not touch an
        // owned command after a null answer. A command that is not owned stays the caller's.
        if (owned) EngineDelete(command);
        return nullptr;
    }
    record->mpTarget = target;
    record->mpCommand = command;
    record->mValue = value;
    record->mbOwnedCommand = owned;
    Append(eList_Command, record);
    return record;
}

// Records hold plain pointers, so a resource has to leave the queue before it is destroyed or
// Flush would call into it. A match on the dependent drops the whole upload, even when its target
// buffer lives on.
void RenderResourceUpdateQueue::RemoveResource(RxRenderResource* resource) {
    if (!resource) return;
    for (int32_t list = 0; list < eList_Count; ++list) {
        for (Record* record = mLists[list].mpHead; record;) {
            Record* next = record->mpNext;
            if (record->mpTarget == resource || record->mpDependent == resource) {
                Unlink(list, record);
                Drop(record);
            }
            record = next;
        }
    }
}

// The run order is not the order of ListIndex: texture requests come first, vertex and index
// uploads last. Each loop reads the head afresh, because an operation may itself change the list.
bool RenderResourceUpdateQueue::Flush(uint32_t& heapShortfall, uint32_t& deviceShortfall) {
    auto stop = [&] {
        heapShortfall = RenderShortfall::TakeHeap();
        deviceShortfall = RenderShortfall::TakeDevice();
        return false;
    };
    while (Record* record = mLists[eList_TextureRequest].mpHead) {
        if (auto* texture = static_cast<RxTexture*>(record->mpTarget)) {
            bool done = false;
            switch (record->mValue) {
            case 0: done = texture->RequestMipsOptional(record->mFloatValue); break;
            case 1:
                texture->StampStreamFrame();
                done = texture->RequestMips(record->mFloatValue);
                break;
            case 2:
                texture->StampStreamFrame();
                done = texture->RequestAllMips();
                break;
            default: break;
            }
            // Loading every level at once takes the texture's requests out of the frame being built, which is
            // this one when frames are drawn in place.
            if (mLists[eList_TextureRequest].mpHead != record) continue;
            if (!done) return stop();
            // Unlink has to come before Append, which overwrites both links. The record keeps its
            // texture and kind, which End still needs.
            Unlink(eList_TextureRequest, record);
            Append(eList_FinishedTextureRequest, record);
        } else {
            Unlink(eList_TextureRequest, record);
        }
    }
    // Buffers made from kept data, then commands, before the writes that may fill what they made.
    while (Record* record = mLists[eList_VertexCreate].mpHead) {
        // A null target counts as done. On failure the record stays at the head, so the retry
        // repeats this creation but none that already succeeded.
        if (record->mpTarget && !static_cast<RxVertexBuffer*>(record->mpTarget)->UploadKeptData()) return stop();
        Unlink(eList_VertexCreate, record);
        Drop(record);
    }
    while (Record* record = mLists[eList_IndexCreate].mpHead) {
        if (record->mpTarget && !static_cast<RxIndexBuffer*>(record->mpTarget)->UploadKeptData()) return stop();
        Unlink(eList_IndexCreate, record);
        Drop(record);
    }
    while (Record* record = mLists[eList_Command].mpHead) {
        // A null target makes the operation a no-op that completes.
        if (record->mpTarget && record->mpCommand && !record->mpCommand->Execute(record->mValue, record->mpTarget))
            return stop();
        Unlink(eList_Command, record);
        // An owned command is destroyed only here, after Execute has answered true; a false answer
        // leaves it alive for the next try.
        Drop(record);
    }
    while (Record* record = mLists[eList_GradientFill].mpHead) {
        if (auto* texture = static_cast<RxTexture*>(record->mpTarget)) {
            const float* c = record->mColors;
            // The fill reports no result and so cannot stop the flush. Its record owns nothing
            // that Drop would have to free.
            texture->FillToonGradient(Color(c[0], c[1], c[2], c[3]), Color(c[4], c[5], c[6], c[7]), int32_t(record->mValue));
        }
        Unlink(eList_GradientFill, record);
    }
    while (Record* record = mLists[eList_ParameterWrite].mpHead) {
        if (RxEffectParameterBuffer* buffer = static_cast<RxEffectParameterBuffer*>(record->mpTarget))
            buffer->Write(record->mOffset, record->mpBlock, record->mByteCount);
        Unlink(eList_ParameterWrite, record);
        // A large block is freed here, so the buffer must have taken the bytes by the time Write
        // returns.
        Drop(record);
    }
    if (!RunUploads()) return stop();
    heapShortfall = 0;
    deviceShortfall = 0;
    return true;
}

namespace {

// The dependent's device binding of the buffer goes with the buffer.
void DropBinding(RenderResourceUpdateQueue::Record* record) {
    // The dependent may be null or some other kind of resource; the cast then yields null and
    // nothing is cleared.
    if (auto* array = dynamic_cast<RxVertexArray*>(record->mpDependent)) array->ClearEffectData();
    // Forgotten at once, so that a retry after a failed creation does not clear the binding a
    // second time.
    record->mpDependent = nullptr;
}

} // namespace

// Answers false with the failing record still at the head and its block still allocated, so a
// later flush can upload the same data again.
bool RenderResourceUpdateQueue::RunUploads() {
    while (Record* record = mLists[eList_VertexUpload].mpHead) {
        if (auto* buffer = static_cast<RxVertexBuffer*>(record->mpTarget)) {
            const size_t bytes = size_t(record->mCount) * size_t(record->mElementSize);
            // An existing device buffer is reused when it has room and matches in vertex size and
            // usage: one of 1000 vertices of 32 bytes takes 600 in place by writing 19200 bytes,
            // while 1200 vertices make it anew.
            if (buffer->GetDeviceBuffer() && buffer->mNumVerts >= record->mCount &&
                buffer->mVertSize == record->mElementSize && buffer->mUsage == record->mUsage) {
                if (!buffer->WriteDevice(record->mpBlock, uint32_t(bytes))) return false;
            } else {
                // Cleared before Create replaces the device buffer, so the vertex array does not
                // keep a binding to the old one.
                if (buffer->GetDeviceBuffer()) DropBinding(record);
                if (!buffer->Create(record->mCount, record->mElementSize, record->mUsage, record->mpBlock)) return false;
            }
        }
        Unlink(eList_VertexUpload, record);
        Drop(record);
    }
    while (Record* record = mLists[eList_IndexUpload].mpHead) {
        if (auto* buffer = static_cast<RxIndexBuffer*>(record->mpTarget)) {
            // Queued indices are 16-bit, so a buffer in another format is made anew however large
            // it is.
            if (buffer->GetDeviceBuffer() && buffer->mNumIndicies >= record->mCount &&
                buffer->mFormat == RxIndexBuffer::eFormat_Index16 && buffer->mUsage == record->mUsage) {
                if (!buffer->WriteDevice(record->mpBlock, uint32_t(record->mCount) * 2u)) return false;
            } else {
                if (buffer->GetDeviceBuffer()) DropBinding(record);
                if (!buffer->Create(record->mCount, RxIndexBuffer::eFormat_Index16, record->mUsage, record->mpBlock))
                    return false;
            }
        }
        Unlink(eList_IndexUpload, record);
        Drop(record);
    }
    return true;
}

// Handles only the requests that Flush completed; those still waiting in eList_TextureRequest are
// left alone. The stream frame advances once per call, before any texture continues or waits.
void RenderResourceUpdateQueue::End() {
    RxTexture::AdvanceStreamFrame();
    while (Record* record = mLists[eList_FinishedTextureRequest].mpHead) {
        if (auto* texture = static_cast<RxTexture*>(record->mpTarget)) {
            if (record->mValue == 2)
                texture->WaitStreamRequests();
            else
                texture->ContinueStreaming();
        }
        Unlink(eList_FinishedTextureRequest, record);
        Drop(record);
    }
}

void* RenderResourceUpdateQueue::AddVertexUploadWithFormat(RxVertexBuffer* target, int32_t format, int32_t count) {
    const int32_t size = DynamicVertexSize(format);
    // An unknown size must stop here: passed on as zero, it would mean the buffer's current vertex
    // size to AddVertexUpload.
    return size > 0 ? AddVertexUpload(target, nullptr, count, size, RxVertexBuffer::eUsage_Static) : nullptr;
}
