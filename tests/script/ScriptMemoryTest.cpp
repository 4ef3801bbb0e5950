// The script allocator's two homes (the small-block region and the engine heap) and the timed collection
// steps that memory pressure starts.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/script/ScriptManagerRecords.h"

#include <algorithm>
#include <cstring>

using scripttest::ScriptTest;

namespace {

class ScriptMemoryTest : public ScriptTest {
protected:
    void TearDown() override {
        ReleaseFill();
        ScriptTest::TearDown();
    }

    // Fills the region with blocks of Lua's allocator until its pressure reaches the limit.
    void FillRegion() {
        while (ScriptManager::GetRegionPressure() < ScriptManager::kPressureLimit) {
            void* block = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4000);
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(ScriptManager::IsInSmallBlockRegion(block));
            mFill.push_back(block);
        }
    }
    void ReleaseFill() {
        for (void* block : mFill) ScriptManager::LuaAlloc(nullptr, block, 4000, 0);
        mFill.clear();
    }

    std::vector<void*> mFill;
};

TEST_F(ScriptMemoryTest, BlocksMoveBetweenRegionAndHeapAsTheyGrowAndShrink) {
    const int64_t largeBefore = ScriptManager::GetLargeBlockBytes();
    auto* block = static_cast<uint8_t*>(ScriptManager::LuaAlloc(nullptr, nullptr, LUA_TTABLE, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(ScriptManager::IsInSmallBlockRegion(block));
    for (int i = 0; i < 100; ++i) block[i] = uint8_t(i * 7);

    auto* grown = static_cast<uint8_t*>(ScriptManager::LuaAlloc(nullptr, block, 100, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(ScriptManager::IsInSmallBlockRegion(grown));
    EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore + EngineHeap::BlockSize(grown));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], uint8_t(i * 7)) << i;

    EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, grown, 5000, 5000), grown) << "the same size keeps the block";

    auto* shrunk = static_cast<uint8_t*>(ScriptManager::LuaAlloc(nullptr, grown, 5000, 100));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(ScriptManager::IsInSmallBlockRegion(shrunk));
    EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(shrunk[i], uint8_t(i * 7)) << i;

    EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, shrunk, 100, 0), nullptr);
    // A fresh block whose size equals Lua's type tag is still allocated.
    void* tagged = ScriptManager::LuaAlloc(nullptr, nullptr, 4, 4);
    EXPECT_NE(tagged, nullptr);
    ScriptManager::LuaAlloc(nullptr, tagged, 4, 0);
    EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, nullptr, 0, size_t(1) << 40), nullptr) << "too large: refused";
}

// Under the allocation cap (set while a chunk loads) an existing block that would grow past the cap is
// refused like a fresh one, wherever it lives, and stays as it was; growth within the cap goes on.
TEST_F(ScriptMemoryTest, UnderTheCapABlockIsNotGrownPastIt) {
    const struct {
        size_t from;
        size_t to;
        size_t cap;
        bool grown;
    } cases[] = {
        {100, 5000, 4000, false},  // a region block, to the heap
        {100, 3000, 4000, true},   // within the region
        {5000, 9000, 8000, false}, // a heap block
        {5000, 7000, 8000, true},
        {5000, 100, 200, true},    // shrinking is never refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " under " << c.cap);
        auto* block = static_cast<uint8_t*>(ScriptManager::LuaAlloc(nullptr, nullptr, 0, c.from));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < c.from; ++i) block[i] = uint8_t(i * 13);
        ScriptManagerDetail::SetAllocationCap(c.cap);
        auto* grown = static_cast<uint8_t*>(ScriptManager::LuaAlloc(nullptr, block, c.from, c.to));
        ScriptManagerDetail::SetAllocationCap(0);
        EXPECT_EQ(grown != nullptr, c.grown);
        uint8_t* kept = grown ? grown : block;
        for (size_t i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(kept[i], uint8_t(i * 13)) << i;
        ScriptManager::LuaAlloc(nullptr, kept, grown ? c.to : c.from, 0);
    }
    // A script's string that grows past the cap is a memory error of the script, not a crash.
    ScriptManagerDetail::SetAllocationCap(4000);
    const bool ran = Run("local parts = {} for i = 1, 100 do parts[i] = string.rep('x', 100) end "
                         "grownText = table.concat(parts)");
    ScriptManagerDetail::SetAllocationCap(0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(Eval("grownText"), "nil");
}

// The region takes blocks of up to 4,095 bytes; one of 4,096 comes from the engine heap, fresh or grown.
TEST_F(ScriptMemoryTest, TheRegionTakesBlocksBelow4096Bytes) {
    void* small = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4095);
    void* large = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4096);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(ScriptManager::IsInSmallBlockRegion(small));
    EXPECT_FALSE(ScriptManager::IsInSmallBlockRegion(large));
    void* grown = ScriptManager::LuaAlloc(nullptr, small, 4095, 4096);
    void* shrunk = ScriptManager::LuaAlloc(nullptr, large, 4096, 4095);
    ASSERT_NE(grown, nullptr);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_FALSE(ScriptManager::IsInSmallBlockRegion(grown));
    EXPECT_TRUE(ScriptManager::IsInSmallBlockRegion(shrunk));
    ScriptManager::LuaAlloc(nullptr, grown, 4096, 0);
    ScriptManager::LuaAlloc(nullptr, shrunk, 4095, 0);
}

