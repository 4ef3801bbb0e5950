// Caster volume culling: silhouette and cone planes, the hexahedron clipper, and the jobs that find the tiles a
// caster's shadow can reach, on this thread and on a pool.

#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/ShadowCulling.h"
#include "render/ShadowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Checks the search for the screen tiles, and the part of each, that a shadow volume can touch. A
// volume is a set of inward-facing planes, run along the light from a caster's outline or opened
// as a gobo's cone; it bounds the eight-cornered slice that holds a tile's receivers. Results of
// several casters merge into one ShadowGridResult. Random scenes compare the fast culling with two
// slower references: ExactSliceBounds, which intersects planes in double precision, and
// CullByFullCut, which sends every tile through the plane clipper. Their receiver cells must be
// finished before any caster is culled.
const Vector3 kUnitCube[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The planes face inwards, so a negative distance means outside. The slack of 1e-4 keeps points
// that lie on a plane, such as the box's own corners, from failing through rounding. With no
// planes at all every point counts as inside.
bool InsideAll(const ShadowVolumePlanes& planes, const Vector3& p) {
    for (int32_t i = 0; i < planes.mCount; ++i)
        if (planes.mPlanes[i].Distance(p) < -1e-4f) return false;
    return true;
}

// A camera at the origin looking along +z over ground receivers at y = -2, and a grid for the frame.
class ShadowCullingScene : public shadowtest::ShadowBuildFixture {
public:
    // The grid and the receiver source have to be in the context before a build, since the tests
    // read the grid result that the build attaches to each record.
    explicit ShadowCullingScene(int32_t type) : ShadowBuildFixture(type) {
        mpGrid = mHeap.New<ShadowGridContext>();
        mpGrid->Init(&mHeap, 20, 10, mCamera);
        mContext.mpGrid = mpGrid;
        mContext.mpReceiverSource = &AddGround;
        SetLightDirection(Vector3(0, -1, 0));
    }
    // Has the signature that mpReceiverSource calls for; neither the user pointer nor the light is
    // used. Spheres of radius 1 set 2 apart just touch along x and z, and they reach from x = -20
    // to 20 and from z = 3 to 59.
    static void AddGround(void*, ShadowReceiverGrid& grid, LightInstance&) {
        for (float x = -20.0f; x <= 20.0f; x += 2.0f)
            for (float z = 3.0f; z <= 60.0f; z += 2.0f) grid.AddReceiver(Sphere{Vector3(x, -2.0f, z), 1.0f});
    }
    ShadowGridContext* mpGrid = nullptr;
};

// Copies the whole tile array, so that two results can be compared index by index.
std::vector<ShadowTileEntry> EntriesOf(const ShadowGridResult& result) {
    return std::vector<ShadowTileEntry>(result.mpEntries, result.mpEntries + result.mColumns * result.mRows);
}

// Random casters against a grid whose every tile holds receivers between random depths: the scenes of the
// fast slice bounds' comparison with the full cut.
struct RandomCasterCase {
    const char* name;
    Vector3 light;       // world direction; zero: a new random one per caster
    Vector3 lo, hi;      // where casters' minimum corners fall (world)
    float minSize, maxSize;
    bool flat;           // one axis of no extent
};

// Fixed directions parallel to the grid axes leave some box faces edge-on to the light, and the
// grazing one is nearly level. Several ranges start behind the eye, at z = -10 for the big
// casters, so that volumes can surround or cross it.
const RandomCasterCase kRandomCasterCases[] = {
    {"from above", Vector3(0.3f, -1, 0.2f), Vector3(-30, -3, 2), Vector3(30, 3, 80), 0.3f, 3.0f, false},
    {"straight down", Vector3(0, -1, 0), Vector3(-30, -3, 2), Vector3(30, 3, 80), 0.3f, 3.0f, false},
    {"along the view", Vector3(0, 0, 1), Vector3(-20, -10, 2), Vector3(20, 10, 60), 0.5f, 4.0f, false},
    {"toward the eye", Vector3(0.1f, -0.2f, -1), Vector3(-20, -10, 2), Vector3(20, 10, 60), 0.5f, 4.0f, false},
    {"grazing", Vector3(1, -0.02f, 0.05f), Vector3(-30, -3, 2), Vector3(30, 3, 80), 0.3f, 3.0f, false},
    {"any light", Vector3(), Vector3(-40, -20, -5), Vector3(40, 20, 90), 0.1f, 8.0f, false},
    {"around the eye", Vector3(), Vector3(-3, -3, -3), Vector3(3, 3, 3), 0.5f, 3.0f, false},
    {"big casters", Vector3(), Vector3(-60, -30, -10), Vector3(60, 30, 90), 10.0f, 40.0f, false},
    {"flat casters", Vector3(), Vector3(-30, -10, 2), Vector3(30, 10, 80), 0.5f, 5.0f, true},
};

// Joins a grid of 20 x 10 tiles, a receiver depth range in each of them and the generator for the
// casters. Everything random comes from the one seed, in call order, so an added draw changes all
// the casters after it.
class RandomCasterScene {
public:
    explicit RandomCasterScene(uint32_t seed) : mRandom(seed) {
        mGrid.Init(&mFixture.mHeap, 20, 10, mFixture.mCamera);
        mReceivers.Init(mGrid);
        for (int32_t row = 0; row < 10; ++row)
            for (int32_t column = 0; column < 20; ++column) {
                ShadowTileCell& cell = mReceivers.Cell(column, row);
                const float a = Uniform(1.0f, 100.0f), b = Uniform(1.0f, 100.0f);
                // The two draws come in any order and are sorted here. Columns 0, 7 and 14 then
                // get a far depth equal to the near one, which makes a slice of no thickness.
                cell.mMinDepth = std::min(a, b);
                // Some slices are thin, one depth only.
                cell.mMaxDepth = column % 7 == 0 ? cell.mMinDepth : std::max(a, b);
            }
        // Comes after all the depths are written: nothing else here sets the slice corners that
        // the tests later read from the cells.
        mReceivers.FinishCells();
    }
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(mRandom); }
    Vector3 UniformIn(const Vector3& lo, const Vector3& hi) {
        return Vector3(Uniform(lo.x, hi.x), Uniform(lo.y, hi.y), Uniform(lo.z, hi.z));
    }
    Vector3 Direction(const Vector3& fixed) {
        if (fixed.LengthSquared() > 0.0f) return fixed.Normalized();
        // Draws from the cube until a point falls into the unit ball, because normalizing points
        // from the whole cube would favour its diagonals. Lengths of 0.1 or less are drawn again,
        // which keeps the division well away from zero.
        for (;;) {
            const Vector3 v = UniformIn(Vector3(-1, -1, -1), Vector3(1, 1, 1));
            if (v.LengthSquared() > 0.01f && v.LengthSquared() <= 1.0f) return v.Normalized();
        }
    }
    ShadowCasterJob Caster(const RandomCasterCase& c) {
        const Vector3 lo = UniformIn(c.lo, c.hi);
        Vector3 size(Uniform(c.minSize, c.maxSize), Uniform(c.minSize, c.maxSize), Uniform(c.minSize, c.maxSize));
        // Picks the axis to flatten. The first draw takes x one time in three; otherwise the
        // second chooses between y and z, so each axis has the same chance.
        if (c.flat) (mRandom() % 3 == 0 ? size.x : mRandom() % 2 ? size.y : size.z) = 0.0f;
        const ShadowCaster box = shadowtest::BoxCaster(lo, lo + size);
        // Fields other than the centre and the corners keep their defaults; CullByFullCut reads
        // only these two.
        ShadowCasterJob job;
        job.mCenter = box.mCenter;
        std::copy(box.mCorners, box.mCorners + 8, job.mCorners);
        return job;
    }

    // Declared ahead of the two grids that are set up from its heap and camera, and so destroyed
    // after them.
    shadowtest::ShadowBuildFixture mFixture;
    ShadowGridContext mGrid;
    ShadowReceiverGrid mReceivers;
    std::mt19937 mRandom;
};

