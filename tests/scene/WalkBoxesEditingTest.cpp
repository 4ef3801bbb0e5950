/*
 * Builds small walkable floors in memory, edits them through WalkBoxes and checks vertices, links,
 * quad partners, selection, picks and snapped offsets afterwards. Floors come from AddTri directly
 * or from Grid, and several are reloaded before use. Links and triangles refer to one another by
 * index, so edits that renumber or rebuild are followed by ExpectLinksValid, which walks the whole
 * mesh. Later steps within a test build on the state left by earlier ones, so their order matters.
 */
#include "WalkBoxesTestSupport.h"

namespace {

using namespace scenetest;

class WalkBoxesEditingTest : public MetaTest {};

// Every link names an existing triangle that links back over the same two vertices.
void ExpectLinksValid(const WalkBoxes& boxes) {
    // A failing ASSERT here returns from this helper, not from the test that called it, so the
    // caller carries on.
    for (int t = 0; t < boxes.mTris.GetSize(); ++t)
        for (int e = 0; e < 3; ++e) {
            const WalkBoxes::Edge& edge = boxes.mTris[t].mEdgeInfo[e];
            if (!edge.IsLinked()) continue;
            ASSERT_GE(edge.mEdgeDest, 0);
            ASSERT_LT(edge.mEdgeDest, boxes.mTris.GetSize());
            const WalkBoxes::Edge& back = boxes.mTris[edge.mEdgeDest].mEdgeInfo[edge.mEdgeDestEdge];
            // Either vertex order passes: neighbours may run along their shared edge in the same
            // or the opposite direction.
            EXPECT_TRUE((back.mV1 == edge.mV1 && back.mV2 == edge.mV2) || (back.mV1 == edge.mV2 && back.mV2 == edge.mV1));
        }
    for (const WalkBoxes::Tri& tri : boxes.mTris)
        for (int v : tri.mVerts) {
            ASSERT_GE(v, 0);
            ASSERT_LT(v, boxes.mVerts.GetSize());
        }
}

// Three triangles around the vertex (0, 0, 0), each with its own copy of it.
void Fan(WalkBoxes& boxes) {
    // The final true keeps corners apart even where positions match, so three calls leave 3 x 3 =
    // 9 vertices.
    boxes.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), true);
    boxes.AddTri(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, -1), true);
    boxes.AddTri(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(-1, 0, 0), true);
}

TEST_F(WalkBoxesEditingTest, WeldingJoinsVerticesAtOnePosition) {
    WalkBoxes boxes;
    Fan(boxes);
    ASSERT_EQ(boxes.mVerts.GetSize(), 9);
    // Edge 2 runs from the third corner back to the first, here (1, 0, 0) to the origin, which is
    // also the first edge of triangle 1.
    EXPECT_FALSE(boxes.mTris[0].mEdgeInfo[2].IsLinked()) << "separate copies share no edge";
    boxes.WeldVerts();
    // Nine copies cover five positions: the centre and the four points around it.
    EXPECT_EQ(boxes.mVerts.GetSize(), 5);
    for (const WalkBoxes::Tri& tri : boxes.mTris) EXPECT_EQ(tri.mVerts[0], 0);
    EXPECT_TRUE(boxes.mTris[0].mEdgeInfo[2].IsLinked()) << "welded triangles are linked again";
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[2].mEdgeDest, 1);
    ExpectLinksValid(boxes);
}

TEST_F(WalkBoxesEditingTest, SplittingGivesEachTriangleItsOwnCopy) {
    WalkBoxes boxes;
    Fan(boxes);
    boxes.WeldVerts();
    ASSERT_EQ(boxes.GetTrisUsingVert(0), (Set<int>{0, 1, 2}));
    // Passing true replaces the previous selection; false adds to it.
    boxes.SelectVert(0, true);
    boxes.SplitSelectedVerts();
    // Three triangles use the centre and one keeps the original, so 5 + 2 = 7.
    EXPECT_EQ(boxes.mVerts.GetSize(), 7) << "two copies";
    EXPECT_EQ(boxes.mTris[0].mVerts[0], 0) << "the lowest triangle keeps the vertex";
    EXPECT_NE(boxes.mTris[1].mVerts[0], 0);
    EXPECT_NE(boxes.mTris[2].mVerts[0], 0);
    EXPECT_NE(boxes.mTris[1].mVerts[0], boxes.mTris[2].mVerts[0]);
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        // The mark is set on the vertex that stayed as well as on its copies, and the copies keep
        // its position.
        EXPECT_TRUE(boxes.mVerts[tri.mVerts[0]].mFlags.Test(WalkBoxes::eWalkVertSplit));
        ExpectVector(boxes.mVerts[tri.mVerts[0]].mPos, Vector3(0, 0, 0));
    }
    EXPECT_EQ(boxes.GetTrisUsingVert(0), (Set<int>{0}));
    EXPECT_FALSE(boxes.mTris[0].mEdgeInfo[2].IsLinked()) << "split triangles no longer share the edge";
    ExpectLinksValid(boxes);

    // Moving clears the split mark and rebuilds.
    boxes.MoveSelectedVerts(Vector3(0, 1, 0));
    EXPECT_FALSE(boxes.mVerts[0].mFlags.Test(WalkBoxes::eWalkVertSplit));
    ExpectVector(boxes.mVerts[0].mPos, Vector3(0, 1, 0));
    // The fan was flat, so its normals agreed; they can differ only if they were computed again
    // from the moved vertex.
    EXPECT_NE(boxes.mTris[0].mNormal, boxes.mTris[1].mNormal);
}