TEST_F(ScriptMemoryTest, AFullRegionSendsSmallBlocksToTheHeap) {
    // The state's own tables may hold large blocks already (its globals grow with the engine's functions).
    const int64_t largeBefore = ScriptManager::GetLargeBlockBytes();
    FillRegion();
    std::vector<void*> more;
    void* overflow = nullptr;
    for (int i = 0; i < 2000 && !overflow; ++i) {
        void* block = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4000);
        ASSERT_NE(block, nullptr);
        if (ScriptManager::IsInSmallBlockRegion(block))
            more.push_back(block);
        else
            overflow = block;
    }
    ASSERT_NE(overflow, nullptr);
    EXPECT_GT(ScriptManager::GetLargeBlockBytes(), largeBefore);
    ScriptManager::LuaAlloc(nullptr, overflow, 4000, 0);
    for (void* block : more) ScriptManager::LuaAlloc(nullptr, block, 4000, 0);
    EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore);
}

TEST_F(ScriptMemoryTest, ARegionThatRefusedABlockTakesItAgainOnceABlockGoesBack) {
    FillRegion();
    void* overflow = nullptr;
    for (int i = 0; i < 2000 && !overflow; ++i) {
        void* block = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4000);
        ASSERT_NE(block, nullptr);
        if (ScriptManager::IsInSmallBlockRegion(block))
            mFill.push_back(block);
        else
            overflow = block;
    }
    ASSERT_NE(overflow, nullptr);
    // Refused again while nothing went back, then served once a block of the region did.
    void* second = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4000);
    EXPECT_FALSE(ScriptManager::IsInSmallBlockRegion(second));
    ScriptManager::LuaAlloc(nullptr, mFill.back(), 4000, 0);
    mFill.pop_back();
    void* again = ScriptManager::LuaAlloc(nullptr, nullptr, 0, 4000);
    EXPECT_TRUE(ScriptManager::IsInSmallBlockRegion(again));
    mFill.push_back(again);
    ScriptManager::LuaAlloc(nullptr, overflow, 4000, 0);
    ScriptManager::LuaAlloc(nullptr, second, 4000, 0);
}

// Each road of the allocation function gives its bytes back: a block of either home freed returns the
// region's use or the large-block count to what it was, and the free of null touches neither.
TEST_F(ScriptMemoryTest, EveryFreeGivesItsBytesBack) {
    const double pressureBefore = ScriptManager::GetRegionPressure();
    const int64_t largeBefore = ScriptManager::GetLargeBlockBytes();
    EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, nullptr, LUA_TSTRING, 0), nullptr);
    EXPECT_EQ(ScriptManager::GetRegionPressure(), pressureBefore);
    EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore);
    const struct {
        size_t size;
        bool inRegion;
    } cases[] = {{1, true}, {56, true}, {160, true}, {4095, true}, {4096, false}, {20000, false}};
    for (const auto& c : cases) {
        void* block = ScriptManager::LuaAlloc(nullptr, nullptr, LUA_TTABLE, c.size);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(ScriptManager::IsInSmallBlockRegion(block), c.inRegion) << c.size;
        if (c.inRegion) {
            EXPECT_GT(ScriptManager::GetRegionPressure(), pressureBefore) << c.size;
            EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore) << c.size;
        } else {
            EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore + EngineHeap::BlockSize(block)) << c.size;
        }
        EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, block, c.size, 0), nullptr) << c.size;
        EXPECT_EQ(ScriptManager::GetRegionPressure(), pressureBefore) << c.size;
        EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), largeBefore) << c.size;
    }
}

