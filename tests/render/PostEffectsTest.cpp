// The post-effect pass table, its producers, the anti-aliasing row, the colour row's features and the
// render-target state the rows mark.

#include "GameEngine/render/PostEffects.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/scene/SceneSettings.h"

#include <gtest/gtest.h>

namespace {

// The fixture works on state shared by the whole process: the pass table that BuildPostEffectTable
// fills and the settings for quality and anti-aliasing. Each test gets a table built for level 0,
// and the three settings are saved before a test and put back after it.
class PostEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The rows hold render-state blocks and effect types, so the block layout and the type
        // table are set up before the pass table is built.
        RxRenderStateBlock::InitLayout();
        InitEffectTypeTable();
        mQuality = GetEffectQualityLevel();
        mbAntiAliasing = RenderDevice::GetFxAntiAliasing();
        mAntiAliasingType = RenderDevice::GetFxAntiAliasingType();
        // Built for level 0 whatever the saved quality is, so a test that left the table at level
        // 1 has no effect on the next one.
        BuildPostEffectTable(0);
    }
    // Only the settings are restored; the table stays as the test left it until the next SetUp
    // builds it again.
    void TearDown() override {
        SetEffectQualityLevel(mQuality);
        RenderDevice::SetFxAntiAliasing(mbAntiAliasing);
        RenderDevice::SetFxAntiAliasingType(mAntiAliasingType);
    }

    int32_t mQuality = 0;
    bool mbAntiAliasing = false;
    int32_t mAntiAliasingType = 0;
};

} // namespace

TEST_F(PostEffectsTest, ProducersSkipTheAskingRowAndPersistentTargets) {
    // The arguments are the asking row and the wanted target. Rows 2 and 3 both write target 20,
    // so each is given the other; without the skip a row could become its own source.
    EXPECT_EQ(FindPostEffectProducer(3, 20), 2);
    EXPECT_EQ(FindPostEffectProducer(2, 20), 3);
    EXPECT_EQ(FindPostEffectProducer(0, 28), 13);
    EXPECT_EQ(FindPostEffectProducer(0, 31), -1);
    // A persistent target has no producer even when rows write it: at level 0 row 1 outputs target
    // 2, yet the search for 2 gives -1.
    for (int32_t target : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}) EXPECT_EQ(FindPostEffectProducer(0, target), -1) << target;
}

TEST_F(PostEffectsTest, TheTableFillsOpenSourcesAndKeepsFixedOnes) {
    // (row, input, source): filled by the producer search, and the fixed ones the search would not find.
    const struct {
        // Sources chain through the table: row 1 takes input 2 from row 4, whose input 0 comes
        // from row 2. Likewise 17 leads to 16 and then 15.
        int32_t row, input, source;
    } kCases[] = {
        {0, 1, 13}, {1, 1, 2}, {1, 2, 4}, {1, 3, 5}, {1, 4, 6}, {4, 0, 2}, {12, 0, 11}, {16, 0, 15}, {17, 1, 16},
        {24, 0, 23}, {31, 0, 26}, {33, 1, 31}, {9, 0, 7}, {10, 0, 8}, {11, 0, 9}, {29, 1, 30}, {30, 1, 28},
    };
    for (const auto& c : kCases) EXPECT_EQ(GetPostEffectPassDesc(c.row)->mInputSources[c.input], c.source) << c.row;
    // Persistent inputs never name a row.
    for (int32_t row = 0; row < kPostEffectRowCount; ++row) {
        const PostEffectPassDesc* desc = GetPostEffectPassDesc(row);
        for (int32_t i = 0; i < desc->mInputCount; ++i) {
            // mInputTargets and mInputSources share an index; a source of -1 means that no row has
            // to run first for that input.
            if (IsPersistentRenderTarget(desc->mInputTargets[i])) {
                EXPECT_EQ(desc->mInputSources[i], -1) << row;
            }
        }
    }
    // Row 38 is the last one, so 39 and -1 lie just outside either end and give null instead of a
    // clamped row.
    EXPECT_EQ(GetPostEffectPassDesc(39), nullptr);
    EXPECT_EQ(GetPostEffectPassDesc(-1), nullptr);
}

