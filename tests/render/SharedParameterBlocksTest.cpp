// The update queue's parameter writes, commands, upload blocks and retries, and the shared parameter blocks
// built on it.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/SharedParameterBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fails its first `failures` runs, adding a shortfall each time.
class ScriptedCommand : public RenderResourceCommand {
public:
    // The counters live in the test and not in the command, because the queue destroys the command
    // and the test still reads them afterwards.
    ScriptedCommand(int32_t failures, int32_t* runs, int32_t* destroyed = nullptr)
        : mFailures(failures), mpRuns(runs), mpDestroyed(destroyed) {}
    ~ScriptedCommand() override {
        if (mpDestroyed) ++*mpDestroyed;
    }
    // A failing run still counts as a run. Each failure uses up one of mFailures, so a command
    // made with 1 fails once and then succeeds. With a value of 100 it reports 100 missing from
    // the heap and 200 from the device.
    bool Execute(uint32_t value, RxRenderResource*) override {
        ++*mpRuns;
        if (mFailures > 0) {
            --mFailures;
            RenderShortfall::AddHeap(value);
            RenderShortfall::AddDevice(value * 2);
            return false;
        }
        return true;
    }
    int32_t mFailures;
    int32_t* mpRuns;
    int32_t* mpDestroyed;
};

// The first command runs, the second fails, and the write behind them waits. The second flush
// starts at the command that failed, so in the end the first has run once and the second twice.
TEST(UpdateQueue, FailedFlushResumesAtTheFailedRecord) {
    LinearHeap heap(0x80000);
    RxEffectParameterBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(8, 0));
    int32_t runsA = 0, runsB = 0, destroyed = 0;
    {
        RenderResourceUpdateQueue* queue = heap.New<RenderResourceUpdateQueue>(heap);
        // Set to 9 so that the zero sum afterwards shows that Flush writes both, even with nothing
        // to do.
        uint32_t main = 9, video = 9;
        EXPECT_TRUE(queue->Flush(main, video)) << "an empty queue completes";
        EXPECT_EQ(main + video, 0u);
        queue->AddCommand(&buffer, EngineNew<ScriptedCommand>(0, &runsA, &destroyed), 0, true);
        queue->AddCommand(&buffer, EngineNew<ScriptedCommand>(1, &runsB, &destroyed), 100, true);
        // Offset and size are in bytes: 8 and 8 reach mpData[2] and mpData[3]. The caller fills
        // the returned block after the call and before the flush that copies it.
        float* block = static_cast<float*>(queue->AddParameterWrite(&buffer, 8, 8));
        ASSERT_NE(block, nullptr);
        block[0] = 4.0f;
        block[1] = 5.0f;
        EXPECT_FALSE(queue->Flush(main, video));
        EXPECT_EQ(main, 100u);
        EXPECT_EQ(video, 200u);
        EXPECT_EQ(queue->Count(RenderResourceUpdateQueue::eList_Command), 1) << "the command that ran is gone";
        EXPECT_EQ(buffer.mpData[2], 0.0f) << "writes wait behind the failed command";
        EXPECT_TRUE(queue->Flush(main, video));
        EXPECT_EQ(runsA, 1);
        EXPECT_EQ(runsB, 2);
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(buffer.mpData[2], 4.0f);
        EXPECT_EQ(buffer.mpData[3], 5.0f);
    }
    // Reset while the buffer and the counters, which are declared after the heap, still exist.
    heap.Reset();
}

TEST(UpdateQueue, OwnedBlocksAndCommandsGoWhenTheirRecordIsDroppedUnrun) {
    // The locked heap is shared by the whole program, so its state is noted here and put back at
    // the end.
    const bool lockedHeap = LockedHeap::Exists();
    // With the locked heap large blocks come from its region, without it from the engine heap.
    for (bool withLockedHeap : {true, false}) {
        if (withLockedHeap)
            LockedHeap::Create();
        else
            LockedHeap::Destroy();
        LinearHeap heap(0x80000);
        // The second buffer gets no storage: its records are removed before a flush could write to
        // it.
        RxEffectParameterBuffer buffer, other;
        ASSERT_TRUE(buffer.Allocate(0x40000, 0));
        int32_t runs = 0, destroyed = 0;
        RenderResourceUpdateQueue* queue = heap.New<RenderResourceUpdateQueue>(heap);
        // Taken after the buffer has its storage, so that the comparison at the end covers only
        // what the queue's records took and gave back.
        const int64_t before = EngineHeap::BytesInUse();
        const uint64_t regionBefore = LockedHeap::RegionBytesUsed();
        // Sixteen bytes past the threshold, so that both writes take the path for large blocks.
        const uint32_t large = queue->GetLargeBlockThreshold() + 16;
        EXPECT_EQ(queue->GetLargeBlockThreshold(), 0x40000u);
        ASSERT_NE(queue->AddParameterWrite(&buffer, 0, large), nullptr);
        ASSERT_NE(queue->AddParameterWrite(&other, 0, large), nullptr);
        queue->AddCommand(&other, EngineNew<ScriptedCommand>(0, &runs, &destroyed), 0, true);
        // Removal frees what the removed records own.
        queue->RemoveResource(&other);
        EXPECT_EQ(destroyed, 1);
        // Two of the three records named the other buffer, a write and a command; the write to the
        // first buffer stays.
        EXPECT_EQ(queue->TotalCount(), 1);
        // The frame's reset drops the rest unrun.
        heap.Reset();
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(EngineHeap::BytesInUse(), before) << "no upload block outlives its record";
        EXPECT_EQ(LockedHeap::RegionBytesUsed(), regionBefore);
    }
    if (lockedHeap)
        LockedHeap::Create();
    else
        LockedHeap::Destroy();
}

