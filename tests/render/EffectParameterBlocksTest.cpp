// The scene, shadow, post-effect and brush blocks, the tone curve they carry, the bone palettes and the
// sampler parameters of a draw.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/ToneCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Calls the block fill functions on the CPU and reads the results back by float index, so the
// expected numbers below fix the layout of each block. A test fills in a settings structure, hands
// it to its fill function with a zeroed array and compares single floats; one test instead feeds
// in extreme settings and asks only that the floats be finite. The post block also carries tone
// curves, so the curve is tested first by itself and then against the block. The quality level is
// shared state outside the blocks, and the tests that depend on it run in the fixture that
// restores it.
class EffectParameterBlocksTest : public ::testing::Test {
protected:
    // The level outlives a test: the loops over {0, 1} below leave it at 1, so without the restore
    // in TearDown a later test would start from whichever level ran last.
    void SetUp() override { mQuality = GetEffectQualityLevel(); }
    void TearDown() override { SetEffectQualityLevel(mQuality); }

    int32_t mQuality = 0;
};

// Taking the array by reference lets N be deduced, so the whole block is checked and a bare
// pointer does not compile. A failure names the float and the loop goes on, so one run lists all
// the bad floats.
template <int N>
void ExpectFinite(const float (&block)[N], const std::string& what) {
    for (int i = 0; i < N; ++i) EXPECT_TRUE(std::isfinite(block[i])) << what << ": float " << i << " is " << block[i];
}

} // namespace

TEST(ToneCurveTest, PassesThroughBlackPivotAndWhite) {
    // The first three inputs are the white point, black point and pivot, and the fifth is the toe
    // intensity. The expected values are those after Build has corrected the order of the points.
    struct Case {
        ToneCurveInput input;
        float black, pivot, white;
    };
    // In the last case the input has white 0.2, black 0.5 and pivot 0.3. The black point stays,
    // the pivot moves to 0.5 + 0.0001 and the white point to 0.5001 + 0.0001, so neither segment
    // has zero width.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.5f, 0.0f, 0.0f}, 0.0f, 0.5f, 1.0f},
        {{4.0f, 0.1f, 0.8f, 0.6f, 0.3f}, 0.1f, 0.8f, 4.0f},
        // Toe intensity 1: a linear toe.
        {{2.0f, 0.0f, 0.4f, 0.99f, 1.0f}, 0.0f, 0.4f, 2.0f},
        // A pivot below the black point and a white point below the pivot are moved up.
        {{0.2f, 0.5f, 0.3f, 0.2f, 0.2f}, 0.5f, 0.5001f, 0.5002f},
    };
    for (const Case& c : cases) {
        ToneCurve curve;
        ToneCurve::Build(curve, c.input);
        EXPECT_NEAR(curve.mPivot, c.pivot, 1e-6f);
        EXPECT_NEAR(ToneCurve::Evaluate(c.black, curve), 0.0f, 1e-4f);
        // The tolerance is wide because of the last case: floats just above 0.5 lie about 6e-8
        // apart, which is already 6e-4 of a segment only 0.0001 wide.
        EXPECT_NEAR(ToneCurve::Evaluate(c.white, curve), 1.0f, 1e-3f);
        // Both segments give the same value at the pivot.
        const ToneCurve::Segment& t = curve.mToe;
        // The toe is worked out by hand as (A x + B) / (A x + B) with its own coefficients,
        // because Evaluate chooses the segment itself and would not show a step between the two.
        const float toeAtPivot = (t.mNumA * c.pivot + t.mNumB) / (t.mDenA * c.pivot + t.mDenB);
        EXPECT_NEAR(toeAtPivot, ToneCurve::Evaluate(c.pivot, curve), 5e-4f);
    }
}

