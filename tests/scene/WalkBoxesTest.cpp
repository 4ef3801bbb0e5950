#include "WalkBoxesTestSupport.h"

#include "GameEngine/core/Geometry.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace scenetest;

class WalkBoxesTest : public MetaTest {};

// The derived data a rebuild must leave, checked against a plain reading of the rules: every index names
// a pool entry, pool entries are pairwise apart, each triangle's vectors are the first pool entries near
// the directions its corners give, and neighbour links are the last matching edge of another triangle.
void ExpectRebuilt(const WalkBoxes& boxes) {
    const int normals = boxes.mNormals.GetSize();
    for (int i = 0; i < normals; ++i)
        for (int j = i + 1; j < normals; ++j)
            ASSERT_GE((boxes.mNormals[i] - boxes.mNormals[j]).LengthSquared(), 1.0000001e-6f) << i << " " << j;
    auto firstNear = [&](const Vector3& v) {
        for (int i = 0; i < normals; ++i)
            if ((boxes.mNormals[i] - v).LengthSquared() < 1.0000001e-6f) return i;
        return -1;
    };
    for (int t = 0; t < boxes.mTris.GetSize(); ++t) {
        const WalkBoxes::Tri& tri = boxes.mTris[t];
        SCOPED_TRACE(t);
        const Vector3 p[3] = {boxes.CornerPos(t, 0), boxes.CornerPos(t, 1), boxes.CornerPos(t, 2)};
        const Vector3 e1 = (p[1] - p[0]).Normalized();
        const Vector3 e2 = (p[2] - p[0]).Normalized();
        EXPECT_EQ(tri.mNormal, firstNear(Cross(e1, e2).Normalized()));
        EXPECT_EQ(tri.mFlags.Test(WalkBoxes::eWalkTriDegenerate),
                  Dot(e1, e2) >= 0.99999f || Cross(e1, e2).LengthSquared() < 1e-20f);
        EXPECT_EQ(tri.mMaxRadius, 100000.0f);
        for (int k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& edge = tri.mEdgeInfo[k];
            EXPECT_EQ(edge.mV1, tri.mVerts[k]);
            EXPECT_EQ(edge.mV2, tri.mVerts[(k + 1) % 3]);
            EXPECT_EQ(edge.mEdgeDir, firstNear((p[(k + 1) % 3] - p[k]).Normalized()));
            ASSERT_GE(tri.mVertOffsets[k], 0);
            ASSERT_LT(tri.mVertOffsets[k], normals);
            // The last edge of another triangle (by triangle, then edge) that joins the same two vertices.
            int dest = -1;
            int destEdge = -1;
            for (int m = 0; m < boxes.mTris.GetSize(); ++m) {
                if (m == t) continue;
                for (int j = 0; j < 3; ++j) {
                    const int a = boxes.mTris[m].mVerts[j];
                    const int b = boxes.mTris[m].mVerts[(j + 1) % 3];
                    if ((a == edge.mV1 && b == edge.mV2) || (a == edge.mV2 && b == edge.mV1)) {
                        dest = m;
                        destEdge = j;
                    }
                }
            }
            EXPECT_EQ(edge.IsLinked(), dest >= 0);
            EXPECT_EQ(edge.mEdgeDest, dest);
            if (dest >= 0) {
                EXPECT_EQ(edge.mEdgeDestEdge, destEdge);
            }
        }
    }
}

