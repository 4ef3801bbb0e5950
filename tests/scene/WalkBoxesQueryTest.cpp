/*
 * Checks the point and line queries of walk boxes, and the edits that switch triangles on and off
 * or move vertices. Tests add triangles directly with Tri, or lay out a grid and pass it through
 * Reloaded. A query answers with a return value and an output vector that have to be read
 * together, as false can come with a useful point. Triangle order matters too: ties, early exits
 * and casts are settled by index.
 */
#include "WalkBoxesTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace scenetest;

class WalkBoxesQueryTest : public MetaTest {};

// Start value for outputs. It lies off the floors in these tests, so finding it afterwards shows
// that a call wrote nothing.
const Vector3 kUntouched(7, 7, 7);

TEST_F(WalkBoxesQueryTest, EmptyWalkBoxesFindNothingAndWriteNothing) {
    WalkBoxes boxes;
    Vector3 out = kUntouched;
    EXPECT_EQ(boxes.FindTriangle(Vector3()), -1);
    EXPECT_FALSE(boxes.ClosestPoint(Vector3(), 0.0f, &out, false, -1.0f));
    EXPECT_FALSE(boxes.ClosestPoint(Vector3(), 0.0f, &out, false, 2.0f));
    EXPECT_FALSE(boxes.CastLine(Vector3(), Vector3(0, -1, 0), 0.0f, &out, false, -1.0f));
    ExpectVector(out, kUntouched);
}