TEST_F(ScriptMemoryTest, CollectionNeedsPressureOrLargeBlocks) {
    EXPECT_FALSE(ScriptManager::NeedsGarbageCollection());
    void* large = ScriptManager::LuaAlloc(nullptr, nullptr, 0, ScriptManager::kLargeBytesLimit);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(ScriptManager::NeedsGarbageCollection());
    ScriptManager::LuaAlloc(nullptr, large, ScriptManager::kLargeBytesLimit, 0);
    EXPECT_FALSE(ScriptManager::NeedsGarbageCollection());
    FillRegion();
    EXPECT_TRUE(ScriptManager::NeedsGarbageCollection());
}

TEST_F(ScriptMemoryTest, StepsRunOnlyUnderPressureAndAtLeastAThirdOfASecondApart) {
    ScriptManager::ResetCollectionStats();
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(ScriptManager::GetCollectionStats().mFullCollections, 1u);
    mShell.AdvanceSeconds(1.0);
    ScriptManager::StepGarbageCollection();
    EXPECT_EQ(ScriptManager::GetCollectionStats().mStepBursts, 0u) << "no pressure, no step";

    FillRegion();
    ScriptManager::CollectGarbage(1); // the timer starts again here
    struct Step {
        double mAdvance;
        uint32_t mBursts;
    };
    const Step steps[] = {{0.0, 0}, {0.30, 0}, {0.0333, 0}, {0.01, 1}, {0.0, 1}, {0.2, 1}, {0.2, 2}};
    for (const Step& step : steps) {
        mShell.AdvanceSeconds(step.mAdvance);
        mLines.clear();
        ScriptManager::StepGarbageCollection();
        EXPECT_EQ(ScriptManager::GetCollectionStats().mStepBursts, step.mBursts) << step.mAdvance;
    }
    EXPECT_GT(ScriptManager::GetCollectionStats().mShortestGapSeconds, ScriptManager::kStepInterval);
}

TEST_F(ScriptMemoryTest, ABurstStopsAfterItsTimeBudget) {
    // Enough garbage that one collection cycle needs many steps.
    ASSERT_TRUE(Run("for i = 1, 20000 do local t = {i, tostring(i)} end"));
    FillRegion();
    ScriptManager::ResetCollectionStats();
    mShell.AdvanceSeconds(1.0);
    mShell.mAdvancePerReading = 5000; // 5 ms per clock reading
    ScriptManager::StepGarbageCollection();
    mShell.mAdvancePerReading = 0;
    const ScriptManager::CollectionStats& stats = ScriptManager::GetCollectionStats();
    ASSERT_EQ(stats.mStepBursts, 1u);
    EXPECT_LE(stats.mLastBurstSeconds, ScriptManager::kStepBudget + 0.0051);
    EXPECT_TRUE(std::any_of(mLines.begin(), mLines.end(),
                            [](const scripttest::ConsoleLine& line) { return line.mLevel == 1; }))
        << "a burst says what it found, at level 1";
}

TEST_F(ScriptMemoryTest, CollectionsNeedAState) {
    ScriptManager::Shutdown();
    ScriptManager::ResetCollectionStats();
    ScriptManager::CollectGarbage(1);
    ScriptManager::StepGarbageCollection();
    EXPECT_EQ(ScriptManager::GetCollectionStats().mFullCollections, 0u);
    ScriptManager::FreeSmallBlockRegion();
    EXPECT_FALSE(ScriptManager::HasSmallBlockRegion());
    // The next state makes the region again and works without it in between.
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    EXPECT_TRUE(ScriptManager::HasSmallBlockRegion());
    EXPECT_EQ(Eval("1 + 1"), "2");
    ScriptManager::FreeSmallBlockRegion();
    EXPECT_TRUE(ScriptManager::HasSmallBlockRegion()) << "not while a state lives in it";
}

TEST_F(ScriptMemoryTest, ScriptErrorsInFinalisersDoNotEscapeACollection) {
    ASSERT_TRUE(Run("setmetatable({}, {__gc = function() error('finaliser fails') end}); "
                    "finalised = setmetatable({}, {__gc = function() gone = true end}); finalised = nil"));
    ScriptManager::CollectGarbage(1);
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(Eval("gone"), "true");
}

} // namespace