// Everything but the pool's spare room.
void ExpectSameData(const WalkBoxes& a, const WalkBoxes& b) {
    ASSERT_EQ(a.mTris.GetSize(), b.mTris.GetSize());
    ASSERT_EQ(a.mVerts.GetSize(), b.mVerts.GetSize());
    ASSERT_EQ(a.mNormals.GetSize(), b.mNormals.GetSize());
    for (int i = 0; i < a.mNormals.GetSize(); ++i)
        EXPECT_EQ(std::memcmp(&a.mNormals[i], &b.mNormals[i], sizeof(Vector3)), 0) << "normal " << i;
    for (int i = 0; i < a.mVerts.GetSize(); ++i) ExpectVector(a.mVerts[i].mPos, b.mVerts[i].mPos);
    for (int i = 0; i < a.mTris.GetSize(); ++i) {
        const WalkBoxes::Tri& x = a.mTris[i];
        const WalkBoxes::Tri& y = b.mTris[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(x.mFlags, y.mFlags);
        EXPECT_EQ(x.mNormal, y.mNormal);
        EXPECT_EQ(x.mQuadBuddy, y.mQuadBuddy);
        EXPECT_EQ(x.mVerts, y.mVerts);
        EXPECT_EQ(x.mVertOffsets, y.mVertOffsets);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(std::memcmp(&x.mVertScales[k], &y.mVertScales[k], sizeof(float)), 0) << "scale " << k;
            const WalkBoxes::Edge& ex = x.mEdgeInfo[k];
            const WalkBoxes::Edge& ey = y.mEdgeInfo[k];
            EXPECT_EQ(ex.mEdgeFlags, ey.mEdgeFlags);
            EXPECT_EQ(ex.mEdgeDest, ey.mEdgeDest);
            if (ex.IsLinked()) {
                EXPECT_EQ(ex.mEdgeDestEdge, ey.mEdgeDestEdge);
            }
            EXPECT_EQ(ex.mEdgeDir, ey.mEdgeDir);
            EXPECT_EQ(ex.mV1, ey.mV1);
            EXPECT_EQ(ex.mV2, ey.mV2);
        }
    }
}

TEST_F(WalkBoxesTest, OneQuadBecomesTwoTrianglesLinkedOnTheDiagonal) {
    WalkBoxes authored;
    const Vector3 corners[4] = {Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 1)};
    for (const Vector3& corner : corners) authored.mVerts.AddElement()->mPos = corner;
    WalkBoxes::Quad* quad = authored.mQuads.AddElement();
    for (int i = 0; i < 4; ++i) quad->mVerts[i] = i;

    std::unique_ptr<WalkBoxes> boxes = Load<WalkBoxes>(Store(authored));
    ASSERT_TRUE(boxes);
    EXPECT_EQ(boxes->mQuads.GetSize(), 0);
    EXPECT_EQ(boxes->mVerts.GetSize(), 4) << "the quad's own vertices are used";
    ASSERT_EQ(boxes->mTris.GetSize(), 2);
    const int expectedCorners[2][3] = {{0, 1, 2}, {3, 2, 1}};
    for (int t = 0; t < 2; ++t) {
        const WalkBoxes::Tri& tri = boxes->mTris[t];
        SCOPED_TRACE(t);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(tri.mVerts[c], expectedCorners[t][c]);
        EXPECT_EQ(tri.mQuadBuddy, -1);
        EXPECT_EQ(tri.mMaxRadius, 100000.0f);
        EXPECT_EQ(tri.mFootstepMaterial.mVal, 1);
        ExpectVector(boxes->mNormals[tri.mNormal], Vector3(0, 1, 0));
    }
    // Edge 1 of the first (1 -> 2) and edge 1 of the second (2 -> 1) are the diagonal.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& edge = boxes->mTris[t].mEdgeInfo[k];
            EXPECT_EQ(edge.IsLinked(), k == 1) << t << " " << k;
            EXPECT_EQ(edge.mEdgeFlags & WalkBoxes::eWalkEdgeLinked, k == 1 ? 0x2 : 0);
            if (k == 1) {
                EXPECT_EQ(edge.mEdgeDest, 1 - t);
                EXPECT_EQ(edge.mEdgeDestEdge, 1);
            } else {
                EXPECT_EQ(edge.mEdgeDest, -1);
            }
        }
    ExpectRebuilt(*boxes);

    // Written back, the loaded walk boxes store no quads.
    std::unique_ptr<WalkBoxes> again = Load<WalkBoxes>(Store(*boxes));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mTris.GetSize(), 2);
    ExpectSameData(*boxes, *again);
}

