// The frame's render-target count: fixed ids, dynamic ids shared by release, sizes and names, and the
// table built from it when the frame is finished.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxEffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each test its own context over a 64 KB heap and a 1280x720 back buffer, the size that the
// fixed ids scale from.
class FrameRenderTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitRenderTargetTable(0);
        mContext.Init(&mHeap);
        mContext.SetBackBufferSize(1280, 720);
    }

    // Describes a pass with two colour targets and a depth target, where -1 leaves a slot empty.
    // Only the first colour target takes a slice, and the pass size treats that slice as a mip: id
    // 10 with slice 1 counts as 320x180.
    static RenderTargetPairs Pairs(int32_t c0, int32_t slice0, int32_t c1, int32_t depth) {
        RenderTargetPairs pairs;
        pairs.SetPair(c0, 0, slice0);
        pairs.SetPair(c1, 1, 0);
        pairs.SetFifthId(depth);
        return pairs;
    }

    // Declared before the context, which is handed its address, so the heap is built first and
    // destroyed last.
    LinearHeap mHeap{64 * 1024};
    RenderTargetContext mContext;
};

} // namespace

TEST_F(FrameRenderTargetsTest, FixedIdsScaleTheBackBufferAndDynamicIdsStartAt31) {
    struct Case {
        int32_t id;
        int32_t mip;
        int32_t width, height;
    };
    // Id 10 is half the back buffer on each side and id 18 a sixteenth, so 1280x720 gives 640x360
    // and 80x45. Each mip halves that again but never goes below one: 80x45 at mip 10 is 1x1.
    const Case cases[] = {
        {0, 0, 1280, 720}, {1, 0, 1280, 720},  {10, 0, 640, 360}, {18, 0, 80, 45},
        {23, 0, 80, 45},   {30, 0, 1280, 720}, {10, 1, 320, 180}, {18, 10, 1, 1},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows an output that the call left unwritten.
        int32_t w = -1, h = -1;
        ASSERT_TRUE(mContext.GetSize(c.id, c.mip, w, h)) << c.id;
        EXPECT_EQ(w, c.width) << c.id << " mip " << c.mip;
        EXPECT_EQ(h, c.height) << c.id << " mip " << c.mip;
    }
    const RxRenderTargetDesc* quarter = GetRenderTargetDesc(10);
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->clearColor[3], 1.0f);
    EXPECT_EQ(quarter->clearColor[0] + quarter->clearColor[1] + quarter->clearColor[2], 0.0f);

    int32_t w = 0, h = 0;
    EXPECT_FALSE(mContext.GetSize(-1, 0, w, h));
    // Id 31 has no size until a dynamic target is acquired. The same id answers below, once
    // AcquireDynamic has handed it out.
    EXPECT_FALSE(mContext.GetSize(31, 0, w, h));
    EXPECT_EQ(mContext.GetNextId(), 31);
    EXPECT_EQ(mContext.AcquireDynamic(256, 128, eRenderTargetUsage_RGBA8, {}), 31);
    ASSERT_TRUE(mContext.GetSize(31, 1, w, h));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
}

TEST_F(FrameRenderTargetsTest, ATargetReleasedBeforeTheNextAcquireSharesItsId) {
    const DynamicTargetSettings settings;
    const int32_t first = mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, settings);
    mContext.ReleaseDynamic(first);
    EXPECT_EQ(mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, settings), first);

    // Still in use, or differing in size, format or a clear value: a new id each.
    DynamicTargetSettings red;
    red.mClearColor[0] = 1.0f;
    // The matching request above took the first target back into use, so an equal request now
    // needs a second record.
    const int32_t held = mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, settings);
    EXPECT_NE(held, first);
    mContext.ReleaseDynamic(held);
    // The held target is free during these three requests, and each differs from it in one
    // property only. The exact request that follows gets it back, which shows that none of them
    // took it.
    EXPECT_NE(mContext.AcquireDynamic(256, 128, eRenderTargetUsage_RGBA8, settings), held);
    EXPECT_NE(mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA16F, settings), held);
    EXPECT_NE(mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, red), held);
    EXPECT_EQ(mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, settings), held);
}

