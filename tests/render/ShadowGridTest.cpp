// The screen shadow grid: receiver depths per tile, the tiles a box may touch, covered tiles and their quads.

#include "GameEngine/render/ShadowGrid.h"
#include "render/ShadowTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// A grid of 20 x 10 tiles with square tiles of one unit at depth 10: tan(half fov) 0.5, aspect 2, grid space
// equal to world space, depths 1 to 100.
class ShadowGridTest : public ::testing::Test {
protected:
    // The context is filled by hand instead of through Init, so no camera takes part. At depth z
    // the view then reaches z to each side and 0.5z up and down, which makes a tile z/10 units a
    // side: 1 at depth 10, 2 at depth 20.
    void SetUp() override {
        mGrid.mpHeap = &mHeap;
        mGrid.mColumns = ShadowGridContext::kColumns;
        mGrid.mRows = ShadowGridContext::kRows;
        mGrid.mNear = 1.0f;
        mGrid.mFar = 100.0f;
        mGrid.mTanHalfFov = 0.5f;
        mGrid.mAspect = 2.0f;
        // A fatal failure here keeps the test body from running on a grid that was not set up.
        ASSERT_TRUE(mReceivers.Init(mGrid));
    }
    void TearDown() override { mHeap.Reset(); }

    // An untouched cell keeps a maximum depth of -FLT_MAX, so a depth from zero up means that a
    // receiver reached it.
    int32_t CellsWithReceivers() const {
        int32_t count = 0;
        for (int32_t i = 0; i < mReceivers.mColumns * mReceivers.mRows; ++i)
            if (mReceivers.mpCells[i].mMaxDepth >= 0.0f) ++count;
        return count;
    }

    // Declared first, so it is destroyed after the context and the receiver grid that were set up
    // with it.
    LinearHeap mHeap{256 * 1024};
    ShadowGridContext mGrid;
    ShadowReceiverGrid mReceivers;
};

} // namespace