TEST_F(WalkBoxesTest, CornerScalesOfAnIsolatedTriangle) {
    struct Case {
        const char* name;
        Vector3 a, b, c;
        float scale0;
    };
    const float h = std::sqrt(3.0f) / 2.0f;
    const Case cases[] = {
        {"60 degrees", Vector3(0, 0, 0), Vector3(0.5f, 0, h), Vector3(1, 0, 0), 2.0f},
        {"90 degrees", Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), 1.4142135f},
        {"120 degrees", Vector3(0, 0, 0), Vector3(-0.5f, 0, h), Vector3(1, 0, 0), 1.1547005f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WalkBoxes boxes;
        ASSERT_EQ(Tri(boxes, k.a, k.b, k.c), 0);
        EXPECT_NEAR(boxes.mTris[0].mVertScales[0], k.scale0, 1e-6f);
        // The corner moved by r * scale along its direction lies r from both of its edges.
        const float r = 0.01f;
        const WalkBoxes::Tri& tri = boxes.mTris[0];
        for (int c = 0; c < 3; ++c) {
            const Vector3 inset = boxes.CornerPos(0, c) + boxes.mNormals[tri.mVertOffsets[c]] * (r * tri.mVertScales[c]);
            EXPECT_NEAR(DistanceToLine(boxes.CornerPos(0, c), boxes.CornerPos(0, (c + 1) % 3), inset), r, 1e-6f);
            EXPECT_NEAR(DistanceToLine(boxes.CornerPos(0, c), boxes.CornerPos(0, (c + 2) % 3), inset), r, 1e-6f);
        }
    }
}

TEST_F(WalkBoxesTest, DegenerateFlagFollowsTheFirstTwoEdges) {
    struct Case {
        const char* name;
        Vector3 a, b, c;
        bool degenerate;
    };
    const Case cases[] = {
        {"ordinary", Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), false},
        {"second and third corner on one line from the first", Vector3(0, 0, 0), Vector3(1, 0, 0.001f),
         Vector3(2, 0, 0), true},
        {"just wide enough", Vector3(0, 0, 0), Vector3(1, 0, 0.01f), Vector3(1, 0, -0.01f), false},
        {"corners on opposite sides of the first are not flagged", Vector3(0, 0, 0), Vector3(1, 0, 0.0001f),
         Vector3(-1, 0, 0), false},
        // Without area a triangle has no normal and would take in every point.
        {"a corner repeated", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), true},
        {"three corners on one line, first in the middle", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(-2, 0, 0),
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WalkBoxes boxes;
        Tri(boxes, k.a, k.b, k.c);
        EXPECT_EQ(boxes.mTris[0].mFlags.Test(WalkBoxes::eWalkTriDegenerate), k.degenerate);
        // The flag is the rebuild's: moving the corners apart and rebuilding clears it again.
        if (boxes.mVerts.GetSize() < 3) continue;
        boxes.mVerts[boxes.mTris[0].mVerts[1]].mPos = Vector3(0, 0, 1);
        boxes.mVerts[boxes.mTris[0].mVerts[2]].mPos = Vector3(1, 0, 0);
        boxes.UpdateDerivedData();
        EXPECT_FALSE(boxes.mTris[0].mFlags.Test(WalkBoxes::eWalkTriDegenerate));
    }
}

TEST_F(WalkBoxesTest, SplitSquareInsetsMeetAlongTheDiagonal) {
    WalkBoxes boxes;
    Tri(boxes, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 1));
    Tri(boxes, Vector3(0, 0, 0), Vector3(1, 0, 1), Vector3(1, 0, 0));
    ASSERT_EQ(boxes.mVerts.GetSize(), 4);
    for (float r : {0.05f, 0.1f, 0.2f}) {
        SCOPED_TRACE(r);
        for (int t = 0; t < 2; ++t) {
            const WalkBoxes::Tri& tri = boxes.mTris[t];
            for (int c = 0; c < 3; ++c) {
                const Vector3 p = boxes.CornerPos(t, c);
                const Vector3 inset = p + boxes.mNormals[tri.mVertOffsets[c]] * (r * tri.mVertScales[c]);
                // r inside both outer edges of the square: each coordinate moves r towards the middle.
                const Vector3 expected(p.x == 0 ? r : 1 - r, 0, p.z == 0 ? r : 1 - r);
                ExpectVector(inset, expected, 2e-6f);
            }
        }
    }
}