// The bounds of the part of a slice inside the planes, worked out in double precision from every point where
// three of the planes (the slice's faces and the given ones) meet and that lies inside all of them. False when
// there is none.
bool ExactSliceBounds(const ShadowVolumePlanes& planes, const Vector3 slice[8], Vector3& boxMin, Vector3& boxMax) {
    struct Plane {
        double n[3], d;
    };
    std::vector<Plane> all;
    for (int32_t i = 0; i < planes.mCount; ++i) {
        const ShadowGridPlane& p = planes.mPlanes[i];
        all.push_back(Plane{{p.mNormal.x, p.mNormal.y, p.mNormal.z}, p.mD});
        // The slice is its corners' hull: with every corner outside one plane nothing is left.
        int32_t outside = 0;
        // Each comparison adds 0 or 1, so a total of 8 means that this plane alone rejects the
        // slice.
        for (int32_t k = 0; k < 8; ++k)
            outside += double(p.mNormal.x) * slice[k].x + double(p.mNormal.y) * slice[k].y +
                               double(p.mNormal.z) * slice[k].z + p.mD < 0.0;
        if (outside == 8) return false;
    }
    // The mean of the corners lies within the slice and serves below to turn the faces inwards.
    // The scale is the largest coordinate, at least 1, and sets the allowance for rounding.
    double mean[3] = {0, 0, 0}, scale = 1.0;
    for (int32_t k = 0; k < 8; ++k) {
        const double c[3] = {slice[k].x, slice[k].y, slice[k].z};
        for (int32_t a = 0; a < 3; ++a) {
            mean[a] += c[a] / 8.0;
            scale = std::max(scale, std::fabs(c[a]));
        }
    }
    // A face through three of its corners, facing the slice's middle. The sides of a slice of one depth, whose
    // near and far quads are one, run through the eye as every tile's sides do.
    const bool flat = slice[0].z == slice[4].z;
    // Near, far and then the four sides, by corner index. The winding does not matter, since each
    // face is turned towards the mean afterwards.
    const int32_t faces[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {3, 0, 4}};
    for (int32_t face = 0; face < 6; ++face) {
        const int32_t* f = faces[face];
        // In a slice of one depth corners 1 and 5, for example, are the same point, so three
        // corners of a side would give no plane. The eye, at the origin, takes the place of the
        // third.
        const Vector3 a = slice[f[0]], b = slice[f[1]], c = flat && face >= 2 ? Vector3() : slice[f[2]];
        const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        Plane p{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}, 0.0};
        const double length = std::sqrt(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2]);
        // A face without area has no direction. Dividing by its length of zero would turn the
        // plane into NaN, which fails every inside test.
        if (length == 0.0) continue;
        for (double& x : p.n) x /= length;
        p.d = -(p.n[0] * a.x + p.n[1] * a.y + p.n[2] * a.z);
        // After this a positive distance means inside for the faces, as it does for the given
        // planes.
        if (p.n[0] * mean[0] + p.n[1] * mean[1] + p.n[2] * mean[2] + p.d < 0.0) {
            for (double& x : p.n) x = -x;
            p.d = -p.d;
        }
        all.push_back(p);
    }
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    bool any = false;
    const size_t count = all.size();
    // A bounded convex part has its extremes at its corners, and at each corner at least three
    // planes meet, so trying every triple finds them all. Six volume planes and six faces make 220
    // triples, each tested against all twelve planes, which is affordable only in a test.
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            for (size_t k = j + 1; k < count; ++k) {
                const double* r[3] = {all[i].n, all[j].n, all[k].n};
                const double rhs[3] = {-all[i].d, -all[j].d, -all[k].d};
                auto det = [](const double* a, const double* b, const double* c) {
                    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
                };
                const double whole = det(r[0], r[1], r[2]);
                // A determinant near zero means that the three normals lie in one plane. Such
                // planes share no single point, and the division below would give huge or
                // undefined coordinates.
                if (std::fabs(whole) < 1e-12) continue;
                double p[3];
                // Cramer's rule: putting the right-hand side into the column of an axis and
                // dividing the two determinants gives the coordinate on that axis.
                for (int32_t axis = 0; axis < 3; ++axis) {
                    double m[3][3];
                    for (int32_t row = 0; row < 3; ++row)
                        for (int32_t col = 0; col < 3; ++col) m[row][col] = col == axis ? rhs[row] : r[row][col];
                    p[axis] = det(m[0], m[1], m[2]) / whole;
                }
                bool inside = true;
                // The allowance grows with the coordinates, for example 1e-7 at a scale of 100.
                // Without it rounding could make a point fail the very planes it was computed
                // from.
                for (const Plane& plane : all)
                    inside = inside && plane.n[0] * p[0] + plane.n[1] * p[1] + plane.n[2] * p[2] + plane.d >= -1e-9 * scale;
                if (!inside) continue;
                any = true;
                for (int32_t axis = 0; axis < 3; ++axis) {
                    lo[axis] = std::min(lo[axis], p[axis]);
                    hi[axis] = std::max(hi[axis], p[axis]);
                }
            }
    boxMin = Vector3(float(lo[0]), float(lo[1]), float(lo[2]));
    boxMax = Vector3(float(hi[0]), float(hi[1]), float(hi[2]));
    return any;
}