TEST(UpdateQueue, LargeBlocksFallBackToTheEngineHeap) {
    const bool lockedHeap = LockedHeap::Exists();
    LockedHeap::Destroy();
    LinearHeap heap(0x80000);
    RxEffectParameterBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(0x30000, 0));
    RenderResourceUpdateQueue* queue = heap.New<RenderResourceUpdateQueue>(heap);
    // The size is above the 0x40000 threshold that a queue on a heap of this size has, and with no
    // locked heap the block has to come from the engine heap.
    void* block = queue->AddParameterWrite(&buffer, 0, 0x50000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(block));
    EXPECT_EQ(queue->GetList(RenderResourceUpdateQueue::eList_ParameterWrite).mpHead->mBlockSource,
              RenderResourceUpdateQueue::eBlock_EngineHeap);
    std::memset(block, 0, 0x50000);
    static_cast<float*>(block)[1] = 3.0f;
    uint32_t main = 0, video = 0;
    EXPECT_TRUE(queue->Flush(main, video));
    EXPECT_EQ(buffer.mpData[1], 3.0f);
    // A block nobody can give is dropped and counted, never handed out.
    EXPECT_EQ(queue->AddParameterWrite(&buffer, 0, 0xFFFFFFF0u), nullptr);
    // The size is 16 short of 2^32, where adding 16 in 32 bits would wrap to zero. The write
    // leaves no record behind, only this count.
    EXPECT_EQ(queue->GetDroppedWrites(), 1u);
    EXPECT_EQ(queue->TotalCount(), 0);
    heap.Reset();
    if (lockedHeap) LockedHeap::Create();
}

class SharedBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitEffectParameterTables();
        SharedParameterBlocks::Create();
        mpQueue = mHeap.New<RenderResourceUpdateQueue>(mHeap);
    }
    // The heap goes first because the queue in it may still hold writes that point to the pools'
    // buffers.
    void TearDown() override {
        mHeap.Reset();
        SharedParameterBlocks::Destroy();
    }
    const SharedParameterPool& Pool(int32_t index) { return SharedParameterBlocks::Get()->GetPool(index); }

    LinearHeap mHeap{0x80000};
    RenderResourceUpdateQueue* mpQueue = nullptr;
};

// The hash starts at 0 and for each byte multiplies by 0x01000193, then XORs the byte in. 1.0f is
// the bytes 00 00 80 3F: the zeros leave 0, the next byte gives 0x80, the product is 0x8000C980,
// and 0x3F makes it 0x8000C9BF. 0.0f and -0.0f compare equal but hash differently, since the bytes
// count.
TEST(SharedBlockHash, FnvFromZero) {
    const struct {
        float value;
        uint32_t hash;
    } kCases[] = {{0.0f, 0u}, {-0.0f, 0x80u}, {1.0f, 0x8000C9BFu}};
    for (const auto& c : kCases) EXPECT_EQ(HashSharedDescription(&c.value, 4), c.hash) << c.value;
}

