// Shadow cameras, cascades and the builders by light type.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "meta/MetaStreamTestSupport.h"
#include "render/ShadowTestSupport.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using shadowtest::ShadowBuildFixture;

// Checks the geometry behind shadow records: cascade distances, cameras fitted around casters,
// depth ranges, shadow and gobo matrices, and which records and jobs a light yields. Tests of the
// builders set up a ShadowBuildFixture, choose options on its context, add casters and only then
// build, because the caster list is an argument of the build call. The results are read back from
// the record and job lists and the counters in that context. Light types are plain numbers here: 3
// and 4 give one record per caster, 5 is a gobo that needs a texture instead of casters, and 9
// needs casters too.
TEST(ShadowCascades, SplitTablesOfThreeCascades) {
    float s[4], f[4];
    ComputeCascadeSplits(1.0f, 100.0f, 3, s, f);
    // Each inner split is 0.6 of the even division plus 0.4 of the logarithmic one. For the first,
    // the even division gives 34 and the logarithmic one 100^(1/3) = 4.6416, so 0.6 * 34 + 0.4 *
    // 4.6416 = 22.25664.
    const float splits[4] = {1.0f, 22.25664f, 48.81774f, 100.0f};
    // A cascade reaches 0.5 percent past the next split, so that neighbours overlap: 22.25664 *
    // 1.005 = 22.36792. The last one ends at 100 exactly, as nothing follows it.
    const float fars[3] = {22.36792f, 49.06183f, 100.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i], splits[i], 1e-3f) << "split " << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[i], fars[i], 1e-3f) << "far " << i;
}

// Builds the same scene in both modes, which keep the cascades apart differently. With depth
// bounds each record carries its slice as a depth range; without them the range stays 0 to 1 and
// the records of all but the nearest cascade ask for a stencil clear.
TEST(ShadowCascades, RecordsRunFarthestFirstAndClearTheStencilWithoutDepthBounds) {
    for (const bool depthBounds : {false, true}) {
        SCOPED_TRACE(depthBounds ? "depth bounds" : "no depth bounds");
        ShadowBuildFixture f;
        f.mContext.mOptions.mbDepthBounds = depthBounds;
        f.AddCaster(Vector3(-80, -1, 0), Vector3(80, 0, 110)); // ground under the whole view
        f.AddCaster(Vector3(-1, 0, 10), Vector3(1, 3, 12));
        ASSERT_EQ(BuildCascadedShadows(f.mContext, f.mLight, f.Casters(), 3, 100.0f, true), 3);
        float s[4], far[4];
        ComputeCascadeSplits(1.0f, 100.0f, 3, s, far);
        const std::vector<ShadowRecord*> records = f.Records();
        ASSERT_EQ(records.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // Record 0 is cascade 2, the farthest, and record 2 is cascade 0, so the tables from
            // ComputeCascadeSplits are read backwards.
            const int c = 2 - i;
            const ShadowRecord& r = *records[i];
            SCOPED_TRACE(c);
            EXPECT_FLOAT_EQ(r.mNear, s[c]);
            EXPECT_FLOAT_EQ(r.mFar, far[c]);
            EXPECT_EQ(r.mbClearCascadeStencil, !depthBounds && c != 0);
            EXPECT_EQ(r.mApplyState.GetField(RxRenderStateBlock::eRSDepthBounds), depthBounds ? 1u : 0u);
            if (depthBounds) {
                EXPECT_FLOAT_EQ(r.mBoundsStart, f.mCamera.GetDepthForDistance(s[c]));
                // The farthest cascade leaves its upper bound open at depth 1, while the others
                // stop at the depth of their own far distance.
                EXPECT_FLOAT_EQ(r.mBoundsEnd, c == 2 ? 1.0f : f.mCamera.GetDepthForDistance(far[c]));
            } else {
                EXPECT_EQ(r.mBoundsStart, 0.0f);
                EXPECT_EQ(r.mBoundsEnd, 1.0f);
            }
            // Holds a depth, not a distance, and is the same for all three records: the end of the
            // whole shadow range, not of the slice.
            EXPECT_FLOAT_EQ(r.mShadowDistance, f.mCamera.GetDepthForDistance(100.0f));
            EXPECT_EQ(r.mpLight, &f.mLight);
            EXPECT_EQ(r.mEffectType, 51);
        }
        // One job per caster, whatever the cascade count.
        EXPECT_EQ(f.mContext.mCasterJobCount, 2);
    }
}