// The culling of one caster the long way, every tile's slice cut plane by plane.
void CullByFullCut(ShadowGridResult& result, const ShadowCasterJob& job) {
    const ShadowGridContext& grid = *result.mpContext;
    // From here on all points are in grid space. The direction held by the result is used as it
    // is, next to those transformed points.
    const Vector3 center = grid.mWorldToGrid.TransformPoint(job.mCenter), d = result.mLightDirection;
    float exit = 0.0f;
    if (!ShadowRayExitDistance(grid, center, d, exit)) return;
    // The first term is the box's full diagonal. It lengthens the sweep for corners that start up
    // to half a diagonal behind the centre: a box with sides of 2 and an exit distance of 90 is
    // swept over 3.46 + 90 = 93.46 units.
    const float length = 2.0f * (job.mCorners[0] - job.mCenter).Length() + exit;
    Vector3 corners[8], lo = center, hi = center;
    for (int32_t k = 0; k < 8; ++k) {
        corners[k] = grid.mWorldToGrid.TransformPoint(job.mCorners[k]);
        // Takes in both ends of the sweep, the corner and the corner carried along the light, so
        // that the tile range covers the shadow and not just the caster.
        lo = Min(lo, Min(corners[k], corners[k] + d * length));
        hi = Max(hi, Max(corners[k], corners[k] + d * length));
    }
    ShadowTileRange range;
    if (!result.mpReceivers->TileRange(range, lo, hi)) return;
    ShadowVolumePlanes planes;
    BuildSilhouettePlanes(planes, corners, d, length);
    // Held over the whole loop, because UpdateTile changes entries that other jobs on the same
    // result may be changing too.
    std::lock_guard<std::mutex> hold(result.mLock);
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            const ShadowTileCell& cell = result.mpReceivers->Cell(column, row);
            Vector3 boxMin, boxMax;
            // A negative maximum depth marks a tile without receivers. It is passed over before
            // the clipper looks at its corners.
            if (cell.mMaxDepth >= 0.0f && ClipHexahedron(planes, boxMin, boxMax, cell.mCorners))
                result.UpdateTile(boxMin, boxMax, column, row);
        }
}

} // namespace