TEST_F(SharedBlocksTest, EqualDescriptionsShareOneUploadedBlock) {
    SharedParameterBlocks* blocks = SharedParameterBlocks::Get();
    RxMaterialDesc desc;
    desc.mVertexColorGamma = 1.0f;
    SharedBlockHandle a, b;
    const int32_t offsetA = blocks->GetMaterialBlock(a, nullptr, mpQueue, desc);
    const int32_t offsetB = blocks->GetMaterialBlock(b, nullptr, mpQueue, desc);
    EXPECT_EQ(offsetA, offsetB);
    EXPECT_EQ(a.mSlot, b.mSlot);
    EXPECT_EQ(mpQueue->Count(RenderResourceUpdateQueue::eList_ParameterWrite), 1);
    // A holder asking again for its own block keeps it: no free, no upload.
    SharedBlockHandle only;
    RxMaterialDesc single;
    single.mVertexColorGamma = 3.0f;
    const int32_t offset = blocks->GetMaterialBlock(only, nullptr, mpQueue, single);
    // This handle is the block's sole holder. Letting go of the block before looking it up would
    // free the slot and queue a further upload.
    EXPECT_EQ(blocks->GetMaterialBlock(only, nullptr, mpQueue, single), offset);
    EXPECT_EQ(mpQueue->Count(RenderResourceUpdateQueue::eList_ParameterWrite), 2);
    blocks->ReleaseMaterialBlock(only);
    // The last handle frees the slot; asking again uploads again.
    blocks->ReleaseMaterialBlock(a);
    blocks->ReleaseMaterialBlock(b);
    EXPECT_TRUE(b.IsNone());
    EXPECT_EQ(Pool(SharedParameterBlocks::ePool_Material).mMap.size(), 0u);
    blocks->GetMaterialBlock(a, nullptr, mpQueue, desc);
    EXPECT_EQ(mpQueue->Count(RenderResourceUpdateQueue::eList_ParameterWrite), 3);
    // Handles of no block or of an unknown page are released without effect.
    SharedBlockHandle none, stranger{7, 3};
    blocks->ReleaseMaterialBlock(none);
    blocks->ReleaseMaterialBlock(stranger);
    EXPECT_EQ(Pool(SharedParameterBlocks::ePool_Material).mpHead->mRefCounts[a.mSlot], 1);
}

TEST_F(SharedBlocksTest, EqualHashesOfDifferentDescriptionsTakeTheirOwnSlots) {
    // Two outlines whose first eight bytes differ and whose hashes are equal (0x1235BA18).
    const unsigned char kFirst[8] = {0xea, 0xf0, 0xf6, 0x19, 0xef, 0x42, 0xfa, 0x14};
    const unsigned char kSecond[8] = {0x95, 0xe6, 0x70, 0x19, 0x2a, 0x66, 0xc3, 0x61};
    // Eleven floats are the 44 bytes that get hashed. The nine after the first two are zero in
    // both, so they cannot part hashes that are already equal.
    float first[11] = {}, second[11] = {};
    std::memcpy(first, kFirst, 8);
    std::memcpy(second, kSecond, 8);
    // Without equal hashes the rest would prove nothing about collisions.
    ASSERT_EQ(HashSharedDescription(first, 44), HashSharedDescription(second, 44));
    SharedParameterBlocks* blocks = SharedParameterBlocks::Get();
    SharedBlockHandle a, b;
    blocks->GetOutlineBlock(a, nullptr, mpQueue, first);
    blocks->GetOutlineBlock(b, nullptr, mpQueue, second);
    EXPECT_NE(a.mSlot, b.mSlot) << "a different outline must not get the first one's block";
    EXPECT_EQ(mpQueue->Count(RenderResourceUpdateQueue::eList_ParameterWrite), 2);
    SharedBlockHandle c;
    // The lookup has to pass over the first outline, which has the same hash, and find the second
    // by its content.
    blocks->GetOutlineBlock(c, nullptr, mpQueue, second);
    EXPECT_EQ(c.mSlot, b.mSlot);
}

TEST_F(SharedBlocksTest, The257thDescriptionOpensPageOneAndGroupsAreBound) {
    SharedParameterBlocks* blocks = SharedParameterBlocks::Get();
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferTexture);
    RxEffectParameterGroup group;
    ASSERT_TRUE(group.Init(&mHeap, set));
    // The handles stay held to the end, so no slot is freed and reused: descriptions 0 to 255 fill
    // page 0, and number 256 gets slot 0 of page 1.
    SharedBlockHandle handles[257];
    float texture[24] = {};
    int32_t offset = 0;
    for (int32_t i = 0; i < 257; ++i) {
        texture[0] = float(i);
        offset = blocks->GetTextureBlock(handles[i], &group, mpQueue, texture);
    }
    EXPECT_EQ(handles[255].mPageId, 0);
    EXPECT_EQ(handles[256].mPageId, 1);
    EXPECT_EQ(handles[256].mSlot, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Pool(SharedParameterBlocks::ePool_Texture).mPageCount, 2);
    uint32_t bound = 99;
    // The group ends up bound to the page of the last request, which is the second page.
    EXPECT_EQ(group.GetBuffer(eEffectParameter_BufferTexture, &bound),
              Pool(SharedParameterBlocks::ePool_Texture).mpTail->mpBuffer);
    EXPECT_EQ(bound, 0u);
    // The writes land in the page buffers at the flush.
    uint32_t main = 0, video = 0;
    EXPECT_TRUE(mpQueue->Flush(main, video));
    // A slot takes 24 floats, so slot 200 of page 0 begins at float 4800 and holds the number that
    // made its description different.
    EXPECT_EQ(Pool(SharedParameterBlocks::ePool_Texture).mpHead->mpBuffer->mpData[24 * 200], 200.0f);
}

} // namespace