TEST_F(WalkBoxesTest, NearVerticesCollapseUnlessForced) {
    WalkBoxes boxes;
    EXPECT_EQ(boxes.AddVert(1, 2, 3, false), 0);
    EXPECT_EQ(boxes.AddVert(1.0000005f, 2, 3, false), 0) << "closer than 1e-6";
    EXPECT_EQ(boxes.AddVert(1.000002f, 2, 3, false), 1);
    EXPECT_EQ(boxes.AddVert(1, 2, 3, true), 2) << "forced";
    EXPECT_EQ(boxes.AddVert(1, 2, 3, false), 0) << "the first match";

    EXPECT_EQ(boxes.AddNormal(Vector3(0, 1, 0)), 0);
    EXPECT_EQ(boxes.AddNormal(Vector3(0, 0.9995f, 0)), 0);
    EXPECT_EQ(boxes.AddNormal(Vector3(0, 0.998f, 0)), 1);

    // Triangles added without forcing share the corners they meet at.
    WalkBoxes floor;
    Tri(floor, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    Tri(floor, Vector3(1, 0, 0), Vector3(0, 0, 1.0000001f), Vector3(1, 0, 1));
    EXPECT_EQ(floor.mVerts.GetSize(), 4);
    EXPECT_TRUE(floor.mTris[0].mEdgeInfo[1].IsLinked());
    floor.AddTri(Vector3(5, 0, 5), Vector3(5, 0, 6), Vector3(6, 0, 5), true);
    EXPECT_EQ(floor.mVerts.GetSize(), 7);
}

TEST_F(WalkBoxesTest, AnEdgeSharedByThreeTrianglesLinksToTheLastOther) {
    WalkBoxes boxes;
    const Vector3 a(0, 0, 0), b(0, 0, 1);
    Tri(boxes, a, b, Vector3(1, 0, 0));
    Tri(boxes, b, a, Vector3(-1, 0, 0));
    Tri(boxes, a, b, Vector3(0, 1, 0.5f));
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[0].mEdgeDest, 2);
    EXPECT_EQ(boxes.mTris[1].mEdgeInfo[0].mEdgeDest, 2);
    EXPECT_EQ(boxes.mTris[2].mEdgeInfo[0].mEdgeDest, 1);
    ExpectRebuilt(boxes);
}

// Links found per vertex: a fan of many triangles around one vertex, an edge shared by four triangles with
// the vertex of either end listed first, and triangles that repeat a corner (an edge from a vertex to itself,
// and one triangle joining the same two vertices twice).
TEST_F(WalkBoxesTest, LinksHoldAroundCrowdedVerticesAndRepeatedCorners) {
    WalkBoxes boxes;
    const Vector3 centre(0, 0, 0);
    constexpr int kFan = 40;
    for (int i = 0; i < kFan; ++i) {
        const float a0 = 6.2831853f * float(i) / kFan;
        const float a1 = 6.2831853f * float(i + 1) / kFan;
        Tri(boxes, centre, Vector3(std::cos(a0), 0, std::sin(a0)), Vector3(std::cos(a1), 0, std::sin(a1)));
    }
    const Vector3 a(5, 0, 0), b(5, 0, 1);
    Tri(boxes, a, b, Vector3(6, 0, 0));
    Tri(boxes, b, a, Vector3(4, 0, 0));
    Tri(boxes, b, Vector3(6, 1, 0.5f), a);
    Tri(boxes, a, b, Vector3(4, 1, 0.5f));
    Tri(boxes, a, a, b);
    Tri(boxes, b, a, b);
    Tri(boxes, centre, Vector3(1, 0, 0), centre);
    ExpectRebuilt(boxes);
}