// Seen along an axis the outline of a box is a rectangle, which gives four planes; along a
// diagonal it is a hexagon, which gives six. The planes run parallel to the light and nothing
// closes the ends, so corners moved 7 units either way stay inside.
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
        // The cross product is at right angles to the light, as none of the directions is parallel
        // to the helper vector. Twenty units is well clear of the box, whose half diagonal is
        // sqrt(1 + 4 + 1) = 2.45.
        EXPECT_FALSE(InsideAll(planes, box.mCenter + Cross(c.d, Vector3(0.3f, 0.5f, 0.7f)).Normalized() * 20.0f));
    }
}

// The cone starts at (1, 2, 3) and looks along +z. An angle of 1 radian opens 0.5 to each side, so
// 10 units ahead its edge is 10 * tan(0.5) = 5.46 from the axis, between the samples for 0.49 and
// 0.51. The last point lies 10 units behind the apex.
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

// A plane keeps the points where the dot product with its normal plus its offset is not negative:
// normal (1, 0, 0) with offset -0.25 keeps x from 0.25 upwards. The wedge still has the bounds of
// the whole cube, because the corners at (1, 0) and (0, 1) lie on its plane.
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
        // With nothing left there are no bounds to compare.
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
        // Each plane sits 0.2 inside its corner along the cube's diagonal and takes 0.2 * sqrt(3)
        // = 0.35 off every edge there. That is less than half an edge, so the cuts do not meet and
        // each adds three edges: 12 + 7 * 3 = 33.
        const Vector3 corner = kUnitCube[k];
        const Vector3 n((corner.x > 0.5f ? -1.0f : 1.0f), (corner.y > 0.5f ? -1.0f : 1.0f), (corner.z > 0.5f ? -1.0f : 1.0f));
        planes.Add(n.Normalized(), -Dot(n.Normalized(), corner) - 0.2f);
    }
    planes.Add(Vector3(-1, 0, 0), 0.9f);
    // Eight planes are already held, so the ninth is turned away, and the false returned is the
    // only sign of it.
    EXPECT_FALSE(planes.Add(Vector3(0, 1, 0), 0.0f));
    Vector3 lo, hi;
    ASSERT_TRUE(ClipHexahedron(planes, lo, hi, kUnitCube));
    EXPECT_TRUE(lo.Equals(Vector3(0, 0, 0)));
    EXPECT_TRUE(hi.Equals(Vector3(1, 1, 1)));
    // Six corner cuts fit, and the narrowing plane then counts.
    ShadowVolumePlanes fewer;
    // Six cuts make 12 + 6 * 3 = 30 edges, below the limit of 32, so the plane x <= 0.9 takes
    // effect.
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
    // Starting at depth 10 and heading straight for the far plane at 100 leaves 90 units to
    // travel.
    ASSERT_TRUE(ShadowRayExitDistance(grid, Vector3(0, 0, 10), Vector3(0, 0, 1), distance));
    EXPECT_NEAR(distance, 90.0f, 1e-3f);
    // Behind the eye and travelling away, the ray starts inside no plane that it could leave through.
    EXPECT_FALSE(ShadowRayExitDistance(grid, Vector3(0, 0, -10), Vector3(0, 0, -1), distance));
}

