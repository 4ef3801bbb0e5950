/*
 * Checks the two allocators behind IRxAllocator. One takes blocks from the engine heap and gives
 * them back singly; the other cuts them from the calling thread's scratch stack, where space
 * returns only by rewinding to an earlier mark.
 */
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RxAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace rxallocatortest {

TEST(RxAllocator, HeapBuffersLiveOnTheEngineHeap) {
    const IRxAllocator& allocator = RxHeapAllocator::sInstance;
    void* block = allocator.Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(block));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4, 0u);
    allocator.Free(block);
    allocator.Free(nullptr);
}

TEST(RxAllocator, TemporaryBuffersComeFromTheScratchStackAndAreNotFreedOneByOne) {
    const IRxAllocator& allocator = RxFastTempAllocator::sInstance;
    const uint32_t mark = ScratchStack::Mark();
    const uint32_t freeBefore = ScratchStack::FreeSize();
    uint8_t* first = static_cast<uint8_t*>(allocator.Alloc(10));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
    allocator.Free(first);
    EXPECT_LT(ScratchStack::FreeSize(), freeBefore) << "Free gives nothing back";
    uint8_t* second = static_cast<uint8_t*>(allocator.Alloc(4));
    ASSERT_NE(second, nullptr);
    // The 10 bytes of the first block are rounded up to 12, the next multiple of 4.
    EXPECT_EQ(second, first + 12) << "the next block follows the freed one, aligned to 4";
    // Asking for one byte more than is free yields null, so callers must check the result.
    EXPECT_EQ(allocator.Alloc(ScratchStack::FreeSize() + 1), nullptr) << "more than the stack holds";
    ScratchStack::Rewind(mark);
    EXPECT_EQ(ScratchStack::FreeSize(), freeBefore);
}

TEST(RxAllocator, AThreadWithoutAScratchStackGetsNoTemporaryBuffer) {
    // Starts as non-null, so the null checked later must come from Alloc.
    void* temporary = reinterpret_cast<void*>(1);
    void* heap = nullptr;
    std::thread thread([&] {
        temporary = RxFastTempAllocator::sInstance.Alloc(64);
        heap = RxHeapAllocator::sInstance.Alloc(64);
    });
    thread.join();
    EXPECT_EQ(temporary, nullptr);
    EXPECT_NE(heap, nullptr);
    // The block was taken on a thread that has ended; heap blocks are not tied to their thread.
    RxHeapAllocator::sInstance.Free(heap);
}

} // namespace rxallocatortest