// A single cascade has no inner split, so its far is the smaller of the two limits: a clip
// distance of 50 with a maximum of 100 gives 50. Being the farthest cascade as well, it keeps its
// depth bound open at 1.
TEST(ShadowCascades, OneCascadeSpansNearToTheNearerOfFarClipAndMaxDistance) {
    struct Case {
        float farClip, maxDistance, expectedFar;
    } cases[] = {{100.0f, 60.0f, 60.0f}, {50.0f, 100.0f, 50.0f}, {100.0f, 100.0f, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxDistance);
        ShadowBuildFixture f;
        f.mCamera.SetFarClip(c.farClip);
        f.mContext.mOptions.mbDepthBounds = true;
        f.AddCaster(Vector3(-80, -1, 0), Vector3(80, 0, 110));
        ASSERT_EQ(BuildCascadedShadows(f.mContext, f.mLight, f.Casters(), 1, c.maxDistance, false), 1);
        const ShadowRecord& r = *f.mContext.mpFirstRecord;
        EXPECT_FLOAT_EQ(r.mNear, 1.0f);
        EXPECT_FLOAT_EQ(r.mFar, c.expectedFar);
        EXPECT_FALSE(r.mbClearCascadeStencil);
        EXPECT_EQ(r.mBoundsEnd, 1.0f);
    }
}

// An empty cascade is left out altogether instead of being recorded without content, so the
// returned count can be lower than the number of cascades asked for. Callers must not take the
// record index for the cascade index.
TEST(ShadowCascades, ACascadeWithoutCastersInItsWindowMakesNothing) {
    ShadowBuildFixture f;
    // With the light straight down a shadow keeps the z range of its caster, so the caster at z 2
    // to 5 cannot reach the slices that begin at 22 and 49.
    f.SetLightDirection(Vector3(0, -1, 0));
    // Only near the camera: the two far slices see none of it.
    f.AddCaster(Vector3(-1, -1, 2), Vector3(1, 0, 5));
    ASSERT_EQ(BuildCascadedShadows(f.mContext, f.mLight, f.Casters(), 3, 100.0f, true), 1);
    EXPECT_FLOAT_EQ(f.mContext.mpFirstRecord->mNear, 1.0f);
    EXPECT_FALSE(f.mContext.mpFirstRecord->mbClearCascadeStencil);
    EXPECT_EQ(f.mContext.mCasterJobCount, 1);

    // Behind the camera: no record, and no job is left without one.
    ShadowBuildFixture behind;
    behind.SetLightDirection(Vector3(0, -1, 0));
    behind.AddCaster(Vector3(-1, -1, -20), Vector3(1, 0, -10));
    EXPECT_EQ(BuildCascadedShadows(behind.mContext, behind.mLight, behind.Casters(), 3, 100.0f, true), 0);
    EXPECT_EQ(behind.mContext.mRecordCount, 0);
    EXPECT_EQ(behind.mContext.mCasterJobCount, 0);
}

TEST(ShadowCameras, SnappedWindowsLieOnWholeTexels) {
    // A 10-unit window at map 1024 (1022 texels inside the border).
    Vector3 lo(3.3f, -7.1f, 2.0f), hi(13.3f, 2.9f, 2.0f);
    SnapShadowBounds(lo, hi, 1022);
    // The texel comes from the 10-unit window widened by one texel: (10 + 10 / 1022) / 1022 =
    // 0.009794. The widening leaves room for the original window once its ends have moved onto the
    // grid.
    const double texel = (10.0 + 10.0 / 1022.0) / 1022.0;
    for (const float v : {lo.x, hi.x, lo.y, hi.y}) {
        // An end lies on the grid when it is a whole number of texels from zero; 3.3 is about 337
        // of them.
        const double k = double(v) / texel;
        EXPECT_NEAR(k, std::round(k), 1e-3) << v;
    }
    // The window moves by whole texels only, and by less than one.
    EXPECT_LE(lo.x, 3.3f);
    EXPECT_GT(lo.x, 3.3f - 2.0f * float(texel));
    // An axis of no extent is left as it is.
    EXPECT_EQ(lo.z, 2.0f);
    EXPECT_EQ(hi.z, 2.0f);
}