TEST_F(FrameRenderTargetsTest, UsesAndNeededFlagsCountFixedSlotsAndDynamicRecordsOnly) {
    const int32_t dynamic = mContext.AcquireDynamic(64, 64, eRenderTargetUsage_RGBA8, {});
    const RenderTargetPairs pass = Pairs(1, 0, dynamic, 3);
    mContext.AddPassUses(pass);
    mContext.AddPassUses(pass);
    // Neither -1, an empty slot, nor 77, an id never handed out, has anywhere to keep a count, so
    // both are ignored.
    mContext.AddUse(-1);
    mContext.AddUse(77);
    EXPECT_EQ(mContext.GetUseCount(1), 2);
    EXPECT_EQ(mContext.GetUseCount(3), 2);
    EXPECT_EQ(mContext.GetUseCount(dynamic), 2);
    EXPECT_EQ(mContext.GetUseCount(77), 0);

    mContext.MarkNeeded(pass);
    EXPECT_TRUE(mContext.IsNeeded(1));
    EXPECT_TRUE(mContext.IsNeeded(3));
    // Needed flags exist for fixed ids only, unlike use counts, which dynamic records keep too.
    EXPECT_FALSE(mContext.IsNeeded(dynamic));
    EXPECT_FALSE(mContext.IsNeeded(2));
    mContext.SetNeeded(40);
    EXPECT_FALSE(mContext.IsNeeded(40));
}