// Loading converts all quads and rebuilds once; adding the same triangles one by one rebuilds after each.
// Both must give the same data, on floors that include shared, duplicate, sliver and out-of-plane cells.
TEST_F(WalkBoxesTest, OneRebuildAfterTheQuadsEqualsOneRebuildPerTriangle) {
    std::mt19937 random(35);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        WalkBoxes authored;
        Grid(authored, 6, 5, {7, 8, 20});
        for (WalkBoxes::Vert& vert : authored.mVerts) vert.mPos += Vector3(jitter(random), jitter(random), jitter(random));
        // A vertex stored twice at one position, and a quad that folds into a sliver.
        const Vector3 twin = authored.mVerts[3].mPos;
        authored.mVerts.AddElement()->mPos = twin;
        WalkBoxes::Quad* quad = authored.mQuads.AddElement();
        quad->mVerts[0] = authored.mVerts.GetSize() - 1;
        quad->mVerts[1] = 4;
        quad->mVerts[2] = 5;
        quad->mVerts[3] = 5;

        // Writing converts the quads of the object written too: keep a copy of them.
        const WalkBoxes asAuthored = authored;
        std::unique_ptr<WalkBoxes> loaded = Reloaded(authored);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(authored.mQuads.GetSize(), 0);

        WalkBoxes oneByOne;
        for (const WalkBoxes::Vert& vert : asAuthored.mVerts) oneByOne.mVerts.Push(vert);
        for (const WalkBoxes::Quad& q : asAuthored.mQuads) {
            auto pos = [&](int i) { return oneByOne.mVerts[q.mVerts[i]].mPos; };
            ASSERT_GE(oneByOne.AddTri(pos(0), pos(1), pos(2), false), 0);
            ASSERT_GE(oneByOne.AddTri(pos(3), pos(2), pos(1), false), 0);
        }
        ExpectSameData(*loaded, oneByOne);
        ExpectRebuilt(*loaded);
    }
}

// A rebuild works from the triangles' corners and the vertex positions alone: whatever derived data the walk
// boxes held before (stale links and flags, other vectors, a pool larger or smaller than needed), the same
// data come out, and an edge without a neighbour keeps the edge number it held (it is stored).
TEST_F(WalkBoxesTest, ARebuildDependsOnlyOnCornersAndPositions) {
    WalkBoxes authored;
    Grid(authored, 7, 6, {3, 10, 11, 24, 40}, 0.2f);
    std::unique_ptr<WalkBoxes> loaded = Reloaded(authored);
    ASSERT_TRUE(loaded);
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        WalkBoxes scrambled = *loaded;
        std::vector<int32_t> destEdges;
        for (int t = 0; t < scrambled.mTris.GetSize(); ++t) {
            WalkBoxes::Tri& tri = scrambled.mTris[t];
            tri.mNormal = 7 * variant;
            tri.mFlags.Assign(WalkBoxes::eWalkTriDegenerate, (t + variant) % 2 == 0);
            tri.mMaxRadius = 1.0f;
            for (int k = 0; k < 3; ++k) {
                WalkBoxes::Edge& edge = tri.mEdgeInfo[k];
                edge.mEdgeFlags ^= WalkBoxes::eWalkEdgeLinked;
                edge.mEdgeDest = t;
                edge.mEdgeDestEdge = (t + k + variant) % 3;
                edge.mEdgeDir = -1;
                edge.mV1 = edge.mV2 = 0;
                tri.mVertOffsets[k] = variant;
                tri.mVertScales[k] = 2.0f;
                destEdges.push_back(edge.mEdgeDestEdge);
            }
        }
        scrambled.mNormals.Clear();
        for (int i = 0; i < variant * 50; ++i) scrambled.mNormals.Push(Vector3(float(i), 1, 0));
        ASSERT_TRUE(scrambled.UpdateDerivedData());
        ExpectSameData(scrambled, *loaded);
        ExpectRebuilt(scrambled);
        EXPECT_EQ(scrambled.mNormals.GetSize(), loaded->mNormals.GetSize());
        for (int t = 0; t < scrambled.mTris.GetSize(); ++t)
            for (int k = 0; k < 3; ++k) {
                const WalkBoxes::Edge& edge = scrambled.mTris[t].mEdgeInfo[k];
                if (!edge.IsLinked()) {
                    EXPECT_EQ(edge.mEdgeDestEdge, destEdges[size_t(t) * 3 + size_t(k)]) << t << " " << k;
                }
            }
    }
}