TEST(ToneCurveTest, DefaultCurveHasTheDocumentedCoefficients) {
    ToneCurve curve;
    ToneCurve::Build(curve, {1.0f, 0.0f, 0.5f, 0.0f, 0.0f});
    // This is 1/101, the height of the curve at the pivot 0.5.
    const float l = 0.00990099f;
    EXPECT_NEAR(ToneCurve::Evaluate(0.0f, curve), 0.0f, 1e-7f);
    EXPECT_NEAR(ToneCurve::Evaluate(0.5f, curve), l, 1e-7f);
    EXPECT_NEAR(ToneCurve::Evaluate(1.0f, curve), 1.0f, 1e-6f);
    // The toe is 0 at 0, so its numerator is 0.01 l x. At 0.5 that is 0.005 l, and a denominator
    // of -0.99 * 0.5 + 0.5 = 0.005 brings it back to l.
    EXPECT_NEAR(curve.mToe.mNumA, 0.01f * l, 1e-8f);
    EXPECT_NEAR(curve.mToe.mDenA, -0.99f, 1e-7f);
    // Without an x term the denominator is the constant 0.5, so the default shoulder is a straight
    // line from l at 0.5 to 1 at 1.
    EXPECT_NEAR(curve.mShoulder.mDenA, 0.0f, 1e-7f);
    EXPECT_NEAR(curve.mShoulder.mDenB, 0.5f, 1e-7f);

    ToneCurve linear;
    ToneCurve::Build(linear, {2.0f, 0.0f, 0.4f, 0.99f, 1.0f});
    // Compared exactly: a toe intensity of 1 must remove the x term altogether, not just make it
    // small. The fourth input, 0.99, arrives in the shoulder's mDenA unchanged.
    EXPECT_EQ(linear.mToe.mDenA, 0.0f);
    EXPECT_EQ(linear.mShoulder.mDenA, 0.99f);
}

TEST_F(EffectParameterBlocksTest, SceneBlockGuardsTheFogRange) {
    struct Case {
        float fogNear, fogFar;
        bool hdr;
        float fogY, range;
    };
    // Float 13 is one over the fog depth: near 0 and far 4 give 1/4 = 0.25. When far equals near
    // or lies before it, the value is 1e6 instead of an infinite or negative one. Float 14 is 6
    // with HDR and 1 without.
    const Case cases[] = {
        {10.0f, 10.0f, false, 1e6f, 1.0f},
        {0.0f, 4.0f, true, 0.25f, 6.0f},
        {5.0f, 1.0f, false, 1e6f, 1.0f},
    };
    for (const Case& c : cases) {
        SceneShadingSettings settings;
        settings.mFogNear = c.fogNear;
        settings.mFogFar = c.fogFar;
        settings.mbHDR = c.hdr;
        settings.mShadowColor = Color(0.1f, 0.2f, 0.3f, 0.9f);
        float block[kSceneBlockFloats] = {};
        FillSceneBlock(block, settings);
        EXPECT_EQ(block[12], c.fogNear);
        EXPECT_FLOAT_EQ(block[13], c.fogY);
        EXPECT_EQ(block[14], c.range);
        // The shadow colour's fourth component, 0.9, does not follow its third into the block:
        // float 11 is -1 whatever the alpha.
        EXPECT_EQ(block[11], -1.0f);
        EXPECT_EQ(block[10], 0.3f);
    }
}

TEST_F(EffectParameterBlocksTest, ShadowBlockKernelAndQualityHalvedIntensity) {
    ShadowSettings settings;
    settings.mLightIntensity = 3.0f;
    settings.mMapEdge = 2048.0f;
    settings.mLightDirection = Vector3(0.0f, 0.0f, 1.0f);
    settings.mCameraView.SetTranslation(Vector3(0.0f, 0.0f, 5.0f));
    settings.mLightMatrix.SetScale(2.0f);
    for (int32_t quality : {0, 1}) {
        SetEffectQualityLevel(quality);
        float block[kShadowBlockFloats] = {};
        FillShadowBlock(block, settings);
        // One texel of the shadow map. The kernel offsets further down are multiples of it: 0.75 /
        // 2048 = 0.00036621 and -1.5 / 2048 = -0.00073242, the same at both quality levels.
        EXPECT_FLOAT_EQ(block[4], 1.0f / 2048.0f);
        EXPECT_FLOAT_EQ(block[7], quality == 1 ? 1.5f : 3.0f);
        EXPECT_NEAR(block[24], 0.0f, 1e-9f);
        EXPECT_NEAR(block[25], 0.00036621f, 1e-8f);
        EXPECT_NEAR(block[26], -0.00073242f, 1e-8f);
        EXPECT_NEAR(block[27], 0.0f, 1e-9f);
        for (int32_t i = 32; i < 40; ++i) EXPECT_EQ(block[i], 0.0f);
        // The light matrix is taken from view space: inverse(view) x light, so the row 3 holds -5 x 2.
        EXPECT_FLOAT_EQ(block[8 + 12 + 2], -10.0f);
        // The matrix starts at float 8 and is stored row by row, so this is row 0, column 0, while
        // 8 + 12 + 2 above is row 3, column 2. The view only translates, which leaves the scale of
        // 2 as it was.
        EXPECT_FLOAT_EQ(block[8], 2.0f);
        // The direction in view space, negated.
        EXPECT_FLOAT_EQ(block[2], -1.0f);
    }
}