// Depth is -z here, so a point of the box has depth 10 + x + t. The middle strip has x from -1 to
// 1 and thus depths from 10 - 1 + 0 = 9 to 10 + 1 + 1 = 12, although no corner of the box lies in
// the window; testing corners alone would miss it.
TEST(ShadowCameras, DepthRangeOfTheBoxPartsInsideTheWindow) {
    // A box sheared in depth along x: z = -10 - x - t, x in [-5, 5], t in [0, 1]; corners in bit order.
    Vector3 sheared[8];
    for (int k = 0; k < 8; ++k) {
        // Bit 2 of k picks x, bit 1 picks y and bit 0 picks t, so two corners share an edge
        // exactly when their indices differ in one bit.
        const float x = (k & 4) ? 5.0f : -5.0f, y = (k & 2) ? 1.0f : -1.0f, t = (k & 1) ? 1.0f : 0.0f;
        sheared[k] = Vector3(x, y, -10.0f - x - t);
    }
    struct Case {
        const char* name;
        Vector3 lo, hi;
        float expectedNear, expectedFar;
    } cases[] = {
        {"window holds the whole box", Vector3(-20, -20, 0), Vector3(20, 20, 0), 5.0f, 16.0f},
        {"window holds the right half", Vector3(0, -20, 0), Vector3(20, 20, 0), 10.0f, 16.0f},
        {"window holds a middle strip", Vector3(-1, -0.5f, 0), Vector3(1, 0.5f, 0), 9.0f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float n = 0, fa = 0;
        ClipCasterDepthRange(n, fa, c.lo, c.hi, sheared);
        EXPECT_NEAR(n, c.expectedNear, 1e-4f);
        EXPECT_NEAR(fa, c.expectedFar, 1e-4f);
    }
    float n = 0, fa = 0;
    // A window that misses the box gives an inverted range, near above far, which a caller can
    // test for. The zeros passed in do not survive.
    ClipCasterDepthRange(n, fa, Vector3(30, 30, 0), Vector3(40, 40, 0), sheared);
    EXPECT_EQ(n, FLT_MAX);
    EXPECT_EQ(fa, -FLT_MAX);
}

// The box is 2 units deep along the light. With depth textures the range stays near 2; without
// them it is widened to the minimum of 5.
TEST(ShadowCameras, PerObjectDepthRangeIsAtLeastFiveWithoutDepthTextures) {
    const ShadowCaster caster = shadowtest::BoxCaster(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    for (const bool depthTextures : {false, true}) {
        SCOPED_TRACE(depthTextures);
        Camera light;
        // Writes the fitted clip distances into the light camera, from which the range is then
        // read.
        FitCasterCamera(caster.mCenter, caster.mCorners, Vector3(0, -1, 0), light, 1024, depthTextures);
        const float range = light.mFarClip - light.mNearClip;
        if (depthTextures)
            EXPECT_NEAR(range, 2.0f, 0.01f);
        else
            EXPECT_NEAR(range, 5.0f, 1e-5f);
        // The box lies in front of the light camera.
        EXPECT_GT(light.mNearClip, 0.0f);
    }
}

// Looks for NaN and infinity where a length or an extent can become zero, underflow or grow very
// large: flat and point-like casters, a line parallel to the light, sides of 1e-30 and of two
// million units.
TEST(ShadowCameras, EveryShadowMatrixIsFiniteForFlatAndDegenerateCasters) {
    struct Case {
        const char* name;
        Vector3 lo, hi;
        Vector3 direction;
    } cases[] = {
        {"ordinary box", Vector3(-1, 0, 5), Vector3(1, 2, 7), Vector3(0, -1, 0.3f)},
        {"flat caster lit head-on", Vector3(-2, 0, 5), Vector3(2, 0, 9), Vector3(0, -1, 0)},
        {"flat caster lit edge-on", Vector3(-2, 0, 5), Vector3(2, 0, 9), Vector3(1, 0, 0)},
        {"a point", Vector3(0, 1, 6), Vector3(0, 1, 6), Vector3(0, -1, 0)},
        {"a line along the light", Vector3(0, 0, 6), Vector3(0, 3, 6), Vector3(0, -1, 0)},
        {"a very small box", Vector3(0, 0, 6), Vector3(1e-30f, 1e-30f, 6.0f), Vector3(0, -1, 0.3f)},
        {"a very large box", Vector3(-1e6f, -1e6f, 1), Vector3(1e6f, 1e6f, 1e6f), Vector3(0, -1, 0.3f)},
    };
    for (const Case& c : cases) {
        for (const int32_t type : {3, 4, 9}) {
            for (const bool depthTextures : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type) + (depthTextures ? " depth" : ""));
                ShadowBuildFixture f(type);
                f.mContext.mOptions.mbDepthTextures = depthTextures;
                f.SetLightDirection(c.direction);
                // For type 4 the direction runs from the light to the caster's centre. The point
                // caster sits at this same position, which leaves a vector of zero length to
                // normalize.
                f.mLight.cachedWorldTransform.mTrans = Vector3(0, 1, 6); // a point light inside the point caster
                f.AddCaster(c.lo, c.hi);
                // The count is not checked, because a degenerate caster may give no record at all;
                // the loop then has nothing to look at.
                BuildLightShadows(f.mContext, f.mLight, f.Casters());
                for (const ShadowRecord* r : f.Records()) {
                    EXPECT_TRUE(shadowtest::IsFinite(r->mShadowMatrix));
                    EXPECT_TRUE(std::isfinite(r->mLightDirection.x) && std::isfinite(r->mLightDirection.y) &&
                                std::isfinite(r->mLightDirection.z));
                }
            }
        }
    }
    // A cone opens by half its angle to each side, so at 0 the tangent is 0 and at pi it has no
    // finite value. A negative angle and NaN must give a finite matrix as well.
    for (const float angle : {0.0f, 3.14159265f, -1.0f, NAN, 1.0f})
        EXPECT_TRUE(shadowtest::IsFinite(BuildGoboTextureMatrix(Quaternion(), Vector3(1, 2, 3), angle))) << angle;
}

