#include "GameEngine/core/TempBuffer.h"

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"

#include <cstring>
#include <mutex>

TempBuffer::TempBuffer(ZeroedWordsTag, uint32_t count) { AllocateZeroed(uint64_t(count) * 4, 4); }

TempBuffer::TempBuffer(ZeroedBytesTag, uint32_t count) { AllocateZeroed(count, 1); }

void TempBuffer::AllocateZeroed(uint64_t size, uint32_t alignment) {
    if (size > UINT32_MAX) return;
    if (Allocate(static_cast<uint32_t>(size), alignment)) std::memset(mpData, 0, mSize);
}

void* TempBuffer::Allocate(uint32_t size, uint32_t alignment) {
    if (mpData || size == 0) return nullptr;
    // A mark is signed; a stack too large to express one is not used.
    const uint32_t mark = ScratchStack::Mark();
    if (mark <= INT32_MAX) {
        mpData = ScratchStack::Alloc(size, alignment);
        if (mpData) {
            mSize = size;
            mMark = static_cast<int32_t>(mark);
            return mpData;
        }
    }
    // The fall-back is expected on threads with small stacks: it is marked on the console (level 3, no
    // channel) without a line of its own.
    if (ConsoleBase* console = ConsoleBase::Instance()) {
        std::lock_guard<std::recursive_mutex> guard(ConsoleBase::Lock());
        console->mLevel = 3;
        console->mChannel = nullptr;
    }
    mpData = EngineHeap::AllocCategory(0, size, alignment);
    mSize = mpData ? size : 0;
    mMark = -1;
    return mpData;
}

void TempBuffer::Release() {
    if (!mpData) return;
    if (mMark < 0)
        EngineHeap::Free(mpData);
    else
        ScratchStack::Rewind(static_cast<uint32_t>(mMark));
    mpData = nullptr;
    mSize = 0;
    mMark = -1;
}