TEST_F(FrameRenderTargetsTest, PassSizeIsTheLargestOfItsTargets) {
    const int32_t big = mContext.AcquireDynamic(2048, 16, eRenderTargetUsage_RGBA8, {});
    struct Case {
        RenderTargetPairs pairs;
        int32_t width, height;
    };
    // Width and height are maximised separately, so the result may match none of the targets:
    // 2048x16 with 80x45 gives 2048x45. Empty slots and unknown ids such as 99 add nothing, which
    // leaves 0x0 when there is no other target.
    const Case cases[] = {
        {Pairs(-1, 0, -1, -1), 0, 0},
        {Pairs(10, 0, -1, 3), 1280, 720},
        {Pairs(10, 1, 18, -1), 320, 180},
        {Pairs(big, 0, 18, -1), 2048, 45},
        {Pairs(99, 0, -1, -1), 0, 0},
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        mContext.GetPassSize(c.pairs, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(FrameRenderTargetsTest, NamesGoToDynamicRecordsOnly) {
    // Id 5 is a fixed target, so naming it does nothing and creates no record.
    mContext.SetDynamicName(5, "Fixed %d", 5);
    EXPECT_EQ(mContext.FindDynamic(5), nullptr);
    const int32_t id = mContext.AcquireDynamic(32, 32, eRenderTargetUsage_RGBA8, {});
    std::string longName(3000, 'x');
    mContext.SetDynamicName(id, "Texture %s", longName.c_str());
    const DynamicRenderTarget* record = mContext.FindDynamic(id);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->mpName, nullptr);
    EXPECT_EQ(std::strncmp(record->mpName, "Texture xxx", 11), 0);
    // The formatted text would be 3008 characters, 8 for the prefix and 3000 for the name, and is
    // cut to 1024.
    EXPECT_EQ(std::strlen(record->mpName), 1024u);
    // The released record keeps its name.
    mContext.ReleaseDynamic(id);
    // A released record can still be found by its id and renamed.
    mContext.SetDynamicName(id, "Released");
    EXPECT_STREQ(mContext.FindDynamic(id)->mpName, "Released");
}

TEST_F(FrameRenderTargetsTest, ReleasingAllMovesTheNewestFirst) {
    const int32_t a = mContext.AcquireDynamic(8, 8, eRenderTargetUsage_RGBA8, {});
    const int32_t b = mContext.AcquireDynamic(16, 8, eRenderTargetUsage_RGBA8, {});
    const int32_t c = mContext.AcquireDynamic(32, 8, eRenderTargetUsage_RGBA8, {});
    // Releasing b by hand puts it at the head of the released list. ReleaseAllDynamic then appends
    // what is still in use from the newest back, c before a, which gives b, c, a.
    mContext.ReleaseDynamic(b);
    mContext.ReleaseAllDynamic();
    EXPECT_EQ(mContext.GetInUseCount(), 0);
    ASSERT_EQ(mContext.GetReleasedCount(), 3);
    const DynamicRenderTarget* record = mContext.GetFirstReleased();
    const int32_t expected[] = {b, c, a};
    for (int32_t id : expected) {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mId, id);
        record = record->mpNext;
    }
}

TEST_F(FrameRenderTargetsTest, OutsideOwnersAreCountedAndKeepTheirTargetThroughTheFrame) {
    RenderTargetOwner owner;
    // Registering counts as one use of the target and leaves one pending on the owner, before any
    // pass has named it.
    const int32_t id = mContext.RegisterExternal(&owner, 128, 128, eRenderTargetUsage_RGBA8, {});
    EXPECT_GE(id, 31);
    EXPECT_EQ(owner.GetPendingCount(), 1);
    EXPECT_EQ(mContext.GetUseCount(id), 1);
    // An owned target is never handed to another request.
    mContext.ReleaseDynamic(id);
    // The request matches the released target in size, format and settings, so only its owner
    // keeps it from being shared.
    EXPECT_NE(mContext.AcquireDynamic(128, 128, eRenderTargetUsage_RGBA8, {}), id);
}

TEST_F(FrameRenderTargetsTest, TheTableTakesTheDynamicTargetsOfTheFrame) {
    RenderTargetTable* table = mHeap.New<RenderTargetTable>();
    ASSERT_NE(table, nullptr);
    mContext.SetTargetTable(table, 1280, 720);
    // Fixed targets have their entries as soon as the table is set, already scaled to the given
    // size: half of 1280 is 640.
    const int32_t fixedIndex = mContext.GetTargetIndex(10);
    ASSERT_GE(fixedIndex, 0);
    EXPECT_EQ(table->GetEntry(fixedIndex)->mWidth, 640);

    DynamicTargetSettings settings;
    settings.mClearDepth = 0.5f;
    const int32_t first = mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, settings);
    mContext.SetDynamicName(first, "Render Texture %d", 1);
    mContext.ReleaseDynamic(first);
    const int32_t second = mContext.AcquireDynamic(256, 256, eRenderTargetUsage_RGBA8, settings);
    // Both requests share one id, so they also share one table entry, and the owned target takes
    // the very next index.
    ASSERT_EQ(second, first);
    RenderTargetOwner owner;
    const int32_t owned = mContext.RegisterExternal(&owner, 64, 32, eRenderTargetUsage_RGBA16F, {});

    const int32_t index = mContext.GetTargetIndex(first);
    ASSERT_GE(index, 0);
    EXPECT_EQ(mContext.GetTargetIndex(owned), index + 1);
    // Id 45 was never handed out, so it has no entry.
    EXPECT_EQ(mContext.GetTargetIndex(45), -1);

    // Releasing does not discard the records, so Build can still read their names, sizes and clear
    // values.
    mContext.ReleaseAllDynamic();
    table->Build(mContext);
    EXPECT_TRUE(table->IsBuilt());
    const RenderTargetTable::Entry* entry = table->GetEntry(index);
    // The name was given during the first use and outlives the release and the second acquire.
    EXPECT_STREQ(entry->mpName, "Render Texture 1");
    EXPECT_EQ(entry->mWidth, 256);
    EXPECT_EQ(entry->mClearDepth, 0.5f);
    // Acquiring a target is not a use. No pass was added for this one, so its count stays at 0,
    // while the owned target has the 1 from its registration.
    EXPECT_EQ(entry->mUseCount, 0);
    const RenderTargetTable::Entry* ownedEntry = table->GetEntry(index + 1);
    EXPECT_EQ(ownedEntry->mUsage, eRenderTargetUsage_RGBA16F);
    EXPECT_EQ(ownedEntry->mUseCount, 1);
    EXPECT_EQ(ownedEntry->mpOwner, &owner);
    table->EndFrame();
    EXPECT_EQ(owner.GetPendingCount(), 0) << "a frame that drew nothing into it still settles the count";
}