TEST(ShadowCameras, TheShadowMatrixTakesTheCasterIntoTheMap) {
    ShadowBuildFixture f(3);
    f.SetLightDirection(Vector3(0, -1, 0));
    f.AddCaster(Vector3(-1, 0, 5), Vector3(1, 2, 7));
    ASSERT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 1);
    const ShadowRecord& r = *f.mContext.mpFirstRecord;
    EXPECT_NEAR(r.mLightDirection.y, -1.0f, 1e-5f);
    // The caster's centre lands inside the map's inset window, its top face at the depth of the map's near.
    const float s = 1022.0f / 1024.0f;
    const Vector3 centre = r.mShadowMatrix.TransformPoint(Vector3(0, 1, 6));
    // The inset window covers 1022 of 1024 texels, so its middle is at 0.5 * 1022 / 1024 = 0.499
    // and not at 0.5.
    EXPECT_NEAR(centre.x, 0.5f * s, 0.01f);
    EXPECT_NEAR(centre.y, 0.5f * s, 0.01f);
    const Vector3 top = r.mShadowMatrix.TransformPoint(Vector3(0, 2, 6));
    const Vector3 bottom = r.mShadowMatrix.TransformPoint(Vector3(0, 0, 6));
    // The light travels downwards, so the top face at y = 2 is nearer to it and gets the smaller
    // depth.
    EXPECT_LT(top.z, bottom.z);
    EXPECT_GT(top.z, -0.2f);
    EXPECT_LT(bottom.z, 1.01f);
}

TEST(ShadowCameras, GoboMatrixProjectsAlongTheLight) {
    // A quarter turn about y carries the local +z direction onto the x axis, so a matrix that
    // ignored the rotation would fail here.
    const Quaternion turn = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    const Vector3 position(2, 3, 4);
    const Matrix4 m = BuildGoboTextureMatrix(turn, position, 1.0f);
    // A point ahead of the light, along its direction (local +z), projects to the centre in front of it.
    const Vector3 ahead = position + turn.Rotate(Vector3(0, 0, 10));
    const Vector3 p = ahead * m;
    // The product returns no w, so it is worked out here from the fourth column, as for a row
    // vector. It equals the distance along the light, 10 for this point.
    const float w = ahead.x * m[0][3] + ahead.y * m[1][3] + ahead.z * m[2][3] + m[3][3];
    EXPECT_NEAR(p.x / w, 0.0f, 1e-4f);
    EXPECT_NEAR(p.y / w, 0.0f, 1e-4f);
    EXPECT_NEAR(w, 10.0f, 1e-4f);
}