// The expected columns follow from rounding the low edge down and the high edge up in tile units,
// then clamping to 0 to 19. An edge at -6.9 is 3.1 tiles in and gives 4; one at -7.0 is exactly
// 3.0 in and gives 3. For depths 10 to 20 the same box runs from 0.5 to 3.1 at the near end and
// from 5.25 to 6.55 at the far end, hence columns 0 to 7.
TEST_F(ShadowGridTest, ABoxEndingInsideATileAlsoTakesTheNextOne) {
    // At depth 10 the slice spans x -10 to 10 and y -5 to 5 in tiles of 1.
    struct Case {
        const char* name;
        float minX, maxX, minZ, maxZ;
        int32_t first, last;
    } cases[] = {
        {"edge 3.1 tile widths in", -9.5f, -6.9f, 10, 10, 0, 4},
        {"edge exactly 3.0 tile widths in", -9.5f, -7.0f, 10, 10, 0, 3},
        {"start 2.5 tiles in", -7.5f, -7.0f, 10, 10, 2, 3},
        {"far past the right edge", 5.0f, 1000.0f, 10, 10, 15, 19},
        {"far past the left edge", -1000.0f, -9.5f, 10, 10, 0, 1},
        {"spanning depths takes the wider of both", -9.5f, -6.9f, 10, 20, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowTileRange range;
        ASSERT_TRUE(mReceivers.TileRange(range, Vector3(c.minX, -1, c.minZ), Vector3(c.maxX, 1, c.maxZ)));
        EXPECT_EQ(range.mFirstColumn, c.first);
        EXPECT_EQ(range.mLastColumn, c.last);
        // The rows hold for the deeper case too: y -1 to 1 is 4 to 6 in tiles at depth 10 and 4.5
        // to 5.5 at depth 20, which rounds out to the same rows.
        EXPECT_EQ(range.mFirstRow, 4);
        EXPECT_EQ(range.mLastRow, 6);
    }
    ShadowTileRange range;
    // A box wholly beyond the far depth or wholly before the near depth has no range at all.
    EXPECT_FALSE(mReceivers.TileRange(range, Vector3(-1, -1, 100.5f), Vector3(1, 1, 120)));
    EXPECT_FALSE(mReceivers.TileRange(range, Vector3(-1, -1, -5), Vector3(1, 1, 0.5f)));
    // Clamped to the camera's depths.
    ASSERT_TRUE(mReceivers.TileRange(range, Vector3(-1, -1, 0.5f), Vector3(1, 1, 120)));
    EXPECT_EQ(range.mZNear, 1.0f);
    EXPECT_EQ(range.mZFar, 100.0f);
}

TEST_F(ShadowGridTest, ReceiversOutsideTheDepthRangeChangeNothing) {
    mReceivers.AddReceiver(Sphere{Vector3(0, 0, 105), 2.0f});
    mReceivers.AddReceiver(Sphere{Vector3(0, 0, -5), 2.0f});
    mReceivers.AddReceiver(Sphere{Vector3(0, 0, 0.5f), 0.25f});
    // The result is 10 although no cell is marked, so it must not be read as a count of cells with
    // receivers.
    EXPECT_EQ(mReceivers.FinishCells(), 10);
    EXPECT_EQ(CellsWithReceivers(), 0);
    EXPECT_EQ(mReceivers.Cell(3, 3).mMaxDepth, -FLT_MAX);
}

TEST_F(ShadowGridTest, AReceiverMarksItsTilesWithItsDepthsAndTheirSlices) {
    // The sphere's box runs to x -9.1 and y -4.1. In tiles that x is 0.52 in at depth 9.6 and 1.25
    // at 10.4, so the farther end rounds up to column 2; y gives 0.73 and 1.06, so row 2. Columns
    // 0 to 2 by rows 0 to 2 make the nine cells.
    mReceivers.AddReceiver(Sphere{Vector3(-9.5f, -4.5f, 10), 0.4f});
    mReceivers.FinishCells();
    // Its box ends inside tiles 1 (at depth 9.6) and 2 (at 10.4) on both axes: the next tiles count too.
    EXPECT_EQ(CellsWithReceivers(), 9);
    EXPECT_GE(mReceivers.Cell(2, 2).mMaxDepth, 0.0f);
    EXPECT_LT(mReceivers.Cell(3, 0).mMaxDepth, 0.0f);
    const ShadowTileCell& cell = mReceivers.Cell(0, 0);
    EXPECT_FLOAT_EQ(cell.mMinDepth, 9.6f);
    EXPECT_FLOAT_EQ(cell.mMaxDepth, 10.4f);
    // The near quad lies at the nearest receiver depth, the far quad at the farthest.
    EXPECT_TRUE(cell.mCorners[0].Equals(Vector3(-9.6f, -4.8f, 9.6f)));
    // A tile is 0.96 units a side at depth 9.6 and 1.04 at 10.4. Corner 2 is diagonal to corner 0
    // on the near quad, and corner 6 is its counterpart on the far quad.
    EXPECT_TRUE(cell.mCorners[2].Equals(Vector3(-9.6f + 0.96f, -4.8f + 0.96f, 9.6f)));
    EXPECT_TRUE(cell.mCorners[6].Equals(Vector3(-10.4f + 1.04f, -5.2f + 1.04f, 10.4f)));
    EXPECT_TRUE(mReceivers.Cell(5, 5).mCorners[6].Equals(Vector3()));
}

TEST_F(ShadowGridTest, ATileIsCoveredOnlyByShadowWithinTheRecordsDepths) {
    ShadowGridResult result;
    ASSERT_TRUE(result.Init(mReceivers, Vector3(0, -2, 0)));
    EXPECT_TRUE(result.mLightDirection.Equals(Vector3(0, -1, 0)));
    EXPECT_EQ(result.CountCoveredTiles(1.0f, 100.0f), 0);
    result.UpdateTile(Vector3(-1, -1, 4), Vector3(1, 1, 4), 3, 2);
    // The shadow lies at the single depth 4. A range that ends exactly there counts the tile,
    // while one ending at 3.9 or starting at 4.1 does not.
    EXPECT_EQ(result.CountCoveredTiles(1.0f, 4.0f), 1);
    EXPECT_EQ(result.CountCoveredTiles(1.0f, 3.9f), 0);
    EXPECT_EQ(result.CountCoveredTiles(4.1f, 100.0f), 0);
}

TEST_F(ShadowGridTest, UpdatesKeepTheCoveredPartOfTheTile) {
    ShadowGridResult result;
    ASSERT_TRUE(result.Init(mReceivers, Vector3(0, -1, 0)));
    // Tile (12, 6) at depth 10 spans x 2 to 3 and y 1 to 2.
    result.UpdateTile(Vector3(2.25f, 1.5f, 10), Vector3(2.75f, 3.0f, 10), 12, 6);
    const ShadowTileEntry& entry = result.Entry(12, 6);
    EXPECT_FLOAT_EQ(entry.mUMin, 0.25f);
    EXPECT_FLOAT_EQ(entry.mUMax, 0.75f);
    EXPECT_FLOAT_EQ(entry.mVMin, 0.5f);
    // The box's y of 3.0 would be two tiles up and is cut off at the tile's edge.
    EXPECT_FLOAT_EQ(entry.mVMax, 1.0f);
    // At depth 9 the tile is narrower (x 1.8 to 2.7): the same x reaches further into it.
    result.UpdateTile(Vector3(1.0f, 1.6f, 9), Vector3(2.5f, 1.7f, 10), 12, 6);
    EXPECT_FLOAT_EQ(entry.mUMin, 0.0f);
    // At depth 9 the x of 2.5 is (2.5 - 1.8) / 0.9 = 0.78 across, against 0.5 at depth 10 and 0.75
    // from the first update; the largest is kept.
    EXPECT_NEAR(entry.mUMax, 0.7f / 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(entry.mZMin, 9.0f);
    EXPECT_FLOAT_EQ(entry.mZMax, 10.0f);
    // The neighbour was never updated and keeps its empty value.
    EXPECT_EQ(result.Entry(11, 6).mUMax, -1.0f);
}

TEST_F(ShadowGridTest, QuadsCoverExactlyTheCoveredTiles) {
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    ShadowGridResult result;
    ASSERT_TRUE(result.Init(mReceivers, Vector3(0, -1, 0)));
    float vertices[2 * 4 * kShadowQuadVertexFloats] = {};
    EXPECT_EQ(BuildCoveredTileQuads(result.CountCoveredTiles(1, 100), vertices, result, camera, 1, 100), 0);

    result.UpdateTile(Vector3(2.25f, 1.5f, 10), Vector3(2.75f, 3.0f, 10), 12, 6);
    result.UpdateTile(Vector3(-1, -1, 50), Vector3(1, 1, 60), 0, 0); // beyond the range asked for below
    const int32_t count = result.CountCoveredTiles(1, 20);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(BuildCoveredTileQuads(count, vertices, result, camera, 1, 20), 1);
    const float z = camera.GetDepthForDistance(10.0f);
    // Tile and covered part become a fraction of the grid: (12 + 0.25) / 20 = 0.6125 across and (6
    // + 0.5) / 10 = 0.65 up. The position is that fraction times 2 minus 1, so 0.225 and 0.3. The
    // last float counts from the top, so it is 1 - 0.65 = 0.35.
    const float expected[4][5] = {{0.225f, 0.3f, z, 0.6125f, 0.35f},
                                  {0.225f, 0.4f, z, 0.6125f, 0.3f},
                                  {0.275f, 0.4f, z, 0.6375f, 0.3f},
                                  {0.275f, 0.3f, z, 0.6375f, 0.35f}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(vertices[v * 5 + k], expected[v][k], 1e-5f) << v << "," << k;
    // Never more quads than the caller made room for.
    EXPECT_EQ(BuildCoveredTileQuads(1, vertices, result, camera, 1, 100), 1);
}

TEST(ShadowGridContext, GridSpaceIsTheCamerasViewWithDepthGrowingForward) {
    LinearHeap heap(64 * 1024);
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    camera.SetFieldOfView(60.0f);
    camera.SetAspectRatioSetting(2.0f);
    camera.SetPositionAndTarget(Vector3(5, 2, 0), Vector3(5, 2, 10));
    ShadowGridContext grid;
    ASSERT_TRUE(grid.Init(&heap, 20, 10, camera));
    EXPECT_EQ(grid.mColumns, 20);
    EXPECT_EQ(grid.mRows, 10);
    EXPECT_NEAR(grid.mWorldToGrid.TransformPoint(Vector3(5, 2, 10)).z, 10.0f, 1e-4f);
    // Checked against the angle the camera reports, not the 60 it was given.
    EXPECT_NEAR(grid.mTanHalfFov, std::tan(camera.GetVerticalViewAngle() * 0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(grid.mAspect, 2.0f);
    struct Case {
        Vector3 world;
        bool inside;
    } cases[] = {{Vector3(5, 2, 10), true}, {Vector3(5, 2, -3), false}, {Vector3(5, 2, 150), false},
                 {Vector3(5, 200, 10), false}, {Vector3(-200, 2, 10), false}};
    for (const Case& c : cases) {
        const Vector3 p = grid.mWorldToGrid.TransformPoint(c.world);
        bool inside = true;
        // The planes face inward, so a point is inside when it is behind none of them.
        for (const ShadowGridPlane& plane : grid.mPlanes) inside = inside && plane.Distance(p) >= 0.0f;
        EXPECT_EQ(inside, c.inside) << c.world.x << "," << c.world.y << "," << c.world.z;
    }
    EXPECT_FALSE(grid.Init(&heap, 0, 10, camera));
    heap.Reset();
}

TEST(ShadowGridBuild, CascadesShareOneResultAndPerObjectLightsHaveOneEach) {
    struct Source {
        // A static member cannot capture the counter, so it comes in through the user pointer. The
        // sphere reaches to depth 60 and is wide enough to mark the middle of the grid.
        static void Add(void* user, ShadowReceiverGrid& grid, LightInstance&) {
            ++*static_cast<int*>(user);
            grid.AddReceiver(Sphere{Vector3(0, 0, 10), 50.0f});
        }
    };
    for (const int32_t type : {3, 9}) {
        SCOPED_TRACE(type);
        shadowtest::ShadowBuildFixture f(type);
        f.mLight.shadowCascades = 3;
        ShadowGridContext* grid = f.mHeap.New<ShadowGridContext>();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->Init(&f.mHeap, 20, 10, f.mCamera));
        f.mContext.mpGrid = grid;
        int calls = 0;
        f.mContext.mpReceiverSource = &Source::Add;
        f.mContext.mpReceiverUser = &calls;
        f.AddCaster(Vector3(-80, -1, 0), Vector3(80, 0, 110));
        f.AddCaster(Vector3(-1, 0, 10), Vector3(1, 3, 12));
        const int32_t made = BuildLightShadows(f.mContext, f.mLight, f.Casters());
        // The receivers are gathered once per light, however many records come of it.
        EXPECT_EQ(calls, 1);
        // The first two records are compared below, so fewer must stop the test.
        ASSERT_GE(made, 2);
        const std::vector<ShadowRecord*> records = f.Records();
        for (const ShadowRecord* r : records) {
            ASSERT_NE(r->mpGridResult, nullptr);
            EXPECT_NEAR(r->mpGridResult->mLightDirection.Length(), 1.0f, 1e-5f);
            EXPECT_GE(r->mpGridResult->mpReceivers->Cell(10, 5).mMaxDepth, 0.0f);
        }
        // For type 9 a change made through one of these records' results shows through the other;
        // for type 3 the results are separate.
        if (type == 9)
            EXPECT_EQ(records[0]->mpGridResult, records[1]->mpGridResult);
        else
            EXPECT_NE(records[0]->mpGridResult, records[1]->mpGridResult);
        for (ShadowCasterJob* job = f.mContext.mpFirstCasterJob; job; job = job->mpNext)
            EXPECT_NE(job->mpGridResult, nullptr);
    }
}
