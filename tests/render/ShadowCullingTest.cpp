// Caster volume culling: silhouette and cone planes, the hexahedron clipper, and the jobs that find the tiles a
// caster's shadow can reach, on this thread and on a pool.

#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/ShadowCulling.h"
#include "render/ShadowTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace {

const Vector3 kUnitCube[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

bool InsideAll(const ShadowVolumePlanes& planes, const Vector3& p) {
    for (int32_t i = 0; i < planes.mCount; ++i)
        if (planes.mPlanes[i].Distance(p) < -1e-4f) return false;
    return true;
}

// A camera at the origin looking along +z over ground receivers at y = -2, and a grid for the frame.
class ShadowCullingScene : public shadowtest::ShadowBuildFixture {
public:
    explicit ShadowCullingScene(int32_t type) : ShadowBuildFixture(type) {
        mpGrid = mHeap.New<ShadowGridContext>();
        mpGrid->Init(&mHeap, 20, 10, mCamera);
        mContext.mpGrid = mpGrid;
        mContext.mpReceiverSource = &AddGround;
        SetLightDirection(Vector3(0, -1, 0));
    }
    static void AddGround(void*, ShadowReceiverGrid& grid, LightInstance&) {
        for (float x = -20.0f; x <= 20.0f; x += 2.0f)
            for (float z = 3.0f; z <= 60.0f; z += 2.0f) grid.AddReceiver(Sphere{Vector3(x, -2.0f, z), 1.0f});
    }
    ShadowGridContext* mpGrid = nullptr;
};

std::vector<ShadowTileEntry> EntriesOf(const ShadowGridResult& result) {
    return std::vector<ShadowTileEntry>(result.mpEntries, result.mpEntries + result.mColumns * result.mRows);
}

} // namespace

TEST(ShadowVolumes, SilhouettePlanesOfABoxLitAlongAnAxisAndAlongADiagonal) {
    const ShadowCaster box = shadowtest::BoxCaster(Vector3(-1, -2, 3), Vector3(1, 2, 5));
    struct Case {
        Vector3 d;
        int32_t planes;
    } cases[] = {{Vector3(0, 0, 1), 4}, {Vector3(1, 0, 0), 4}, {Vector3(0, -1, 0), 4},
                 {Vector3(1, 1, 1).Normalized(), 6}, {Vector3(-1, 1, -1).Normalized(), 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planes);
        ShadowVolumePlanes planes;
        BuildSilhouettePlanes(planes, box.mCorners, c.d, 10.0f);
        EXPECT_EQ(planes.mCount, c.planes);
        // The box and its sweep both ways are inside; a point beside the box is not.
        for (const Vector3& corner : box.mCorners) {
            EXPECT_TRUE(InsideAll(planes, corner));
            EXPECT_TRUE(InsideAll(planes, corner + c.d * 7.0f));
            EXPECT_TRUE(InsideAll(planes, corner - c.d * 7.0f));
        }
        EXPECT_TRUE(InsideAll(planes, box.mCenter + c.d * 3.0f));
        EXPECT_FALSE(InsideAll(planes, box.mCenter + Cross(c.d, Vector3(0.3f, 0.5f, 0.7f)).Normalized() * 20.0f));
    }
}

TEST(ShadowVolumes, ConePlanesOpenAlongTheLight) {
    Matrix4 frame;
    frame.Compose(Quaternion(), Vector3(1, 2, 3));
    ShadowVolumePlanes planes;
    BuildConePlanes(planes, frame, 1.0f);
    ASSERT_EQ(planes.mCount, 4);
    EXPECT_TRUE(InsideAll(planes, Vector3(1, 2, 13)));
    EXPECT_TRUE(InsideAll(planes, Vector3(1 + 10 * std::tan(0.49f), 2, 13)));
    EXPECT_FALSE(InsideAll(planes, Vector3(1 + 10 * std::tan(0.51f), 2, 13)));
    EXPECT_FALSE(InsideAll(planes, Vector3(1, 2, -7)));
}