// Checks the size function by itself first, then that the builder applies it to the quality level
// of its own context.
TEST(ShadowBuild, MapSizeFollowsTheQualityLevel) {
    EXPECT_EQ(ShadowMapSize(0), 1024);
    EXPECT_EQ(ShadowMapSize(1), 512);
    for (const int32_t quality : {0, 1}) {
        ShadowBuildFixture f(3);
        f.mContext.mOptions.mQualityLevel = quality;
        f.AddCaster(Vector3(-1, 0, 5), Vector3(1, 2, 7));
        ASSERT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 1);
        EXPECT_EQ(f.mContext.mpFirstRecord->mMapSize, quality == 0 ? 1024 : 512);
    }
}

// Each loop isolates one reason for getting nothing: a light kind without shadows of this sort, a
// light that is switched off, and missing input. A return of 0 has to go with empty job lists, or
// a job would be left with no record to serve.
TEST(ShadowBuild, OnlyTheShadowKindsOfLightsThatAreOnMakeRecords) {
    for (const int32_t type : {0, 1, 2, 7, 8, 10}) {
        ShadowBuildFixture f(type);
        f.AddCaster(Vector3(-1, 0, 5), Vector3(1, 2, 7));
        EXPECT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 0) << type;
        EXPECT_EQ(f.mContext.mRecordCount, 0);
        EXPECT_EQ(f.mContext.mCasterJobCount, 0);
    }
    for (const int32_t type : {3, 4, 9}) {
        ShadowBuildFixture f(type);
        f.mLight.turnedOn = false;
        f.AddCaster(Vector3(-1, 0, 5), Vector3(1, 2, 7));
        EXPECT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 0) << type;
    }
    // A gobo without its spot texture, and shadow lights without casters.
    for (const int32_t type : {3, 4, 5, 9}) {
        // Neither a caster nor a spot texture is set, so type 5 stops for want of its texture and
        // the other types for want of casters.
        ShadowBuildFixture f(type);
        EXPECT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 0) << type;
        EXPECT_EQ(f.mContext.mGoboJobCount + f.mContext.mCasterJobCount, 0);
    }
}

// Records and jobs are two separate lists, and both follow the order of the casters, so entry i of
// either belongs to caster i.
TEST(ShadowBuild, PerObjectLightsMakeOneRecordAndJobPerCasterInCasterOrder) {
    for (const int32_t type : {3, 4}) {
        SCOPED_TRACE(type);
        ShadowBuildFixture f(type);
        // Matters to type 4, whose records each get their own direction, from this position to the
        // centre of their caster.
        f.mLight.cachedWorldTransform.mTrans = Vector3(0, 20, 0);
        f.AddCaster(Vector3(-1, 0, 5), Vector3(1, 2, 7));
        f.AddCaster(Vector3(3, 0, 5), Vector3(4, 1, 6));
        f.AddCaster(Vector3(-6, 0, 9), Vector3(-4, 3, 12));
        ASSERT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 3);
        const std::vector<ShadowRecord*> records = f.Records();
        ASSERT_EQ(records.size(), 3u);
        ShadowCasterJob* job = f.mContext.mpFirstCasterJob;
        // The job pointer advances together with i, so finding it null after the loop shows that
        // the list ends after three jobs.
        for (int i = 0; i < 3; ++i, job = job->mpNext) {
            ASSERT_NE(job, nullptr);
            EXPECT_TRUE(job->mCenter.Equals(f.mCasters[i].mCenter)) << i;
            // Each job points into the context, which therefore has to outlive the jobs.
            EXPECT_EQ(job->mpJobs, &f.mContext.mJobs);
            // A per-object record is not cut into slices: it covers the view from 1 to 100, and
            // there is no cascade stencil to clear.
            EXPECT_FLOAT_EQ(records[i]->mNear, 1.0f);
            EXPECT_FLOAT_EQ(records[i]->mFar, 100.0f);
            EXPECT_FALSE(records[i]->mbClearCascadeStencil);
            // Each record's map holds its own caster: the caster's centre maps inside the inset window.
            const Vector3 p = records[i]->mShadowMatrix.TransformPoint(f.mCasters[i].mCenter);
            EXPECT_NEAR(p.x, 0.5f * 1022.0f / 1024.0f, 0.01f);
            EXPECT_NEAR(p.y, 0.5f * 1022.0f / 1024.0f, 0.01f);
            if (type == 4) {
                // Seen from the light's position.
                const Vector3 toCaster = (f.mCasters[i].mCenter - Vector3(0, 20, 0)).Normalized();
                EXPECT_TRUE(records[i]->mLightDirection.Equals(toCaster));
            }
        }
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(f.mContext.mCasterJobCount, 3);
    }
}