TEST_F(WalkBoxesQueryTest, ClampIntoATriangleShrunkByARadius) {
    WalkBoxes boxes;
    Tri(boxes, Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(10, 0, 0));
    struct Case {
        const char* name;
        Vector3 point;
        float radius;
        bool inside;
        Vector3 clamped;
    };
    // With radius 1 the leg x = 0 moves in to x = 1: (0.5, 0, 3) is inside the triangle but
    // outside the inset, so it lands on (1, 0, 3). A point 1e-6 beyond the leg still counts as
    // inside and comes back unmoved, not snapped to x = 0.
    const Case cases[] = {
        {"inside, projected down", Vector3(2, 5, 3), 0.0f, true, Vector3(2, 0, 3)},
        {"inside the inset", Vector3(2, -1, 3), 1.0f, true, Vector3(2, 0, 3)},
        {"between the edge and the inset", Vector3(0.5f, 0, 3), 1.0f, false, Vector3(1, 0, 3)},
        {"outside one edge", Vector3(-4, 2, 3), 0.0f, false, Vector3(0, 0, 3)},
        {"outside the corner: the nearer candidate", Vector3(-1, 0, -2), 0.0f, false, Vector3(0, 0, 0)},
        {"on the edge within the tolerance", Vector3(-0.000001f, 0, 3), 0.0f, true, Vector3(-0.000001f, 0, 3)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Without an output the return value tells whether the point lies inside. With one it
        // reports that a clamped point was written, so true no longer means inside.
        EXPECT_EQ(boxes.ClampToTriangle(0, k.point, k.radius, nullptr, false), k.inside);
        Vector3 out = kUntouched;
        EXPECT_TRUE(boxes.ClampToTriangle(0, k.point, k.radius, &out, false)) << "a clamp with an output succeeds";
        ExpectVector(out, k.clamped, 1e-5f);
        Vector3 projected = kUntouched;
        // The last argument asks for the projection without the clamp, and the return value is the
        // inside test again: (-4, 2, 3) gives (-4, 0, 3) and false.
        EXPECT_EQ(boxes.ClampToTriangle(0, k.point, k.radius, &projected, true), k.inside);
        ExpectVector(projected, Vector3(k.point.x, 0, k.point.z), 1e-6f);
    }

    WalkBoxes sliver;
    // The directions from the first corner to the other two have a dot product of about 0.9999995,
    // which flags the triangle as degenerate. Clamp and search both refuse it.
    Tri(sliver, Vector3(0, 0, 0), Vector3(1, 0, 0.001f), Vector3(2, 0, 0));
    ASSERT_TRUE(sliver.mTris[0].mFlags.Test(WalkBoxes::eWalkTriDegenerate));
    Vector3 out = kUntouched;
    EXPECT_FALSE(sliver.ClampToTriangle(0, Vector3(1, 0, 0), 0.0f, &out, false));
    ExpectVector(out, kUntouched);
    EXPECT_EQ(sliver.FindTriangle(Vector3(1, 0, 0)), -1);
}

TEST_F(WalkBoxesQueryTest, FindTriangleTakesTheNearestPlaneAndSeesDisabledTriangles) {
    WalkBoxes boxes;
    // Two coplanar triangles sharing the edge x = z, and a ramp over the far side of the second one.
    Tri(boxes, Vector3(0, 0, 0), Vector3(0, 0, 4), Vector3(4, 0, 4));
    Tri(boxes, Vector3(0, 0, 0), Vector3(4, 0, 4), Vector3(4, 0, 0));
    Tri(boxes, Vector3(4, 0, 4), Vector3(4, 0, 0), Vector3(8, 4, 2));
    struct Case {
        const char* name;
        Vector3 point;
        int found;
    };
    // The ramp's plane is y = x - 4. From (4, 1, 2) it is 0.71 away against 1 for the floor. From
    // (4, -1, 2) it is just as near, but the perpendicular meets it at x = 3.5, short of the
    // ramp's edge at x = 4, which leaves the floor.
    const Case cases[] = {
        {"above the first", Vector3(1, 3, 3), 0},
        {"above the second", Vector3(3, 0.5f, 1), 1},
        {"above the shared edge: a tie goes to the lower index", Vector3(2, 1, 2), 0},
        {"above the edge of the second and the ramp: the nearer plane", Vector3(4, 1, 2), 2},
        {"below the ramp's edge the flat plane is nearer", Vector3(4, -1, 2), 1},
        {"outside everything", Vector3(-1, 0, -1), -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(boxes.FindTriangle(k.point), k.found);
    }
    // The search does not look at this flag, so a caller who needs walkable floor has to test the
    // triangle it gets back.
    boxes.mTris[1].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    EXPECT_EQ(boxes.FindTriangle(Vector3(3, 0.5f, 1)), 1) << "disabled triangles are found";
}

TEST_F(WalkBoxesQueryTest, ClosestPointOnTheUsableTriangles) {
    WalkBoxes big;
    Tri(big, Vector3(-100, 0, 0), Vector3(0, 0, 100), Vector3(100, 0, 0));
    Vector3 out = kUntouched;
    // 0.2 from one edge and far from the others: moved 0.3 further in, perpendicular to that edge.
    EXPECT_FALSE(big.ClosestPoint(Vector3(3, 0, 0.2f), 0.5f, &out, false, -1.0f));
    ExpectVector(out, Vector3(3, 0, 0.5f), 1e-5f);
    // At z = 0.6 the point is already past the inset at 0.5. Dropping it from y = 2 onto the plane
    // does not count as a move, so the answer is true.
    EXPECT_TRUE(big.ClosestPoint(Vector3(3, 2, 0.6f), 0.5f, &out, false, -1.0f));
    ExpectVector(out, Vector3(3, 0, 0.6f), 1e-5f);

    WalkBoxes boxes;
    Grid(boxes, 3, 1);
    // Grid lays out quads. Storing and loading turns them into triangles with normals and links,
    // which the code below needs.
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    // Disable the middle square: a point above it lands on the nearest usable triangle.
    const int middle[2] = {floor->FindTriangle(Vector3(1.7f, 0, 0.2f)), floor->FindTriangle(Vector3(1.2f, 0, 0.8f))};
    for (int t : middle) floor->mTris[t].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    EXPECT_EQ(floor->FindTriangle(Vector3(1.2f, 1, 0.5f)), middle[1]) << "found though disabled";
    out = kUntouched;
    EXPECT_FALSE(floor->ClosestPoint(Vector3(1.2f, 1, 0.5f), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(1, 0, 0.5f), 1e-5f);
    EXPECT_TRUE(floor->ClosestPoint(Vector3(1.2f, 1, 0.5f), 0.0f, &out, true, -1.0f)) << "unusable ones included";
    ExpectVector(out, Vector3(1.2f, 0, 0.5f), 1e-5f);
    // Nothing usable near: the input point comes back.
    for (WalkBoxes::Tri& tri : floor->mTris) tri.mFlags.Set(WalkBoxes::eWalkTriDisabled);
    EXPECT_FALSE(floor->ClosestPoint(Vector3(9, 9, 9), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(9, 9, 9));
}

// The search as the rule states it, one triangle after the other, against the engine's, which passes over
// triangles that cannot answer at once: the same point and answer on hilly floors with holes and disabled
// triangles, for points on, above, beside and far off the floor, at several radii.
TEST_F(WalkBoxesQueryTest, ClosestPointFollowsTheRuleTriangleByTriangle) {
    // Projects the point vertically onto the plane of triangle i, clamps it into the triangle, and
    // stops at the first one where the clamp moves it less than 1e-5. Failing that, the nearest
    // clamped point is kept. The loop has to run by ascending index, since the early return lets
    // the first match win over later ones.
    auto reference = [](const WalkBoxes& boxes, const Vector3& point, float radius, bool includeUnusable, Vector3& out) {
        bool found = false;
        Vector3 best;
        for (int i = 0; i < boxes.mTris.GetSize(); ++i) {
            const WalkBoxes::Tri& t = boxes.mTris[i];
            if (!includeUnusable && !t.IsUsable()) continue;
            const Vector3& n = boxes.mNormals[t.mNormal];
            if (n.y == 0.0f) continue;
            Vector3 q = point;
            // The signed distance to the plane divided by n.y is the height above it: with n.y =
            // 0.8 and a distance of 0.4, the point drops by 0.5.
            q.y = point.y - (Dot(n, point) - Dot(n, boxes.CornerPos(i, 0))) / n.y;
            Vector3 c;
            if (!boxes.ClampToTriangle(i, q, radius, &c, false)) continue;
            const float d = (c - q).Length();
            if (d < 1e-5f) {
                out = c;
                return true;
            }
            // best was found from another triangle's q but is measured from this one's. On slopes
            // the two distances differ, so storing the smallest distance instead could choose
            // another point. The strict comparison keeps the earlier triangle on a tie.
            if (!found || d < (q - best).Length()) {
                best = c;
                found = true;
            }
        }
        out = found ? best : point;
        return false;
    };
    std::mt19937 random(204);
    std::uniform_real_distribution<float> coord(-1.0f, 6.0f);
    for (int round = 0; round < 6; ++round) {
        WalkBoxes authored;
        Grid(authored, 5, 5, {3, 11, 12});
        // Heights are set before the reload, because loading works out the normals from these
        // positions. The row z = 0 stays flat.
        for (WalkBoxes::Vert& vert : authored.mVerts) vert.mPos.y = 0.3f * std::sin(vert.mPos.x * (round + 1)) * vert.mPos.z;
        std::unique_ptr<WalkBoxes> floor = Reloaded(authored);
        ASSERT_TRUE(floor);
        for (int i = 0; i < floor->mTris.GetSize(); i += 7) floor->mTris[i].mFlags.Set(WalkBoxes::eWalkTriDisabled);
        for (int k = 0; k < 200; ++k) {
            const Vector3 point(coord(random), coord(random) - 2.0f, coord(random));
            // Four radii, 0 to 0.3, against a flag set for every third point: twelve points in a
            // row cover all combinations.
            const float radius = (k % 4) * 0.1f;
            const bool includeUnusable = k % 3 == 0;
            Vector3 expected = kUntouched;
            Vector3 got = kUntouched;
            const bool expectedAnswer = reference(*floor, point, radius, includeUnusable, expected);
            EXPECT_EQ(floor->ClosestPoint(point, radius, &got, includeUnusable, -1.0f), expectedAnswer) << round << " " << k;
            // Compares bits, not values, so even 0 and -0 would differ. The engine's search has to
            // round exactly as the reference does.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(Vector3)), 0) << round << " " << k;
        }
        // Just outside the border, within the clamp's tolerance: the clamp moves them less than 1e-5.
        for (int t = 0; t < floor->mTris.GetSize(); ++t)
            for (int e = 0; e < 3; ++e) {
                if (floor->mTris[t].mEdgeInfo[e].IsLinked()) continue;
                const Vector3 a = floor->CornerPos(t, e);
                const Vector3 b = floor->CornerPos(t, (e + 1) % 3);
                const Vector3 centroid = (a + b + floor->CornerPos(t, (e + 2) % 3)) / 3.0f;
                // Lies in the triangle's plane at right angles to the edge. Its sign depends on
                // the winding, hence the flip away from the centroid.
                Vector3 outward = Cross(b - a, floor->mNormals[floor->mTris[t].mNormal]).Normalized();
                if (Dot(outward, centroid - a) > 0) outward = -outward;
                for (float offset : {3e-6f, 8e-6f, 2e-5f}) {
                    const Vector3 point = (a + b) * 0.5f + outward * offset;
                    Vector3 expected;
                    Vector3 got;
                    EXPECT_EQ(floor->ClosestPoint(point, 0.0f, &got, true, -1.0f), reference(*floor, point, 0.0f, true, expected))
                        << t << " " << offset;
                    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(Vector3)), 0) << t;
                }
            }
        // Points exactly on the floor: vertices, edge midpoints and centroids.
        for (int t = 0; t < floor->mTris.GetSize(); ++t) {
            const Vector3 points[3] = {floor->CornerPos(t, 0), (floor->CornerPos(t, 0) + floor->CornerPos(t, 1)) * 0.5f,
                                       (floor->CornerPos(t, 0) + floor->CornerPos(t, 1) + floor->CornerPos(t, 2)) / 3.0f};
            for (const Vector3& point : points) {
                Vector3 expected;
                Vector3 got;
                EXPECT_EQ(floor->ClosestPoint(point, 0.0f, &got, false, -1.0f), reference(*floor, point, 0.0f, false, expected));
                EXPECT_EQ(std::memcmp(&got, &expected, sizeof(Vector3)), 0) << t;
            }
        }
    }
}

TEST_F(WalkBoxesQueryTest, AHeightWindowCastsStraightDownAndIgnoresTheRadius) {
    WalkBoxes boxes;
    // Takes up index 0, because an answer from triangle 0 comes back as false, as the end of this
    // test shows. The triangle under test gets index 1.
    Tri(boxes, Vector3(20, 0, 20), Vector3(20, 0, 21), Vector3(21, 0, 20)); // triangle 0, far away
    Tri(boxes, Vector3(0, 1, 0), Vector3(0, 1, 10), Vector3(10, 1, 0));
    Vector3 out = kUntouched;
    // 0.1 from the boundary edge z = 0: a radius of 0.5 would move it, the window does not.
    EXPECT_TRUE(boxes.ClosestPoint(Vector3(3, 1.5f, 0.1f), 0.5f, &out, false, 2.0f));
    ExpectVector(out, Vector3(3, 1, 0.1f), 1e-5f);
    // Out of the window: nothing within it, the answer is false.
    EXPECT_FALSE(boxes.ClosestPoint(Vector3(3, 9, 0.1f), 0.5f, &out, false, 2.0f));

    // On triangle 0 the answer is false, but the point is the same.
    WalkBoxes single;
    Tri(single, Vector3(0, 1, 0), Vector3(0, 1, 10), Vector3(10, 1, 0));
    out = kUntouched;
    EXPECT_FALSE(single.ClosestPoint(Vector3(3, 1.5f, 0.1f), 0.5f, &out, false, 2.0f));
    ExpectVector(out, Vector3(3, 1, 0.1f), 1e-5f);
}

TEST_F(WalkBoxesQueryTest, CastLineThroughStackedTriangles) {
    WalkBoxes boxes;
    for (float y : {0.0f, 1.0f, 2.0f}) Tri(boxes, Vector3(0, y, 0), Vector3(0, y, 4), Vector3(4, y, 0));
    Vector3 out = kUntouched;
    // All three are met where the line passes: triangle 1 answers, the first from 1 upwards.
    EXPECT_TRUE(boxes.CastLine(Vector3(1, 5, 1), Vector3(0, -1, 0), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(1, 1, 1), 1e-5f);
    boxes.mTris[1].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    EXPECT_TRUE(boxes.CastLine(Vector3(1, 5, 1), Vector3(0, -1, 0), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(1, 2, 1), 1e-5f);
    EXPECT_TRUE(boxes.CastLine(Vector3(1, 5, 1), Vector3(0, -1, 0), 0.0f, &out, true, -1.0f));
    ExpectVector(out, Vector3(1, 1, 1), 1e-5f);
    // Triangle 0 wins only when no other is met: it never answers true.
    boxes.mTris[2].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    EXPECT_FALSE(boxes.CastLine(Vector3(1, 5, 1), Vector3(0, -1, 0), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(1, 0, 1), 1e-5f);
    // A line that meets no triangle inside: the clamp of triangle 0.
    EXPECT_FALSE(boxes.CastLine(Vector3(6, 5, 1), Vector3(0, -1, 0), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(4, 0, 0), 1e-5f);
    // A ray parallel to every plane meets none: the seed is the zero vector.
    EXPECT_FALSE(boxes.CastLine(Vector3(1, 5, 1), Vector3(1, 0, 0), 0.0f, &out, false, -1.0f));
    ExpectVector(out, Vector3(0, 0, 0));
}

TEST_F(WalkBoxesQueryTest, InsetEdges) {
    WalkBoxes boxes;
    Tri(boxes, Vector3(0, 0, 0), Vector3(0, 0, 4), Vector3(4, 0, 0));
    Vector3 a;
    Vector3 b;
    // The radius shortens the edge at both ends and does not move it inwards: z from 0 to 4
    // becomes 1 to 3, still on x = 0.
    boxes.GetInsetEdge(0, 0, 1.0f, a, b);
    ExpectVector(a, Vector3(0, 0, 1));
    ExpectVector(b, Vector3(0, 0, 3));
    boxes.GetInsetEdge(0, 2, 0.0f, a, b);
    ExpectVector(a, Vector3(4, 0, 0));
    ExpectVector(b, Vector3(0, 0, 0));
}

TEST_F(WalkBoxesQueryTest, AreasAroundABoxDisableAndEnableWhatTheyTouch) {
    WalkBoxes boxes;
    Grid(boxes, 4, 4);
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    auto disabled = [&] {
        std::vector<int> result;
        for (int i = 0; i < floor->mTris.GetSize(); ++i)
            if (floor->mTris[i].mFlags.Test(WalkBoxes::eWalkTriDisabled)) result.push_back(i);
        return result;
    };
    const BoundingBox unit(Vector3(-0.5f, -1, -0.5f), Vector3(0.5f, 1, 0.5f));
    // A box over the first cell, touching the grid points (1, 0), (0, 1) and (1, 1): every triangle with a
    // corner in the closed cell is changed, and no other.
    floor->SetAreaEnabled(unit, Transform(Quaternion(), Vector3(0.5f, 0, 0.5f)), false);
    const std::vector<int> corner = disabled();
    for (int t = 0; t < floor->mTris.GetSize(); ++t) {
        bool touchesCell = false;
        for (int c = 0; c < 3; ++c) {
            const Vector3 p = floor->CornerPos(t, c);
            touchesCell = touchesCell || (p.x <= 1 && p.z <= 1);
        }
        EXPECT_EQ(floor->mTris[t].mFlags.Test(WalkBoxes::eWalkTriDisabled), touchesCell) << t;
    }
    // Two triangles in each of the four squares that meet at (1, 1).
    EXPECT_EQ(corner.size(), 8u);
    // Turned by 45 degrees about y and placed at the floor's middle, the box reaches the triangles around
    // (2, 2) only.
    floor->EnableAll();
    EXPECT_TRUE(disabled().empty());
    // Turned like this, the box reaches 0.3 * 1.414 = 0.42 along x and z, so (2, 2) is the one
    // grid point in it. Six triangles meet there: two from each square whose diagonal ends at it,
    // one from each of the other two.
    const Quaternion turn = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.7853982f);
    floor->SetAreaEnabled(BoundingBox(Vector3(-0.3f, -1, -0.3f), Vector3(0.3f, 1, 0.3f)), Transform(turn, Vector3(2, 0, 2)),
                          false);
    EXPECT_EQ(disabled().size(), 6u);
    floor->SetAreaEnabled(BoundingBox(Vector3(-0.3f, -1, -0.3f), Vector3(0.3f, 1, 0.3f)), Transform(turn, Vector3(2, 0, 2)),
                          true);
    EXPECT_TRUE(disabled().empty());
}

TEST_F(WalkBoxesQueryTest, EditsByIndexStayInsideTheArrays) {
    WalkBoxes boxes;
    Grid(boxes, 2, 1);
    std::unique_ptr<WalkBoxes> floor = Reloaded(boxes);
    ASSERT_TRUE(floor);
    const int tris = floor->mTris.GetSize();
    const int verts = floor->mVerts.GetSize();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int index;
        bool changes;
    };
    // Two squares give four triangles, indices 0 to 3. An index outside that range has to return
    // false and change no flag.
    const Case cases[] = {{"first", 0, true}, {"last", tris - 1, true}, {"one past the end", tris, false},
                          {"negative", -1, false}, {"far out", 1 << 30, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(floor->SetTriDisabled(k.index, true), k.changes);
        int disabled = 0;
        for (const WalkBoxes::Tri& tri : floor->mTris) disabled += tri.mFlags.Test(WalkBoxes::eWalkTriDisabled);
        EXPECT_EQ(disabled, k.changes ? 1 : 0);
        floor->SetTriDisabled(k.index, false);
    }
    const Vector3 first = floor->mVerts[0].mPos;
    EXPECT_FALSE(floor->SetVertPos(verts, Vector3(1, 1, 1)));
    EXPECT_FALSE(floor->SetVertPos(-1, Vector3(1, 1, 1)));
    EXPECT_FALSE(floor->SetVertPos(0, Vector3(nan, 0, 0)));
    ExpectVector(floor->mVerts[0].mPos, first);
    const int normal = floor->mTris[0].mNormal;
    // The edit replaces the position alone. After moving vertices, UpdateDerivedData has to run
    // before normals and other derived data match the new shape.
    EXPECT_TRUE(floor->SetVertPos(0, Vector3(first.x, 3, first.z)));
    EXPECT_EQ(floor->mVerts[0].mPos.y, 3.0f);
    EXPECT_EQ(floor->mTris[0].mNormal, normal) << "the derived data wait for the next rebuild";

    // A position is valid over a triangle that is not disabled.
    const Vector3 inside(1.7f, 0, 0.2f);
    EXPECT_TRUE(floor->IsValidPosition(inside));
    EXPECT_FALSE(floor->IsValidPosition(Vector3(5, 0, 5)));
    // FindTriangle would still return this triangle once it is disabled; IsValidPosition is the
    // query that respects the flag.
    floor->SetTriDisabled(floor->FindTriangle(inside), true);
    EXPECT_FALSE(floor->IsValidPosition(inside));
}

} // namespace