TEST_F(PostEffectsTest, TheSceneTargetFollowsTheQualityLevel) {
    for (const auto& [quality, scene] : {std::pair{0, 2}, std::pair{1, 1}}) {
        // The level passed here alone picks the targets, and they are fixed at build time, so each
        // level needs a rebuild.
        BuildPostEffectTable(quality);
        for (int32_t row : {1, 14, 32, 33, 34, 35, 38}) {
            EXPECT_EQ(GetPostEffectPassDesc(row)->mOutputTargets[0], scene) << row;
            EXPECT_EQ(GetPostEffectPassDesc(row)->mOutputCount, 1);
        }
        // The colour row must read the same target the rows above write. If only one side moved
        // with the level, it would read a picture those rows never drew.
        EXPECT_EQ(GetPostEffectPassDesc(0)->mInputTargets[0], scene);
    }
}

TEST_F(PostEffectsTest, RowsCarryTheirClearsStencilStatesAndDefaults) {
    const PostEffectPassDesc* edge = GetPostEffectPassDesc(15);
    EXPECT_TRUE(edge->mbClearColor && edge->mbClearDepth && edge->mbClearStencil);
    const PostEffectPassDesc* blurPrepare = GetPostEffectPassDesc(34);
    EXPECT_EQ(blurPrepare->mClearStencil, 128);
    EXPECT_EQ(blurPrepare->mDeviceStateValue, 1);
    EXPECT_EQ(blurPrepare->mRenderState.GetField(RxRenderStateBlock::eRSStencilFunc), 7u);
    // The mask 128 is the top bit of an eight-bit stencil, the same bit the clear value sets, so
    // this row can change that bit and no other.
    EXPECT_EQ(blurPrepare->mRenderState.GetField(RxRenderStateBlock::eRSStencilWriteMask), 128u);
    const PostEffectPassDesc* blur = GetPostEffectPassDesc(35);
    EXPECT_FALSE(blur->mbFirstPassSwap);
    EXPECT_TRUE(blur->mbLaterPassSwap);
    EXPECT_EQ(blur->mDeviceStateValue, 2);
    const PostEffectPassDesc* copy = GetPostEffectPassDesc(19);
    EXPECT_EQ(copy->mEffectType, 39);
    EXPECT_EQ(copy->mRenderState.GetField(RxRenderStateBlock::eRSCullMode), 0u);
    // Compared with the default block, not with a number, because the point is that the copy row
    // leaves this field alone.
    EXPECT_EQ(copy->mRenderState.GetField(RxRenderStateBlock::eRSStencilEnable),
              RxRenderStateBlock::sDefault.GetField(RxRenderStateBlock::eRSStencilEnable));
    EXPECT_EQ(GetPostEffectPassDesc(23)->mInputCount, 0);
}

// A row never reads the depth target it draws with: a texture read while attached is undefined (the linear
// depth reads the depth buffer, which it therefore leaves unattached).
TEST_F(PostEffectsTest, NoRowReadsItsOwnDepthTarget) {
    // Both levels are checked because the scene target among the inputs changes with the level.
    for (int32_t quality : {0, 1}) {
        BuildPostEffectTable(quality);
        for (int32_t row = 0; row < kPostEffectRowCount; ++row) {
            const PostEffectPassDesc* desc = GetPostEffectPassDesc(row);
            for (int32_t i = 0; i < desc->mInputCount; ++i)
                EXPECT_NE(desc->mInputTargets[i], desc->mDepthTarget) << "row " << row << " at quality " << quality;
        }
    }
    // Here -1 means no depth target. Were it 3, input 0 of this row would break the rule checked
    // in the loop.
    EXPECT_EQ(GetPostEffectPassDesc(20)->mDepthTarget, -1);
    EXPECT_EQ(GetPostEffectPassDesc(20)->mInputTargets[0], 3) << "it still reads the depth buffer";
}

TEST_F(PostEffectsTest, TheAntiAliasingRowFollowsThePreferencesAndTheLevel) {
    // Switched off, the row is 19 for either type and level. Switched on, only type 0 at level 0
    // gives 17; type 0 at level 1 and type 1 at level 0 both give 18.
    const struct {
        bool enabled;
        int32_t type, quality, row;
    } kCases[] = {{false, 0, 0, 19}, {false, 1, 1, 19}, {true, 0, 1, 18}, {true, 1, 0, 18}, {true, 0, 0, 17}};
    for (const auto& c : kCases) {
        RenderDevice::SetFxAntiAliasing(c.enabled);
        RenderDevice::SetFxAntiAliasingType(c.type);
        SetEffectQualityLevel(c.quality);
        EXPECT_EQ(GetAntiAliasingPostEffectRow(), c.row) << c.enabled << c.type << c.quality;
    }
}