TEST_F(EffectParameterBlocksTest, PostAndBrushBlocksFollowTheirSettings) {
    PostSettings post;
    post.mTargetWidth = 1000;
    post.mTargetHeight = 500;
    post.mTonemapPivot = 0.5f;
    post.mNearCurve[0] = 3.0f;
    post.mNearCurve[1] = 1.0f;
    post.mLevelsWhitePoint = 0.8f;
    post.mLevelsBlackPoint = 0.2f;
    post.mLevelsIntensity = 0.0f;
    post.mVignetteStart = 0.5f;
    post.mVignetteEnd = 0.25f;
    post.mFrameTime = 1.0f / 30.0f;
    post.mCameraFarClip = 100.0f;
    post.mDofNear = 10.0f;
    post.mDofNearOffset = 10.0f;
    post.mDofNearFalloff = 4.0f;
    post.mbScaleByFocus = true;
    post.mFocusDistance = 5.0f;
    float block[kPostBlockFloats] = {};
    FillPostBlock(block, post);
    EXPECT_FLOAT_EQ(block[0], -0.0005f);
    EXPECT_FLOAT_EQ(block[5], -0.004f);
    EXPECT_FLOAT_EQ(block[16], (2.0f + 3.0f) / 2.0f);
    EXPECT_FLOAT_EQ(block[19], 2.0f);
    // Floats 40 and 41 are a scale and an offset that stretch the levels: black 0.2 becomes 0.2 /
    // 0.6 - 0.2 / 0.6 = 0, and white 0.8 becomes 0.8 / 0.6 - 0.2 / 0.6 = 1.
    EXPECT_FLOAT_EQ(block[40], 1.0f / 0.6f);
    EXPECT_FLOAT_EQ(block[41], -0.2f / 0.6f);
    EXPECT_FLOAT_EQ(block[42], 100.0f);
    EXPECT_FLOAT_EQ(block[44], 0.2f);
    // The far clip 100 over the near falloff 4 is 25; with mbScaleByFocus set, the focus distance
    // 5 divides it again and leaves 5.
    EXPECT_FLOAT_EQ(block[46], 100.0f / 4.0f / 5.0f);
    EXPECT_EQ(block[57], 0.0f);
    EXPECT_FLOAT_EQ(block[68], 0.5f);
    // The shoulder is stored relative to the toe.
    ToneCurve curve;
    // The near curve's first two values are the white and black points. Black 1 lies above the
    // pivot 0.5, so Build moves the pivot just above 1, and float 36 has to match curve.mPivot
    // rather than the 0.5 in the settings.
    ToneCurve::Build(curve, {3.0f, 1.0f, 0.5f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(block[20], curve.mToe.mNumA);
    EXPECT_FLOAT_EQ(block[27], curve.mShoulder.mDenB - curve.mToe.mDenB);
    EXPECT_FLOAT_EQ(block[36], curve.mPivot);

    BrushSettings brush;
    brush.mOutlineSize = 1.5f;
    brush.mOutlineThreshold = 2.0f;
    brush.mCameraFarClip = 50.0f;
    brush.mFarPlane = 25.0f;
    // A right angle: the tangent of half of it is 1, so the expected values need no trigonometry.
    brush.mFovX = brush.mFovY = 1.5707964f;
    brush.mTargetWidth = 640;
    brush.mTargetHeight = 320;
    float brushBlock[kBrushBlockFloats] = {};
    FillBrushBlock(brushBlock, brush);
    EXPECT_FLOAT_EQ(brushBlock[2], 0.5f);
    EXPECT_FLOAT_EQ(brushBlock[3], 2.0f);
    EXPECT_FLOAT_EQ(brushBlock[4], 0.2f);
    EXPECT_FLOAT_EQ(brushBlock[12], 0.4f / (2.0f * 50.0f));
    EXPECT_FLOAT_EQ(brushBlock[14], 0.5f);
    EXPECT_FLOAT_EQ(brushBlock[15], 1.0f);
    EXPECT_FLOAT_EQ(brushBlock[16], 3.0f);
}

// Settings a scene or a paused game can really have: every float of every block stays finite.
TEST_F(EffectParameterBlocksTest, DegenerateSettingsGiveFiniteBlocks) {
    // Every edit receives all four structures, so one case can upset several blocks at once. What
    // it leaves alone keeps its default.
    struct Case {
        const char* name;
        std::function<void(SceneShadingSettings&, ShadowSettings&, PostSettings&, BrushSettings&)> edit;
    };
    const Case cases[] = {
        {"all zero",
         [](SceneShadingSettings& scene, ShadowSettings&, PostSettings& post, BrushSettings& brush) {
             scene = SceneShadingSettings();
             float* floats[] = {&post.mScreenSpaceDepthScale, &post.mLevelsWhitePoint, &post.mLevelsBlackPoint,
                                &post.mLevelsIntensity, &post.mTonemapPivot, &post.mCameraFarClip, &post.mFrameTime};
             for (float* f : floats) *f = 0.0f;
             for (float& f : post.mNearCurve) f = 0.0f;
             for (float& f : post.mFarCurve) f = 0.0f;
             brush = BrushSettings();
             brush.mCameraFarClip = brush.mFovX = brush.mFovY = 0.0f;
         }},
        {"fog near = far", [](SceneShadingSettings& scene, ShadowSettings&, PostSettings&,
                              BrushSettings&) { scene.mFogNear = scene.mFogFar = 30.0f; }},
        {"levels white = black",
         [](SceneShadingSettings&, ShadowSettings&, PostSettings& post, BrushSettings&) {
             // The levels scale is one over white minus black, which would be 1 / 0 here.
             post.mLevelsWhitePoint = post.mLevelsBlackPoint = 0.5f;
         }},
        {"tone map t1 = t2",
         [](SceneShadingSettings&, ShadowSettings&, PostSettings& post, BrushSettings&) {
             post.mTonemapPivot = 0.5f;
             // White and black are both 0.7, above the pivot 0.5. By the ordering rule of the
             // curve the pivot goes to about 0.7001 and the white point to about 0.7002, so no
             // segment is left empty.
             post.mNearCurve[0] = post.mNearCurve[1] = 0.7f;
         }},
        {"tone map t1 = t2, linear form",
         [](SceneShadingSettings&, ShadowSettings&, PostSettings& post, BrushSettings&) {
             post.mTonemapPivot = 0.01f;
             post.mNearCurve[0] = post.mNearCurve[1] = 0.0f;
             post.mFarCurve[0] = post.mFarCurve[1] = post.mFarCurve[2] = 2.0f;
         }},
        {"paused game",
         [](SceneShadingSettings&, ShadowSettings&, PostSettings& post, BrushSettings&) { post.mFrameTime = 0.0f; }},
        {"no falloffs, equal radii, focus 0",
         [](SceneShadingSettings&, ShadowSettings&, PostSettings& post, BrushSettings& brush) {
             // The falloffs and the focus distance are divisors, as in 100 / 4 / 5 above, and here
             // they are zero together.
             post.mDofNearFalloff = post.mDofFarFalloff = 0.0f;
             post.mRadialBlurInner = post.mRadialBlurOuter = 0.3f;
             post.mbScaleByFocus = brush.mbScaleByFocus = true;
             post.mFocusDistance = brush.mFocusDistance = 0.0f;
             brush.mFarPlaneFalloff = 0.0f;
         }},
        {"camera without depth or field of view",
         [](SceneShadingSettings&, ShadowSettings&, PostSettings& post, BrushSettings& brush) {
             post.mCameraFarClip = brush.mCameraFarClip = 0.0f;
             brush.mFovX = brush.mFovY = 0.0f;
         }},
        {"singular camera view",
         [](SceneShadingSettings&, ShadowSettings& shadow, PostSettings&, BrushSettings&) {
             // A zero matrix has no inverse, yet the light matrix is computed from the inverse of
             // the view.
             shadow.mCameraView.SetZero();
         }},
    };
    for (int32_t quality : {0, 1}) {
        SetEffectQualityLevel(quality);
        for (const Case& c : cases) {
            SceneShadingSettings scene;
            ShadowSettings shadow;
            PostSettings post;
            BrushSettings brush;
            // Set before the edit runs, since the paused and all-zero cases overwrite it with 0;
            // in the other order they would test a running game.
            post.mFrameTime = 1.0f / 60.0f;
            c.edit(scene, shadow, post, brush);
            float sceneBlock[kSceneBlockFloats] = {};
            float shadowBlock[kShadowBlockFloats] = {};
            float postBlock[kPostBlockFloats] = {};
            float brushBlock[kBrushBlockFloats] = {};
            FillSceneBlock(sceneBlock, scene);
            FillShadowBlock(shadowBlock, shadow);
            FillPostBlock(postBlock, post);
            FillBrushBlock(brushBlock, brush);
            ExpectFinite(sceneBlock, std::string(c.name) + ", scene");
            ExpectFinite(shadowBlock, std::string(c.name) + ", shadow");
            ExpectFinite(postBlock, std::string(c.name) + ", post");
            ExpectFinite(brushBlock, std::string(c.name) + ", brush");
        }
    }
}

TEST(BonePaletteTest, MatricesArePackedAsTransposedColumnsInListOrder) {
    Matrix4 matrices[6];
    // Each element spells out its own place: 532 is matrix 5, row 3, column 2. A mixed-up index
    // therefore shows in the wrong value itself.
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c) matrices[i][r][c] = float(100 * i + 10 * r + c);
    float palette[BonePaletteFloats(kBonePaletteSize)] = {};
    // The list is out of order and names matrix 3 twice; each mention gets its own slot, so slots
    // 2 and 3 hold the same matrix.
    const int32_t indices[] = {5, 0, 3, 3, 1};
    PackBoneMatrices(palette, matrices, indices, 5);
    // A slot has 12 floats: three columns of four, with the fourth column dropped. For slot 0,
    // column 1, row 2, palette[6] is matrices[5][2][1], or 521.
    for (int32_t slot = 0; slot < 5; ++slot)
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = 0; r < 4; ++r)
                EXPECT_EQ(palette[12 * slot + 4 * c + r], matrices[indices[slot]][r][c]) << slot;
    // Five slots of 12 floats end at 59, so float 60 shows that packing stops at the given count.
    EXPECT_EQ(palette[60], 0.0f);

    PackBoneMatricesInOrder(palette, matrices, 6);
    EXPECT_EQ(palette[12 * 4 + 4 * 2 + 3], matrices[4][3][2]);
    FillIdentityBones(palette);
    // Slot 63 starts at float 756, far behind the six matrices packed before, so the identity has
    // to reach slots that were never used.
    for (int32_t slot : {0, 63}) {
        const float* rows = palette + 12 * slot;
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(rows[i], identity[i]);
    }

    LinearHeap heap(4096);
    float* floats = AllocFrameFloats(heap, BonePaletteFloats(kBonePaletteSizeLow));
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(floats) % 4, 0u);
    // A negative count is refused with null and must not turn into a huge unsigned size.
    EXPECT_EQ(AllocFrameFloats(heap, -1), nullptr);
}

TEST(SamplerParametersTest, EveryBoundSamplerMarksItsType) {
    SamplerBindingTable table = {};
    // Only the address matters: a sampler counts as bound when its texture pointer is not null.
    int dummy = 0;
    table[0][0].mpTexture = &dummy;
    table[2][3].mpTexture = &dummy;
    table[8][4].mpTexture = &dummy;
    // State without a texture. This slot would be type 35 and must stay unmarked.
    table[4][1].mWord = 7;
    RxEffectParameterTypeSet set;
    MarkSamplerParameters(table, set);
    // The expected types follow 14 + 5 * row + column: [0][0] is 14, [2][3] is 27 and [8][4] is
    // 58. All other types, buffers included, must stay clear.
    for (int32_t type = 0; type < eEffectParameter_Count; ++type)
        EXPECT_EQ(set.Test(RxEffectParameterType(type)), type == 14 || type == 27 || type == 58) << type;
}