// The rebuild and the load find shared vectors and vertices through hash grids, which must answer exactly as
// the plain scans do: the first entry within the bound. Floors whose values sit on or beside the grids' cell
// borders (whole units, multiples of the cell sizes and of half of them), beyond the grids' range, and with
// vertex twins closer than the bound at those borders.
TEST_F(WalkBoxesTest, HashGridsAnswerAsPlainScansOnCellBorders) {
    struct Case {
        const char* name;
        float scale;     // grid spacing
        Vector3 offset;  // added to every vertex
        float slope;     // y per unit of x
        float twinShift; // a copy of every third vertex moved by this along x (0: no twins)
    };
    const Case cases[] = {
        {"whole units", 1.0f, Vector3(0, 0, 0), 0.0f, 0.0f},
        {"whole units, sloped", 1.0f, Vector3(-3, 2, -4), 0.25f, 0.0f},
        {"vertex cells", 4e-6f, Vector3(0, 0, 0), 0.0f, 0.0f},
        {"half vertex cells", 2e-6f, Vector3(2e-6f, 0, -2e-6f), 0.0f, 0.0f},
        {"twins at vertex cell borders", 1.0f, Vector3(2e-6f, 0, 0), 0.0f, 4e-7f},
        {"twins across vertex cell borders", 1.0f, Vector3(-1e-6f, 0, 1e-6f), 0.0f, -9e-7f},
        {"vector cells", 4e-3f, Vector3(0, 0, 0), 0.5f, 0.0f},
        {"beyond the grid range", 1.0f, Vector3(2e6f, 0, -3e6f), 0.0f, 0.0f},
        {"beyond the grid range, twins", 1.0f, Vector3(1048576.0f, 0, 0), 0.0f, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes authored;
        Grid(authored, 5, 4, {7}, c.slope);
        for (WalkBoxes::Vert& vert : authored.mVerts) vert.mPos = vert.mPos * c.scale + c.offset;
        if (c.twinShift != 0.0f) {
            // Each twin takes the place of its original in the quads that follow it in the list.
            const int originals = authored.mVerts.GetSize();
            for (int v = 0; v < originals; v += 3) {
                WalkBoxes::Vert* twin = authored.mVerts.AddElement();
                twin->mPos = authored.mVerts[v].mPos + Vector3(c.twinShift, 0, 0);
                for (int q = authored.mQuads.GetSize() / 2; q < authored.mQuads.GetSize(); ++q)
                    for (int k = 0; k < 4; ++k)
                        if (authored.mQuads[q].mVerts[k] == v)
                            authored.mQuads[q].mVerts[k] = authored.mVerts.GetSize() - 1;
            }
        }
        const WalkBoxes asAuthored = authored;
        std::unique_ptr<WalkBoxes> loaded = Reloaded(authored);
        ASSERT_TRUE(loaded);
        ExpectRebuilt(*loaded);
        // Every triangle corner is the first vertex within the bound of its quad corner's position.
        auto firstVert = [&](const Vector3& p) {
            for (int v = 0; v < asAuthored.mVerts.GetSize(); ++v)
                if ((asAuthored.mVerts[v].mPos - p).LengthSquared() < 1e-12f) return v;
            return -1;
        };
        ASSERT_EQ(loaded->mTris.GetSize(), 2 * asAuthored.mQuads.GetSize());
        for (int q = 0; q < asAuthored.mQuads.GetSize(); ++q) {
            const auto& corners = asAuthored.mQuads[q].mVerts;
            const int expected[2][3] = {{corners[0], corners[1], corners[2]}, {corners[3], corners[2], corners[1]}};
            for (int half = 0; half < 2; ++half)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(loaded->mTris[2 * q + half].mVerts[k],
                              firstVert(asAuthored.mVerts[expected[half][k]].mPos))
                        << "quad " << q << " half " << half << " corner " << k;
        }
    }
}

// The rebuild's vectors keep the exact bits the rules give, the signs of zeros included, on triangles whose
// corners mix +0 and -0 coordinates: each triangle's vectors are far apart, so each is its own pool entry.
TEST_F(WalkBoxesTest, RebuiltVectorsKeepTheirBitsWithSignedZeros) {
    const float z = 0.0f;
    const float m = -0.0f;
    const Vector3 cases[][3] = {
        {Vector3(z, z, z), Vector3(1, m, z), Vector3(z, z, 1)},
        {Vector3(m, m, m), Vector3(m, z, 1), Vector3(1, z, m)},
        {Vector3(m, m, m), Vector3(2, z, m), Vector3(m, m, 3)},
        {Vector3(z, m, z), Vector3(1, z, m), Vector3(m, 1, 1)},
        {Vector3(3, m, m), Vector3(m, z, z), Vector3(z, m, -2)},
    };
    auto same = [](const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof(Vector3)) == 0; };
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const Vector3* corners = cases[n];
        WalkBoxes boxes;
        ASSERT_EQ(boxes.AddTri(corners[0], corners[1], corners[2], true), 0);
        const WalkBoxes::Tri& tri = boxes.mTris[0];
        const Vector3* p = corners;
        std::vector<Vector3> expected;
        const Vector3 e1 = (p[1] - p[0]).Normalized();
        const Vector3 e2 = (p[2] - p[0]).Normalized();
        expected.push_back(Cross(e1, e2).Normalized());
        for (int k = 0; k < 3; ++k) expected.push_back((p[(k + 1) % 3] - p[k]).Normalized());
        float scales[3];
        for (int c = 0; c < 3; ++c) {
            const Vector3 a = (p[(c + 1) % 3] - p[c]).Normalized();
            const Vector3 b = (p[(c + 2) % 3] - p[c]).Normalized();
            expected.push_back((a + b).Normalized());
            scales[c] = 1.0f / std::sin(std::acos(Dot(a, b)) * 0.5f);
        }
        for (size_t i = 0; i < expected.size(); ++i)
            for (size_t j = i + 1; j < expected.size(); ++j)
                ASSERT_GT((expected[i] - expected[j]).LengthSquared(), 1e-4f) << "a case whose vectors stay apart";
        EXPECT_TRUE(same(boxes.mNormals[tri.mNormal], expected[0]));
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(same(boxes.mNormals[tri.mEdgeInfo[k].mEdgeDir], expected[size_t(1 + k)])) << "edge " << k;
            EXPECT_TRUE(same(boxes.mNormals[tri.mVertOffsets[k]], expected[size_t(4 + k)])) << "corner " << k;
            EXPECT_EQ(std::memcmp(&tri.mVertScales[k], &scales[k], sizeof(float)), 0) << "corner " << k;
        }
        ExpectRebuilt(boxes);
    }
}

