#include "GameEngine/render/RenderResourceUpdateQueue.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/render/RxEffectParameters.h"

namespace {

thread_local uint32_t tHeapShortfall = 0;
thread_local uint32_t tDeviceShortfall = 0;

uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

} // namespace

void RenderShortfall::AddHeap(uint32_t bytes) { tHeapShortfall = SaturatingAdd(tHeapShortfall, bytes); }
void RenderShortfall::AddDevice(uint32_t bytes) { tDeviceShortfall = SaturatingAdd(tDeviceShortfall, bytes); }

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

RenderResourceUpdateQueue::~RenderResourceUpdateQueue() {
    // Records that never ran still own their blocks and commands.
    for (List& list : mLists)
        for (Record* record = list.mpHead; record; record = record->mpNext) Drop(record);
}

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
    void* block = nullptr;
    if (byteCount <= mLargeBlockThreshold) {
        block = mHeap.Alloc(byteCount ? byteCount : 1, 16);
    } else {
        // Large blocks would waste frame pages: the locked heap, else the engine heap; both free them.
        block = LockedHeap::Alloc(byteCount, 16);
        if (block) {
            record->mBlockSource = eBlock_LockedHeap;
        } else if ((block = EngineHeap::Alloc(byteCount, 16))) {
            record->mBlockSource = eBlock_EngineHeap;
        }
    }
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

RenderResourceUpdateQueue::Record* RenderResourceUpdateQueue::AddCommand(RxRenderResource* target,
                                                                         RenderResourceCommand* command,
                                                                         uint32_t value, bool owned) {
    Record* record = mHeap.New<Record>();
    if (!record) {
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

void RenderResourceUpdateQueue::RemoveResource(RxRenderResource* resource) {
    if (!resource) return;
    for (int32_t list = 0; list < eList_Count; ++list) {
        for (Record* record = mLists[list].mpHead; record;) {
            Record* next = record->mpNext;
            if (record->mpTarget == resource) {
                Unlink(list, record);
                Drop(record);
            }
            record = next;
        }
    }
}

bool RenderResourceUpdateQueue::Flush(uint32_t& heapShortfall, uint32_t& deviceShortfall) {
    auto stop = [&] {
        heapShortfall = RenderShortfall::TakeHeap();
        deviceShortfall = RenderShortfall::TakeDevice();
        return false;
    };
    // Commands run before the writes that may fill what they made.
    while (Record* record = mLists[eList_Command].mpHead) {
        // A null target makes the operation a no-op that completes.
        if (record->mpTarget && record->mpCommand && !record->mpCommand->Execute(record->mValue, record->mpTarget))
            return stop();
        Unlink(eList_Command, record);
        Drop(record);
    }
    while (Record* record = mLists[eList_ParameterWrite].mpHead) {
        if (RxEffectParameterBuffer* buffer = static_cast<RxEffectParameterBuffer*>(record->mpTarget))
            buffer->Write(record->mOffset, record->mpBlock, record->mByteCount);
        Unlink(eList_ParameterWrite, record);
        Drop(record);
    }
    heapShortfall = 0;
    deviceShortfall = 0;
    return true;
}

void RenderResourceUpdateQueue::End() {
    while (Record* record = mLists[eList_FinishedTextureRequest].mpHead) {
        Unlink(eList_FinishedTextureRequest, record);
        Drop(record);
    }
}