TEST(ShadowVolumes, ClippingTheSliceByPlanes) {
    struct Case {
        const char* name;
        std::vector<std::pair<Vector3, float>> planes;
        bool left;
        Vector3 lo, hi;
    } cases[] = {
        {"no planes leaves the whole slice", {}, true, Vector3(0, 0, 0), Vector3(1, 1, 1)},
        {"x >= 0.25", {{Vector3(1, 0, 0), -0.25f}}, true, Vector3(0.25f, 0, 0), Vector3(1, 1, 1)},
        {"x + y <= 1 leaves a wedge", {{Vector3(-1, -1, 0).Normalized(), 0.70710678f}}, true, Vector3(0, 0, 0),
         Vector3(1, 1, 1)},
        {"a slab inside", {{Vector3(0, 0, 1), -0.4f}, {Vector3(0, 0, -1), 0.6f}, {Vector3(0, 1, 0), -0.5f}}, true,
         Vector3(0, 0.5f, 0.4f), Vector3(1, 1, 0.6f)},
        {"a plane with all outside", {{Vector3(1, 0, 0), -2.0f}}, false, Vector3(), Vector3()},
        {"a plane through a face keeps it", {{Vector3(-1, 0, 0), 0.0f}}, true, Vector3(0, 0, 0), Vector3(0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowVolumePlanes planes;
        for (const auto& plane : c.planes) planes.Add(plane.first, plane.second);
        Vector3 lo, hi;
        EXPECT_EQ(ClipHexahedron(planes, lo, hi, kUnitCube), c.left);
        if (!c.left) continue;
        EXPECT_TRUE(lo.Equals(c.lo)) << lo.x << "," << lo.y << "," << lo.z;
        EXPECT_TRUE(hi.Equals(c.hi)) << hi.x << "," << hi.y << "," << hi.z;
    }
}

TEST(ShadowVolumes, ACutNeedingMoreEdgesThanTheClipperHoldsTakesTheWholeSlice) {
    // Cutting off seven corners makes 33 edges, one more than the working storage: the tile then keeps its
    // whole slice even though the last plane would have narrowed it.
    ShadowVolumePlanes planes;
    for (int32_t k = 0; k < 7; ++k) {
        const Vector3 corner = kUnitCube[k];
        const Vector3 n((corner.x > 0.5f ? -1.0f : 1.0f), (corner.y > 0.5f ? -1.0f : 1.0f), (corner.z > 0.5f ? -1.0f : 1.0f));
        planes.Add(n.Normalized(), -Dot(n.Normalized(), corner) - 0.2f);
    }
    planes.Add(Vector3(-1, 0, 0), 0.9f);
    EXPECT_FALSE(planes.Add(Vector3(0, 1, 0), 0.0f));
    Vector3 lo, hi;
    ASSERT_TRUE(ClipHexahedron(planes, lo, hi, kUnitCube));
    EXPECT_TRUE(lo.Equals(Vector3(0, 0, 0)));
    EXPECT_TRUE(hi.Equals(Vector3(1, 1, 1)));
    // Six corner cuts fit, and the narrowing plane then counts.
    ShadowVolumePlanes fewer;
    for (int32_t k = 0; k < 6; ++k) fewer.Add(planes.mPlanes[k].mNormal, planes.mPlanes[k].mD);
    fewer.Add(Vector3(-1, 0, 0), 0.9f);
    ASSERT_TRUE(ClipHexahedron(fewer, lo, hi, kUnitCube));
    EXPECT_NEAR(hi.x, 0.9f, 1e-5f);
}

TEST(ShadowVolumes, RayExitThroughTheFrustum) {
    shadowtest::ShadowBuildFixture f;
    ShadowGridContext grid;
    ASSERT_TRUE(grid.Init(&f.mHeap, 20, 10, f.mCamera));
    float distance = 0.0f;
    ASSERT_TRUE(ShadowRayExitDistance(grid, Vector3(0, 0, 10), Vector3(0, 0, 1), distance));
    EXPECT_NEAR(distance, 90.0f, 1e-3f);
    // Behind the eye and travelling away, the ray starts inside no plane that it could leave through.
    EXPECT_FALSE(ShadowRayExitDistance(grid, Vector3(0, 0, -10), Vector3(0, 0, -1), distance));
}

TEST(ShadowCasterCulling, ACasterDarkensOnlyTheTilesUnderIt) {
    ShadowCullingScene f(3);
    f.AddCaster(Vector3(-1, -1, 14), Vector3(1, 0, 16));
    ASSERT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 1);
    EXPECT_EQ(SubmitShadowJobs(f.mContext, nullptr), 1);
    EXPECT_TRUE(f.mContext.mJobs.Wait());
    EXPECT_EQ(f.mContext.mJobs.PendingCount(), 0);
    const ShadowGridResult& result = *f.mContext.mpFirstRecord->mpGridResult;
    int32_t covered = 0;
    bool partial = false;
    for (int32_t row = 0; row < 10; ++row)
        for (int32_t column = 0; column < 20; ++column) {
            const ShadowTileEntry& e = result.Entry(column, row);
            if (!ShadowGridResult::IsCovered(e, 1.0f, 100.0f)) continue;
            ++covered;
            EXPECT_GE(column, 7);
            EXPECT_LE(column, 12);
            EXPECT_LE(row, 5);
            EXPECT_GE(result.mpReceivers->Cell(column, row).mMaxDepth, 0.0f);
            partial = partial || e.mUMax - e.mUMin < 0.99f || e.mVMax - e.mVMin < 0.99f;
        }
    EXPECT_GT(covered, 0);
    EXPECT_TRUE(partial);
    EXPECT_EQ(result.CountCoveredTiles(1.0f, 100.0f), covered);
}

TEST(ShadowCasterCulling, ACasterWhoseRayNeverLeavesTheFrustumChangesNothing) {
    ShadowCullingScene f(3);
    f.SetLightDirection(Vector3(0, 0, -1));
    f.AddCaster(Vector3(-1, -1, -12), Vector3(1, 0, -10));
    ASSERT_EQ(BuildLightShadows(f.mContext, f.mLight, f.Casters()), 1);
    SubmitShadowJobs(f.mContext, nullptr);
    EXPECT_EQ(f.mContext.mpFirstRecord->mpGridResult->CountCoveredTiles(0.0f, 1000.0f), 0);
}

TEST(ShadowCasterCulling, AGoboMissingEveryReceiverLeavesItsResultEmpty) {
    struct Case {
        Vector3 direction;
        bool reaches;
    } cases[] = {{Vector3(0, -1, 0), true}, {Vector3(0, 1, 0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reaches);
        ShadowCullingScene f(5);
        ShadowReceiverGrid* receivers = f.mHeap.New<ShadowReceiverGrid>();
        ASSERT_TRUE(receivers->Init(*f.mpGrid));
        ShadowCullingScene::AddGround(nullptr, *receivers, f.mLight);
        receivers->FinishCells();
        ShadowGridResult* result = f.mHeap.New<ShadowGridResult>();
        ASSERT_TRUE(result->Init(*receivers, c.direction));
        GoboJob job;
        job.mRotation.SetFromDirection(c.direction);
        job.mPosition = Vector3(0, 5, 15);
        job.mConeAngle = 0.7f;
        job.mpGridResult = result;
        CullGoboCone(*result, job, job.mConeAngle);
        const int32_t covered = result->CountCoveredTiles(1.0f, 100.0f);
        if (c.reaches) {
            EXPECT_GT(covered, 0);
            EXPECT_LT(covered, 100);
        } else {
            EXPECT_EQ(covered, 0);
        }
    }
}

TEST(ShadowCasterCulling, ManyCastersSharingOneResultOnAPoolMatchTheSameWorkDoneHere) {
    auto build = [](shadowtest::ShadowBuildFixture& f) {
        for (int32_t i = 0; i < 120; ++i) {
            const float x = float(i % 12) * 3.0f - 18.0f, z = 5.0f + float(i / 12) * 5.0f;
            f.AddCaster(Vector3(x, -1.5f, z), Vector3(x + 1.0f, float(i % 3) * 0.5f, z + 1.0f));
        }
    };
    ShadowCullingScene here(9), pooled(9);
    here.mLight.shadowCascades = pooled.mLight.shadowCascades = 3;
    here.SetLightDirection(Vector3(0.3f, -1, 0.2f));
    pooled.SetLightDirection(Vector3(0.3f, -1, 0.2f));
    build(here);
    build(pooled);
    ASSERT_GT(BuildLightShadows(here.mContext, here.mLight, here.Casters()), 0);
    ASSERT_GT(BuildLightShadows(pooled.mContext, pooled.mLight, pooled.Casters()), 0);
    SubmitShadowJobs(here.mContext, nullptr);

    std::unique_ptr<ThreadPool_Default> pool(new ThreadPool_Default("ShadowTest"));
    ASSERT_TRUE(pool->SetThreadCount(4));
    EXPECT_EQ(SubmitShadowJobs(pooled.mContext, pool.get()), 120);
    EXPECT_TRUE(pooled.mContext.mJobs.Wait());
    pool.reset();

    // The union of boxes does not depend on the order the jobs ran in.
    const std::vector<ShadowTileEntry> a = EntriesOf(*here.mContext.mpFirstRecord->mpGridResult);
    const std::vector<ShadowTileEntry> b = EntriesOf(*pooled.mContext.mpFirstRecord->mpGridResult);
    ASSERT_EQ(a.size(), b.size());
    int32_t covered = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].mUMin, b[i].mUMin) << i;
        EXPECT_EQ(a[i].mUMax, b[i].mUMax) << i;
        EXPECT_EQ(a[i].mVMin, b[i].mVMin) << i;
        EXPECT_EQ(a[i].mVMax, b[i].mVMax) << i;
        EXPECT_EQ(a[i].mZMin, b[i].mZMin) << i;
        EXPECT_EQ(a[i].mZMax, b[i].mZMax) << i;
        if (ShadowGridResult::IsCovered(a[i], 1.0f, 100.0f)) ++covered;
    }
    EXPECT_GT(covered, 10);
}