TEST_F(PostEffectsTest, FixedSamplersServeOnlyTheirTargets) {
    // The parameters don't follow the target order (3 gives 34, 7 gives 35, 4 gives 36), and -1
    // means the target has no fixed one. Of the two scene targets, 1 has a parameter and 2 has
    // none.
    const std::pair<int32_t, int32_t> kCases[] = {{0, 32}, {1, 33}, {3, 34}, {7, 35}, {4, 36}, {5, 37},
                                                  {9, 38}, {25, 39}, {26, 40}, {27, 41}, {2, -1}, {20, -1}};
    for (const auto& [target, parameter] : kCases) EXPECT_EQ(GetPostEffectTargetParameter(target), parameter) << target;
}

TEST_F(PostEffectsTest, TheColourRowTakesItsFeaturesFromTheSettings) {
    // One settings object is changed step by step, so each expectation builds on the values set
    // before it.
    SceneSettings tonemap;
    tonemap.mbFXTonemapEnabled = true;
    tonemap.mFXTonemapType = EnumTonemapType(2);
    tonemap.mbFXTonemapDOFEnabled = true;
    // 0x400000 is in all four tonemap results. Type 2 adds 0x1000000, and the depth-of-field
    // switch adds 0x2000000 on top: 0x3400000 together.
    EXPECT_EQ(ComputePostColorFeatures(tonemap, false, false).mFeatures, 0x3400000u);
    tonemap.mbFXTonemapDOFEnabled = false;
    tonemap.mFXTonemapIntensity = 0.5f;
    EXPECT_EQ(ComputePostColorFeatures(tonemap, false, false).mFeatures, 0x1400000u);
    tonemap.mFXTonemapType = EnumTonemapType(1);
    // Type 1 at intensity 0.5 adds 0x800000 to the common bit; at 0.01 that bit drops out and
    // 0x400000 is left.
    EXPECT_EQ(ComputePostColorFeatures(tonemap, false, false).mFeatures, 0xc00000u);
    tonemap.mFXTonemapIntensity = 0.01f;
    EXPECT_EQ(ComputePostColorFeatures(tonemap, false, false).mFeatures, 0x400000u);

    SceneSettings levels;
    levels.mbFXLevelsEnabled = true;
    levels.mFXLevelsWhitePoint = 1.0f;
    levels.mFXLevelsIntensity = 1.0f;
    // Levels that are enabled but change nothing cost no feature; moving the black point to 0.1
    // below makes them count.
    EXPECT_EQ(ComputePostColorFeatures(levels, false, false).mFeatures, 0u);
    levels.mFXLevelsBlackPoint = 0.1f;
    levels.mbFXVignetteTintEnabled = true;
    // Three things differ from the call that gave 0 (the black point, the vignette tint and the
    // second argument), and three bits appear, 0x4300000 in all.
    EXPECT_EQ(ComputePostColorFeatures(levels, true, false).mFeatures, 0x4000000u | 0x200000u | 0x100000u);
    // Without the render feature table depth of field never joins.
    SceneSettings dof;
    dof.mbFXDOFEnabled = true;
    EXPECT_EQ(ComputePostColorFeatures(dof, false, true).mDofRow, -1);
}

TEST_F(PostEffectsTest, TheTargetStateIgnoresIdsOutsideTheTable) {
    RenderTargetContext context;
    // Ids outside the range are dropped without touching a neighbour, so callers may pass -1 for a
    // target they don't have.
    context.MarkReady(31);
    context.MarkReady(-1);
    context.MarkReady(20);
    EXPECT_TRUE(context.IsReady(20));
    EXPECT_FALSE(context.IsReady(31));
    // Inputs are counted, not flagged: two registrations of target 3 give 2, while 40 is ignored
    // and reads back as 0.
    context.RegisterPassInput(3);
    context.RegisterPassInput(3);
    context.RegisterPassInput(40);
    EXPECT_EQ(context.GetPassInputCount(3), 2);
    EXPECT_EQ(context.GetPassInputCount(40), 0);
    context.ClearReady();
    EXPECT_FALSE(context.IsReady(20));
}