TEST_F(WalkBoxesEditingTest, RemovingATriangleDropsItsOrphansAndKeepsLinksValid) {
    WalkBoxes boxes;
    Grid(boxes, 2, 2);
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    // Partners are set by hand on both sides, on one pair below the triangle to be removed and one
    // pair above it.
    floor->mTris[0].mQuadBuddy = 1;
    floor->mTris[1].mQuadBuddy = 0;
    floor->mTris[6].mQuadBuddy = 7;
    floor->mTris[7].mQuadBuddy = 6;
    // The triangle that alone uses the corner (2, 0).
    const int corner = floor->FindTriangle(Vector3(1.9f, 0, 0.2f));
    ASSERT_EQ(corner, 2);
    const int before = floor->mVerts.GetSize();
    floor->RemoveTri(corner);
    EXPECT_EQ(floor->mTris.GetSize(), 7);
    // RemoveTri drops the orphaned corner by itself; the other two corners are still used by
    // neighbours and stay.
    EXPECT_EQ(floor->mVerts.GetSize(), before - 1) << "the corner vertex went with it";
    ExpectLinksValid(*floor);
    EXPECT_EQ(floor->mTris[0].mQuadBuddy, 1);
    // With triangle 2 gone, the pair 6 and 7 becomes 5 and 6, and the stored partner indices must
    // shift too. The pair 0 and 1 lies below the gap and keeps its numbers.
    EXPECT_EQ(floor->mTris[5].mQuadBuddy, 6) << "partners move down with their triangles";
    EXPECT_EQ(floor->mTris[6].mQuadBuddy, 5);

    // Vertices no triangle uses go; references above them move down.
    floor->AddVert(50, 0, 50, true);
    floor->RemoveOrphanVerts();
    EXPECT_EQ(floor->mVerts.GetSize(), before - 1);
    ExpectLinksValid(*floor);
}

TEST_F(WalkBoxesEditingTest, SelectionFollowsQuadPartners) {
    WalkBoxes boxes;
    Grid(boxes, 2, 1);
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    floor->mTris[0].mQuadBuddy = 1;
    floor->mTris[1].mQuadBuddy = 0;
    floor->SelectTri(0, true);
    EXPECT_EQ(floor->GetSelectedTris(), (Set<int>{0, 1}));
    Set<int> partnerCorners(floor->mTris[1].mVerts.begin(), floor->mTris[1].mVerts.end());
    // The vertex selection holds just the partner's three corners, while GetSelectedTriVerts
    // gathers the corners of both triangles, four in total because they share a diagonal.
    EXPECT_EQ(floor->GetSelectedVerts(), partnerCorners);
    Set<int> both(floor->mTris[0].mVerts.begin(), floor->mTris[0].mVerts.end());
    both.insert(partnerCorners.begin(), partnerCorners.end());
    EXPECT_EQ(floor->GetSelectedTriVerts(), both);

    floor->SelectTri(2, true);
    EXPECT_EQ(floor->GetSelectedTris(), (Set<int>{2}));
    // An index of -1 with true selects nothing and so clears the vertex selection; the triangle
    // selection survives, as the last check shows.
    EXPECT_EQ(floor->SelectVert(-1, true), -1);
    EXPECT_TRUE(floor->GetSelectedVerts().empty());
    for (int v : floor->mTris[3].mVerts) floor->SelectVert(v, false);
    floor->SelectTrisOfSelectedVerts();
    // Triangle 3 joins because its three corners are selected. Its neighbour in the first cell has
    // two of them and stays out, so sharing an edge is not enough. Triangle 2 remains from the
    // call above.
    EXPECT_EQ(floor->GetSelectedTris(), (Set<int>{2, 3}));
}