// Follows one caster all the way: the build makes a record and a job, the submit without a pool
// runs the job on this thread, and the tile entries are then read from the record's grid result.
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
            // The caster is centred on x = 0, so its shadow has to lie around the two middle
            // columns, 9 and 10, of the twenty.
            EXPECT_GE(column, 7);
            EXPECT_LE(column, 12);
            EXPECT_LE(row, 5);
            EXPECT_GE(result.mpReceivers->Cell(column, row).mMaxDepth, 0.0f);
            // At least one tile must be covered over less than its full width or height. This
            // shows that the entries hold the cut bounds and not merely a mark for the whole tile.
            partial = partial || e.mUMax - e.mUMin < 0.99f || e.mVMax - e.mVMin < 0.99f;
        }
    EXPECT_GT(covered, 0);
    EXPECT_TRUE(partial);
    EXPECT_EQ(result.CountCoveredTiles(1.0f, 100.0f), covered);
}

// The caster is behind the eye and the light leads farther back, so no exit distance exists.
// Record and job are still made; it is the job that must leave every entry as it was initialised.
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
        // A type 5 light without a spot texture makes no record, so the receivers, the result and
        // the job are put together by hand below.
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
        // From y = 5 to the ground at y = -2 the cone widens to 7 * tan(0.35) = 2.56 on each side,
        // a small patch that has to stay below half of the 200 tiles.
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