TEST_F(WalkBoxesTest, BoundaryCornersFollowTheBorder) {
    // A strip of three squares: at every vertex of the straight border between the squares, the inset moves
    // straight in from the border, not along it, and at the strip's corners r in from both sides.
    WalkBoxes boxes;
    Grid(boxes, 3, 1);
    std::unique_ptr<WalkBoxes> strip = Reloaded(boxes);
    ASSERT_TRUE(strip);
    const float r = 0.25f;
    for (int t = 0; t < strip->mTris.GetSize(); ++t) {
        const WalkBoxes::Tri& tri = strip->mTris[t];
        for (int c = 0; c < 3; ++c) {
            const Vector3 p = strip->CornerPos(t, c);
            const Vector3 inset = p + strip->mNormals[tri.mVertOffsets[c]] * (r * tri.mVertScales[c]);
            EXPECT_NEAR(inset.z, p.z == 0 ? r : 1 - r, 1e-5f) << t << " " << c;
            // Inner grid points stay on their x; the strip's ends move inwards.
            const float x = p.x == 0 ? r : p.x == 3 ? 3 - r : p.x;
            EXPECT_NEAR(inset.x, x, 1e-5f) << t << " " << c;
        }
    }

    // The public form scans every triangle and agrees with the rebuild's.
    Vector3 p, p2, p3, p4;
    const int v = strip->mTris[0].mVerts[1];
    EXPECT_TRUE(strip->GetBoundaryCorner(0, 1, v, p, p2, p3, p4));
    EXPECT_FALSE(strip->GetBoundaryCorner(0, 1, 12345, p, p2, p3, p4)) << "no boundary edge at that vertex";
}

} // namespace