TEST_F(WalkBoxesEditingTest, PickingWithARay) {
    WalkBoxes boxes;
    Grid(boxes, 2, 1);
    for (WalkBoxes::Vert& vert : boxes.mVerts) vert.mPos *= 2.0f; // cells of 2 x 2
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    floor->mTris[0].mQuadBuddy = 1;
    floor->mTris[1].mQuadBuddy = 0;
    const Vector3 down(0, -1, 0);
    // With false, AddVert returns the vertex already at that position, which lets the cases name
    // corners by coordinates.
    auto vert = [&](float x, float z) { return floor->AddVert(x, 0, z, false); };
    float distance = 0;

    const int under = floor->FindTriangle(Vector3(3.4f, 0, 0.4f));
    EXPECT_EQ(floor->PickTri(Vector3(3.4f, 5, 0.4f), down, distance), under);
    floor->mTris[under].mFlags.Set(WalkBoxes::eWalkTriNoPick);
    EXPECT_EQ(floor->PickTri(Vector3(3.4f, 5, 0.4f), down, distance), -1);
    EXPECT_EQ(distance, 10000000.0f) << "nothing picked leaves the starting distance";

    EXPECT_EQ(floor->PickVert(Vector3(2.2f, 5, 0.2f), down, distance), vert(2, 0));
    // The distance is measured sideways from the ray to the vertex, not along the ray: sqrt(0.2 *
    // 0.2 + 0.2 * 0.2) = 0.28284.
    EXPECT_NEAR(distance, 0.28284f, 1e-4f);
    // The cell's centre is about 1.41 from its four corners, too far for a pick.
    EXPECT_EQ(floor->PickVert(Vector3(3, 5, 1), down, distance), -1);
    // PickVert starts from a different distance than PickTri. A float holds this number exactly,
    // so the plain comparison is sound.
    EXPECT_EQ(distance, 111111112.0f);

    struct Case {
        const char* name;
        Vector3 origin;
        // The two end vertices of the expected edge; empty when no edge may be picked.
        Set<int> ends;
    };
    const Case cases[] = {
        // The first cell's triangles are partners: their diagonal is no edge of the floor.
        {"a partnered diagonal", Vector3(1, 5, 1.05f), {}},
        {"a diagonal without partners", Vector3(3, 5, 1.1f), {vert(2, 0), vert(4, 2)}},
        {"a border edge of a partnered triangle", Vector3(1, 5, 0.05f), {vert(0, 0), vert(2, 0)}},
        // An edge without a neighbour (-1) of a triangle without a partner (-1) is still an edge.
        {"a border edge of a triangle without a partner", Vector3(3, 5, 0.05f), {vert(2, 0), vert(4, 0)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int picked = floor->PickEdge(k.origin, down, distance);
        EXPECT_EQ(picked >= 0, !k.ends.empty());
        if (picked >= 0) {
            // The farthest hit is the diagonal case: 0.1 off in z is 0.1 / sqrt(2) = 0.071 from
            // the line.
            EXPECT_LT(distance, 0.1f);
        }
        EXPECT_EQ(floor->PickEdgeVerts(k.origin, down, distance), k.ends);
    }
}

TEST_F(WalkBoxesEditingTest, SnappingAMove) {
    WalkBoxes boxes;
    boxes.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), false);
    boxes.AddTri(Vector3(3, 0, 0), Vector3(3, 0, 1), Vector3(4, 0, 0), false);
    boxes.SelectVert(2, true); // (1, 0, 0)
    struct Case {
        const char* name;
        Vector3 offset;
        bool snap;
        Vector3 snapped;
    };
    const Case cases[] = {
        {"no snapping", Vector3(1.98f, 0, 0), false, Vector3(1.98f, 0, 0)},
        {"onto a vertex", Vector3(1.98f, 0, 0.01f), true, Vector3(2, 0, 0)},
        {"onto an edge", Vector3(1.99f, 0, 0.5f), true, Vector3(2, 0, 0.5f)},
        {"nothing near", Vector3(1, 0, 0.5f), true, Vector3(1, 0, 0.5f)},
        {"folding the triangle over is refused", Vector3(-2, 0, 0), false, Vector3(0, 0, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Vector3 offset = k.offset;
        // This adjusts the offset without moving the vertex, so each case starts from (1, 0, 0).
        // An offset of 1.98 puts it at x = 2.98, and snapping to the vertex at x = 3 makes the
        // offset 2. The fold is refused even with snapping off, by zeroing the offset.
        boxes.SnapSelectionOffset(offset, k.snap);
        ExpectVector(offset, k.snapped, 1e-5f);
    }

    EXPECT_TRUE(boxes.IsOverTriangle(0, Vector3(0.2f, 3, 0.2f)));
    // The point lies within the triangle's bounding square but beyond its slanted edge, as 0.8 +
    // 0.8 exceeds 1. The height of 3 plays no part.
    EXPECT_FALSE(boxes.IsOverTriangle(0, Vector3(0.8f, 3, 0.8f)));
    // Edge 0 runs from z = 0 to z = 1; an inset of 0.25 leaves 0.25 to 0.75. The segment crosses
    // the edge's line at z = 2, so the result stops at the near end, 0.75.
    ExpectVector(boxes.ClosestPointOnInsetEdge(0, 0, 0.25f, Vector3(-1, 0, 2), Vector3(1, 0, 2)), Vector3(0, 0, 0.75f));
}

} // namespace