// Builds two identical scenes and culls one on this thread and the other on four. Many casters
// overlap the same tiles, so a lost update on the shared result would show up as a difference.
TEST(ShadowCasterCulling, ManyCastersSharingOneResultOnAPoolMatchTheSameWorkDoneHere) {
    auto build = [](shadowtest::ShadowBuildFixture& f) {
        for (int32_t i = 0; i < 120; ++i) {
            // Lays the casters out in 12 columns 3 units apart and 10 rows 5 units apart; their
            // tops alternate between 0, 0.5 and 1.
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
    // Has to come before the pool is destroyed and before the entries are read, because the jobs
    // write into them until then.
    EXPECT_TRUE(pooled.mContext.mJobs.Wait());
    pool.reset();

    // The union of boxes does not depend on the order the jobs ran in.
    const std::vector<ShadowTileEntry> a = EntriesOf(*here.mContext.mpFirstRecord->mpGridResult);
    const std::vector<ShadowTileEntry> b = EntriesOf(*pooled.mContext.mpFirstRecord->mpGridResult);
    ASSERT_EQ(a.size(), b.size());
    int32_t covered = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Exact equality is right here: a minimum or maximum over the same boxes comes out the
        // same in any order, which a floating-point sum would not.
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

// Compares three answers for each caster and tile: exact bounds, the clipper's cut and the fast
// bounds. The fast ones may be too large but not too small, since a part left out would lose
// shadow, while a part too many only costs work.
TEST(ShadowVolumes, TheFastSliceBoundsAndTheFullCutBothHoldTheSlicesPartInsideTheVolume) {
    uint32_t seed = 80;
    for (const RandomCasterCase& c : kRandomCasterCases) {
        SCOPED_TRACE(c.name);
        // Each case has a fixed seed of its own, from 81 on, so a failure repeats with the same
        // casters.
        RandomCasterScene scene(++seed);
        int32_t inside = 0, loose = 0, tiles = 0;
        for (int32_t n = 0; n < 25; ++n) {
            const ShadowCasterJob job = scene.Caster(c);
            const Vector3 d = scene.mGrid.mWorldToGrid.TransformDirection(scene.Direction(c.light)).Normalized();
            Vector3 corners[8];
            for (int32_t k = 0; k < 8; ++k) corners[k] = scene.mGrid.mWorldToGrid.TransformPoint(job.mCorners[k]);
            ShadowCasterPrism prism;
            // Built once per caster and used for all 200 tiles. Its planes also feed the two
            // references, so all three answers concern the same volume.
            prism.Init(corners, d, 150.0f);
            for (int32_t row = 0; row < 10; ++row)
                for (int32_t column = 0; column < 20; ++column) {
                    SCOPED_TRACE(testing::Message() << "caster " << n << " tile " << column << "," << row);
                    const ShadowTileCell& cell = scene.mReceivers.Cell(column, row);
                    Vector3 exactMin, exactMax, cutMin, cutMax, fastMin, fastMax;
                    const bool exact = ExactSliceBounds(prism.mPlanes, cell.mCorners, exactMin, exactMax);
                    const bool cut = ClipHexahedron(prism.mPlanes, cutMin, cutMax, cell.mCorners);
                    const bool fast = BoundSliceInPrism(prism, cell.mCorners, fastMin, fastMax);
                    ++tiles;
                    // A tile the cut keeps, the fast way keeps too.
                    if (cut) {
                        ASSERT_TRUE(fast);
                    }
                    // With no exact part there is nothing to measure against, and the fast bounds
                    // are free to keep such a tile.
                    if (!exact) continue;
                    ++inside;
                    ASSERT_TRUE(fast);
                    // The tolerances follow the largest length involved, as float rounding does.
                    // At a scale of 100 the fast bounds may fall short by 1e-4 at most, and they
                    // count as close when within 0.01.
                    const float scale = std::max({prism.mScale, cell.mCorners[4].z, 1.0f});
                    // The fast bounds never leave anything out; beyond the part they hold only the margin against
                    // rounding, which grows where a plane meets an edge at a grazing angle.
                    const float fastEnds[6][2] = {{fastMin.x, exactMin.x}, {fastMin.y, exactMin.y}, {fastMin.z, exactMin.z},
                                                  {exactMax.x, fastMax.x}, {exactMax.y, fastMax.y}, {exactMax.z, fastMax.z}};
                    bool close = true;
                    // The pairs are ordered so that the first value must not exceed the second:
                    // fast before exact for the minima, exact before fast for the maxima.
                    for (const auto& end : fastEnds) {
                        EXPECT_LE(end[0], end[1] + 1e-6f * scale);
                        close = close && end[0] >= end[1] - 1e-4f * scale;
                    }
                    loose += !close;
                    // The cut's bounds are the part's, up to its rounding (a thin part seen along its face loses
                    // some digits).
                    if (!cut) continue;
                    const float cutSlack = (c.flat ? 1e-3f : 1e-4f) * scale;
                    const float cutEnds[6][2] = {{cutMin.x, exactMin.x}, {cutMin.y, exactMin.y}, {cutMin.z, exactMin.z},
                                                 {cutMax.x, exactMax.x}, {cutMax.y, exactMax.y}, {cutMax.z, exactMax.z}};
                    for (const auto& end : cutEnds) EXPECT_NEAR(end[0], end[1], cutSlack);
                }
        }
        // Keeps a case from passing because its volumes miss nearly every tile: of 25 * 200 = 5000
        // tiles more than 50 must hold a part.
        EXPECT_GT(inside, tiles / 100);
        // Loose bounds are allowed, but rarely: with 1000 parts no more than 21 may be loose.
        // Without this limit, returning the whole slice each time would pass.
        EXPECT_LE(loose, inside / 50 + 1);
    }
}

// Checks the complete culling of a caster, with its ray exit and tile range, where the test before
// it covers the slice bounds alone. Each result gathers 40 casters.
TEST(ShadowCasterCulling, TheCulledTilesHoldEveryTileAndPartTheFullCutFinds) {
    uint32_t seed = 800;
    for (const RandomCasterCase& c : kRandomCasterCases) {
        SCOPED_TRACE(c.name);
        RandomCasterScene scene(++seed);
        ShadowGridResult fast, full;
        // Drawn once per case, because a result holds a single light direction that all its
        // casters share.
        const Vector3 light = scene.Direction(c.light);
        ASSERT_TRUE(fast.Init(scene.mReceivers, light));
        ASSERT_TRUE(full.Init(scene.mReceivers, light));
        for (int32_t n = 0; n < 40; ++n) {
            const ShadowCasterJob job = scene.Caster(c);
            CullCasterVolume(fast, job);
            CullByFullCut(full, job);
        }
        int32_t covered = 0;
        for (int32_t i = 0; i < 200; ++i) {
            const ShadowTileEntry& a = fast.mpEntries[i];
            const ShadowTileEntry& b = full.mpEntries[i];
            // Tiles that only the fast culling covers are skipped, since extra tiles are allowed;
            // a tile found only by the full cut fails the assertion below.
            if (!ShadowGridResult::IsCovered(b, 0.0f, 1000.0f)) continue;
            ++covered;
            ASSERT_TRUE(ShadowGridResult::IsCovered(a, 0.0f, 1000.0f)) << i;
            // Compared without tolerance: the margin that the fast bounds carry has to absorb the
            // rounding of both ways.
            EXPECT_LE(a.mUMin, b.mUMin) << i;
            EXPECT_LE(a.mVMin, b.mVMin) << i;
            EXPECT_GE(a.mUMax, b.mUMax) << i;
            EXPECT_GE(a.mVMax, b.mVMax) << i;
            EXPECT_LE(a.mZMin, b.mZMin) << i;
            EXPECT_GE(a.mZMax, b.mZMax) << i;
        }
        EXPECT_GE(fast.CountCoveredTiles(0.0f, 1000.0f), full.CountCoveredTiles(0.0f, 1000.0f));
        EXPECT_GT(covered, 0);
    }
}