TEST(ShadowBuild, ApplyStateTestsTheLightStencilBitAtOrBehindTheGeometry) {
    RxRenderStateBlock::InitLayout();
    // A copy of the shared default, so the changes made to it do not reach other tests.
    RxRenderStateBlock block = RxRenderStateBlock::sDefault;
    SetShadowApplyState(block);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSStencilEnable), 1u);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSStencilFunc), 5u);
    // The mask limits the comparison to a single stencil bit, and the write mask of 0 below leaves
    // the stencil as it is while shadows are applied.
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSStencilMask), 128u);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSStencilRef), 0u);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSStencilWriteMask), 0u);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSCullMode), 0u);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSZEnable), 1u);
    EXPECT_EQ(block.GetField(RxRenderStateBlock::eRSZFunc), 3u);
}

namespace {

// Adds a handle table to the registered types, because a gobo reaches its texture through a
// handle. The order is mirrored: the base is set up first and torn down last, so the types are
// still registered while the objects are deleted.
class ShadowGoboTest : public metatest::MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

} // namespace

TEST_F(ShadowGoboTest, AGoboProjectsItsSpotTextureWithoutAMap) {
    RxTexture* texture = EngineNew<RxTexture>();
    ASSERT_NE(texture, nullptr);
    // The record takes its map size from this width, since a gobo renders no map that could supply
    // one.
    texture->mWidth = 256;
    const HandleBase record =
        HandleObjectInfoTable::CreateForObject(texture, TypeDescriptionOf<RxTexture>(), true, Symbol("gobo_leaves.d3dtx"));
    ShadowBuildFixture f(5);
    f.mLight.spotTexture = Handle<RxTexture>(record);
    f.mLight.spotOuterRadius = 40.0f;
    f.mLight.cachedWorldTransform.mTrans = Vector3(0, 5, 15);
    // The position above was written straight into the cached transform, so the cache must not
    // count as stale, or it could be worked out anew.
    f.mLight.transformStale = false;
    f.SetLightDirection(Vector3(0, -1, 0));
    ASSERT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 1);
    const ShadowRecord& r = *f.mContext.mpFirstRecord;
    EXPECT_EQ(r.mEffectType, 53);
    EXPECT_EQ(r.mpGoboTexture, texture);
    EXPECT_EQ(r.mMapSize, 256);
    EXPECT_EQ(r.mpShadowMapView, nullptr);
    EXPECT_EQ(r.mMapTarget.mId, -1);
    EXPECT_TRUE(r.mLightDirection.Equals(Vector3(0, -1, 0)));
    EXPECT_FLOAT_EQ(r.mNear, 1.0f);
    EXPECT_FLOAT_EQ(r.mFar, 100.0f);
    // The light holds its cone in degrees and the matrix takes radians: 40 * 0.017453292 = 0.698.
    const float cone = 40.0f * 0.017453292f;
    const Matrix4 expected = BuildGoboTextureMatrix(f.mLight.cachedWorldTransform.mRot, Vector3(0, 5, 15), cone);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r.mShadowMatrix[i][j], expected[i][j]);
    ASSERT_EQ(f.mContext.mGoboJobCount, 1);
    EXPECT_FLOAT_EQ(f.mContext.mpFirstGoboJob->mConeAngle, cone);
    EXPECT_TRUE(f.mContext.mpFirstGoboJob->mPosition.Equals(Vector3(0, 5, 15)));
    // Lets go of the texture before TearDown destroys the handle table.
    f.mLight.spotTexture.Clear();
}
