/*
 * Checks BoundingBox and the free geometry functions against tables of cases worked out by hand.
 * Most box tests share one constant box, so their expected values follow from its bounds. Output
 * parameters are often preset to a marker value, which shows whether a call wrote to them. Several
 * cases sit just on either side of a limit, because whether touching counts differs from function
 * to function. The later tests place spheres and boxes by transforms and check overlap and
 * containment between them.
 */
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Geometry.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using testsupport::ExpectVector;

// Its centre is (1, 1, 4). The expected values for faces, rays and outcodes are worked from these
// bounds, so changing one means reworking those tables.
const BoundingBox kBox(Vector3(-1, 0, 2), Vector3(3, 2, 6));

} // namespace

// Edges and corners count as inside. A point is judged by its projection along the normal, so (1,
// 1, 5) is inside a triangle that lies at z = 0.
TEST(Geometry, IsPointInTriangle) {
    const Vector3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case {
        Vector3 p;
        bool inside;
    };
    const Case cases[] = {
        {Vector3(1, 1, 0), true},   {Vector3(2, 2, 0), true},   // on the hypotenuse
        {Vector3(0, 0, 0), true},   {Vector3(3, 3, 0), false},  {Vector3(-0.1f, 1, 0), false},
        {Vector3(1, -0.1f, 0), false}, {Vector3(1, 1, 5), true}, // the distance from the plane is not tested
    };
    for (const Case& k : cases) {
        // Either winding.
        EXPECT_EQ(IsPointInTriangle(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
        // Swapping b and c reverses the normal; a test that expected one fixed sign would fail
        // here.
        EXPECT_EQ(IsPointInTriangle(k.p, a, c, b), k.inside) << k.p.x << "," << k.p.y;
    }
}

TEST(BoundingBox, GrowClampAndSpheres) {
    BoundingBox box;
    ExpectVector(box.mMin, Vector3());
    const Vector3 p(1, -2, 3), q(-4, 5, 0);
    // SetFromPoint replaces the old bounds instead of growing them: min.x goes up from 0 to 1. The
    // merges that follow therefore start from p alone.
    box.SetFromPoint(p);
    ExpectVector(box.mMin, p);
    ExpectVector(box.mMax, p);
    // The extremes of one axis may come from different points: x runs from q's -4 to p's 1, y from
    // p's -2 to q's 5.
    box.Merge(q);
    ExpectVector(box.mMin, Vector3(-4, -2, 0));
    ExpectVector(box.mMax, Vector3(1, 5, 3));
    box.Merge(Vector3(0, 0, 1)); // inside: unchanged
    ExpectVector(box.mMin, Vector3(-4, -2, 0));
    ExpectVector(box.mMax, Vector3(1, 5, 3));
    // A box grows per axis: kBox reaches past on some axes and stays inside on others.
    box.Merge(kBox);
    ExpectVector(box.mMin, Vector3(-4, -2, 0));
    ExpectVector(box.mMax, Vector3(3, 5, 6));
    box.Merge(BoundingBox(Vector3(-1, -1, 1), Vector3(0, 0, 2))); // inside: unchanged
    ExpectVector(box.mMin, Vector3(-4, -2, 0));
    ExpectVector(box.mMax, Vector3(3, 5, 6));

    // Each axis is clamped by itself: -5 rises to -1, 1 stays, 10 drops to 6.
    ExpectVector(kBox.ClampPoint(Vector3(-5, 1, 10)), Vector3(-1, 1, 6));
    ExpectVector(kBox.ClampPoint(Vector3(0, 1, 3)), Vector3(0, 1, 3));

    Sphere s;
    // The nearest point of the box is (3, 1, 4), so a radius of 2 just reaches it.
    s.mCenter = Vector3(5, 1, 4); // 2 beyond max.x
    s.mRadius = 2;
    EXPECT_TRUE(kBox.IntersectsSphere(s)); // touching counts
    s.mRadius = 1.99f;
    EXPECT_FALSE(kBox.IntersectsSphere(s));
    // The nearest point is now the edge point (3, 2, 4). The distance is about 2.828, between the
    // two radii tried; comparing axis by axis would wrongly accept the smaller one.
    s.mCenter = Vector3(5, 4, 4); // 2 beyond on x and y: distance sqrt(8)
    s.mRadius = 2.83f;
    EXPECT_TRUE(kBox.IntersectsSphere(s));
    s.mRadius = 2.82f;
    EXPECT_FALSE(kBox.IntersectsSphere(s));
    s.mCenter = Vector3(0, 1, 3);
    // A sphere of radius 0 acts as a point, and a point inside the box intersects it.
    s.mRadius = 0;
    EXPECT_TRUE(kBox.IntersectsSphere(s));

    // The radius is half the diagonal: sqrt(1 + 4 + 4) = 3.
    const Sphere bounds = BoundingBox(Vector3(0, 0, 0), Vector3(2, 4, 4)).GetBoundingSphere();
    ExpectVector(bounds.mCenter, Vector3(1, 2, 2));
    EXPECT_FLOAT_EQ(bounds.mRadius, 3.0f);
}

// A face is named by one bit: 1 is max y, 2 min y, 4 max x, 8 min x, 16 max z and 32 min z. Other
// codes, including two bits together, move nothing and give the centre of max z.
TEST(BoundingBox, Faces) {
    struct Case {
        int face;
        Vector3 center;
        Vector3 movedMin, movedMax;
    };
    // Three different components show which axis was used: face 1 takes just the 20, so max y goes
    // from 2 to 22. MoveFace does not reorder the bounds: face 8 puts min x at 9, beyond max x at
    // 3.
    const Vector3 delta(10, 20, 30);
    const Case cases[] = {
        {1, Vector3(1, 2, 4), Vector3(-1, 0, 2), Vector3(3, 22, 6)},
        {2, Vector3(1, 0, 4), Vector3(-1, 20, 2), Vector3(3, 2, 6)},
        {4, Vector3(3, 1, 4), Vector3(-1, 0, 2), Vector3(13, 2, 6)},
        {8, Vector3(-1, 1, 4), Vector3(9, 0, 2), Vector3(3, 2, 6)},
        {16, Vector3(1, 1, 6), Vector3(-1, 0, 2), Vector3(3, 2, 36)},
        {32, Vector3(1, 1, 2), Vector3(-1, 0, 32), Vector3(3, 2, 6)},
        {64, Vector3(1, 1, 6), Vector3(-1, 0, 2), Vector3(3, 2, 6)}, // not a face: the centre of z max
        {0, Vector3(1, 1, 6), Vector3(-1, 0, 2), Vector3(3, 2, 6)},
        {3, Vector3(1, 1, 6), Vector3(-1, 0, 2), Vector3(3, 2, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        ExpectVector(kBox.GetFaceCenter(c.face), c.center);
        BoundingBox moved = kBox;
        moved.MoveFace(c.face, delta);
        ExpectVector(moved.mMin, c.movedMin);
        ExpectVector(moved.mMax, c.movedMax);
        // The centre of a face lies on that face.
        if (c.face >= 1 && c.face <= 32 && (c.face & (c.face - 1)) == 0) {
            // The condition lets single bits through: 4 & 3 is 0, but 3 & 2 is 2. Codes 0 and 64
            // fall to the range check.
            EXPECT_EQ(kBox.FaceOfPoint(c.center), c.face);
        }
    }
}

TEST(BoundingBox, NextFaceCycles) {
    // The order is max y, max z, min x, min z, max x, min y and back to max y. Going backwards
    // must undo each step, including the one that wraps from 2 to 1.
    const int forward[] = {1, 16, 8, 32, 4, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(BoundingBox::NextFace(forward[i], true), forward[(i + 1) % 6]);
        EXPECT_EQ(BoundingBox::NextFace(forward[(i + 1) % 6], false), forward[i]);
    }
    // Codes that are not exactly one face give 0 in both directions; 48 is 16 and 32 together.
    for (int face : {0, 3, 5, 64, -1, 48}) {
        EXPECT_EQ(BoundingBox::NextFace(face, true), 0);
        EXPECT_EQ(BoundingBox::NextFace(face, false), 0);
    }
}

// Where faces meet, z is preferred to x and x to y: the point (3, 2, 4) lies on max x and max y
// and gives 4. A result of 2 is also the fallback, so it does not prove that the point lies on min
// y.
TEST(BoundingBox, FaceOfPoint) {
    struct Case {
        Vector3 p;
        int face;
    };
    const Case cases[] = {
        {Vector3(3, 2, 6), 16},            // a corner: z first
        {Vector3(3, 2, 2 + 1e-6f), 32},    // within 1e-6
        {Vector3(3, 2, 4), 4},
        {Vector3(-1, 2, 4), 8},
        {Vector3(0, 2, 4), 1},
        {Vector3(0, 1, 4), 2},             // on no face
        {Vector3(0, 0, 4), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(kBox.FaceOfPoint(c.p), c.face) << c.p.x << "," << c.p.y << "," << c.p.z;
}

// An origin inside the box is itself the hit, with the face FaceOfPoint gives for it; hence the 2
// for a point on no face. The direction need not have unit length.
TEST(BoundingBox, IntersectRay) {
    struct Case {
        const char* name;
        Vector3 origin, dir;
        int face;
        Vector3 hit;
    };
    // In the row with two crossed planes the ray reaches y = 0 first, but at x = -1.5, outside the
    // box. It enters at x = -1, where y is 0.5. Picking the first plane crossed without checking
    // the other axes would give face 2.
    const Case cases[] = {
        {"from inside", Vector3(0, 1, 4), Vector3(1, 0, 0), 2, Vector3(0, 1, 4)},
        {"from inside, on a face", Vector3(3, 1, 4), Vector3(1, 0, 0), 4, Vector3(3, 1, 4)},
        {"into min x", Vector3(-11, 1, 4), Vector3(1, 0, 0), 8, Vector3(-1, 1, 4)},
        {"into max y, slanted", Vector3(1, 12, 4), Vector3(0.1f, -1, 0), 1, Vector3(2, 2, 4)},
        {"into min z", Vector3(0, 1, -10), Vector3(0, 0, 0.5f), 32, Vector3(0, 1, 2)},
        {"nearest of two crossed planes", Vector3(-3, -1.5f, 4), Vector3(1, 1, 0), 8, Vector3(-1, 0.5f, 4)},
        // The far end lies inside the box: the entry point is still found.
        {"ends inside", Vector3(0, 1, -994), Vector3(0, 0, 1), 32, Vector3(0, 1, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 hit(99, 99, 99);
        EXPECT_EQ(kBox.IntersectRay(c.origin, c.dir, &hit), c.face);
        ExpectVector(hit, c.hit, 1e-4f);
        // The hit point is optional: a null pointer gives the same face.
        EXPECT_EQ(kBox.IntersectRay(c.origin, c.dir, nullptr), c.face);
    }

    // Misses leave the hit point alone.
    const Vector3 misses[][2] = {
        {Vector3(0, -1, 4), Vector3(0, -1, 0)},    // below, pointing away
        {Vector3(-5, 5, 4), Vector3(1, 0, 0)},     // above, parallel to the top face
        {Vector3(-5, 1, 4), Vector3(0, 0, 1)},     // beside, passing by
        {Vector3(-5, 5, 4), Vector3(1, -0.1f, 0)}, // crosses the planes outside the box
    };
    // The return value 0 means a miss. The last ray passes x = -1 at y = 4.6 and comes down to y =
    // 2 only at x = 25, far beyond the box.
    for (const auto& m : misses) {
        Vector3 hit(99, 99, 99);
        EXPECT_EQ(kBox.IntersectRay(m[0], m[1], &hit), 0);
        ExpectVector(hit, Vector3(99, 99, 99));
    }
}

TEST(BoundingBox, IntersectRayFarAwayFindsTheRightFace) {
    // Rounding of a crossing far from the box must not lose the face it lies on.
    std::mt19937 rng(9);
    // The fixed seed repeats the same sequence of rays from run to run.
    std::uniform_real_distribution<float> u(-1, 1);
    const BoundingBox box(Vector3(0.37f, -1.3f, -1.1f), Vector3(2.9f, 1.7f, 1.6f));
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        // Origins lie 250 to 350 to the left and at most 3 off in y and z. Aimed at a point inside
        // the box, such a ray is nearly parallel to x and must enter through min x.
        const Vector3 origin(-300 + 50 * u(rng), 3 * u(rng), 3 * u(rng));
        const Vector3 target(1.5f + 0.5f * u(rng), u(rng), u(rng)); // inside the box
        Vector3 hit;
        const int face = box.IntersectRay(origin, (target - origin).Normalized(), &hit);
        // Misses are skipped here, but the count after the loop still catches them.
        if (face == 0) continue;
        ++hits;
        EXPECT_EQ(face, 8);
        // Exact on purpose: the hit takes x from the plane itself. Computed as origin plus
        // direction times distance, it could be off by a rounding error at this range.
        EXPECT_EQ(hit.x, box.mMin.x);
    }
    EXPECT_EQ(hits, 2000);
}

TEST(BoundingBox, IntersectsTriangle) {
    const BoundingBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    struct Case {
        const char* name;
        Vector3 a, b, c;
        bool intersects;
    };
    // Several misses have bounds that overlap the cube, so comparing bounds is not enough. Beside
    // the corner, the long edge runs along x - y = 1.5, while the cube reaches 1 at (1, 0). The
    // plane beside the box is z = x + 3, and the last triangle in the plane z = 0.5 that misses
    // starts at x + y = 2.5, beyond the corner (1, 1).
    const Case cases[] = {
        {"vertex inside", Vector3(0.5f, 0.5f, 0.5f), Vector3(5, 5, 5), Vector3(5, 0, 5), true},
        {"vertex on a face", Vector3(1, 0.5f, 0.5f), Vector3(5, 5, 5), Vector3(5, 0, 5), true},
        {"all beyond one plane", Vector3(2, 0, 0), Vector3(3, 1, 0), Vector3(2, 1, 1), false},
        {"edge through the box", Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.5f, 0.5f), Vector3(2, 5, 5), true},
        // A large triangle through the middle, with no vertex or edge in the box: the diagonal test.
        {"cuts through the middle", Vector3(-10, -10, 0.5f), Vector3(10, -10, 0.5f), Vector3(0, 20, 0.5f), true},
        {"slanted through the middle", Vector3(-10, 0.5f, -10), Vector3(10, 0.5f, -10), Vector3(0, 0.6f, 20), true},
        // Vertices on every side, yet the triangle passes beside a corner.
        {"beside a corner", Vector3(0.5f, -1, 0.5f), Vector3(2, 0.5f, 0.5f), Vector3(2, -1, 0.5f), false},
        {"plane beside the box", Vector3(-10, -10, -7), Vector3(10, -10, 13), Vector3(0, 20, 3), false},
        {"plane through the box, triangle beside it", Vector3(-1, 3.5f, 0.5f), Vector3(3.5f, -1, 0.5f),
         Vector3(4, 4, 0.5f), false},
        {"degenerate, beside", Vector3(2, -1, 0.5f), Vector3(3, -1, 0.5f), Vector3(4, -1, 0.5f), false},
        {"degenerate, through", Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.5f, 0.5f), Vector3(3, 0.5f, 0.5f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box.IntersectsTriangle(c.a, c.b, c.c), c.intersects) << c.name;
        // The reversed vertices turn the normal round, and the answer must not depend on it.
        EXPECT_EQ(box.IntersectsTriangle(c.c, c.b, c.a), c.intersects) << c.name << ", reversed";
    }
}

// These bits are not the face codes: 4 means below min x here but names the max x face there, and
// the z bits are swapped in the same way. Bits add up, so a point beyond three planes has three
// set, and 0 means inside or on the bounds.
TEST(BoundingBox, Outcodes) {
    struct Case {
        Vector3 p;
        int code;
    };
    const Case cases[] = {
        {Vector3(0, 1, 4), 0},       {Vector3(-1, 0, 2), 0}, // a corner is inside
        {Vector3(-2, 1, 4), 4},      {Vector3(4, 1, 4), 8},   {Vector3(0, -1, 4), 2},
        {Vector3(0, 3, 4), 1},       {Vector3(0, 1, 1), 0x10}, {Vector3(0, 1, 7), 0x20},
        {Vector3(4, 3, 7), 8 | 1 | 0x20},
    };
    for (const Case& c : cases) EXPECT_EQ(kBox.Outcode(c.p), c.code);
}

namespace {

// Shared by the segment and triangle tests. The triangle test reads just p and expected; its
// corners are its own constants.
struct SegmentCase {
    const char* name;
    Vector3 a, b, p, expected;
};

// Transform takes the rotation first. Here it comes last, so that it can be left out for an
// unturned object.
Transform At(const Vector3& position, const Quaternion& rotation = Quaternion()) {
    return Transform(rotation, position);
}

} // namespace

TEST(Geometry, ClosestPointOnSegment) {
    const SegmentCase cases[] = {
        {"beyond b is exactly b", Vector3(1, 2, 3), Vector3(4, 6, 3), Vector3(40, 60, 3), Vector3(4, 6, 3)},
        {"before a is a", Vector3(1, 2, 3), Vector3(4, 6, 3), Vector3(-5, -5, 3), Vector3(1, 2, 3)},
        {"zero length is a", Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(9, 9, 9), Vector3(1, 1, 1)},
        {"projection inside", Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(3, 5, -2), Vector3(3, 0, 0)},
    };
    for (const SegmentCase& k : cases) {
        SCOPED_TRACE(k.name);
        Vector3 out(7, 7, 7);
        // The result is both returned and written to the output, so both are checked. A segment of
        // length zero needs its own answer, because the projection divides by the squared length.
        ExpectVector(ClosestPointOnSegment(out, k.a, k.b, k.p), k.expected);
        ExpectVector(out, k.expected);
    }
}

TEST(Geometry, ClosestPointOnRay) {
    Vector3 out;
    // The direction has length 2, so the projection must be divided by its squared length: 60 / 4
    // = 15 steps of 2 reach y = 30. A point behind the origin gives the origin.
    ExpectVector(ClosestPointOnRay(out, Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(5, -3, 0)), Vector3(1, 0, 0));
    ExpectVector(ClosestPointOnRay(out, Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(5, 30, 1)), Vector3(1, 30, 0));
    // A ray without a direction is its origin, not a point made of 0 / 0.
    ExpectVector(ClosestPointOnRay(out, Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(5, 30, 1)), Vector3(1, 0, 0));
}

TEST(Geometry, ClosestPointsOnSegments) {
    struct Case {
        const char* name;
        Vector3 a, b, c, d;
        Vector3 onAB, onCD;
    };
    // Overlapping parallel segments have many equally close pairs, so the row fixes which one is
    // given: the one found from c. When c lies past b, at x = 5 against 4, the point on a-b is
    // clamped to b.
    const Case cases[] = {
        {"crossing segments meet", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0),
         Vector3(0, 0, 0), Vector3(0, 0, 0)},
        {"skew segments", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, -1, 2), Vector3(0.5f, 1, 2),
         Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 2)},
        {"clamped at the ends", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 1, 0), Vector3(3, 5, 0),
         Vector3(1, 0, 0), Vector3(3, 1, 0)},
        {"parallel overlapping: the point of a-b closest to c", Vector3(0, 0, 0), Vector3(4, 0, 0),
         Vector3(1, 1, 0), Vector3(6, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0)},
        {"parallel, c past b: the far end", Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(5, 1, 0), Vector3(9, 1, 0),
         Vector3(4, 0, 0), Vector3(5, 1, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Vector3 onAB;
        Vector3 onCD;
        // The return value is the pointer passed for the second point, so it is null when that
        // point is not wanted.
        EXPECT_EQ(ClosestPointsOnSegments(k.a, k.b, k.c, k.d, onAB, &onCD), &onCD);
        ExpectVector(onAB, k.onAB, 1e-6f);
        ExpectVector(onCD, k.onCD, 1e-6f);
        Vector3 alone;
        EXPECT_EQ(ClosestPointsOnSegments(k.a, k.b, k.c, k.d, alone, nullptr), nullptr);
        ExpectVector(alone, k.onAB, 1e-6f);
    }
}

TEST(Geometry, ClosestPointOnTriangle) {
    // The triangle lies in the plane y = 0, with its hypotenuse along x + z = 4. The point (3, 0,
    // 3) is therefore pulled back by 1 on both axes to (2, 0, 2).
    const Vector3 a(0, 0, 0), b(4, 0, 0), c(0, 0, 4);
    const SegmentCase cases[] = {
        {"above the inside: the projection", a, b, Vector3(1, 5, 1), Vector3(1, 0, 1)},
        {"outside near corner b: b", a, b, Vector3(6, 3, -1), b},
        {"outside an edge: the edge point", a, b, Vector3(1, -2, -3), Vector3(1, 0, 0)},
        {"outside the hypotenuse", a, b, Vector3(3, 0, 3), Vector3(2, 0, 2)},
    };
    for (const SegmentCase& k : cases) {
        SCOPED_TRACE(k.name);
        Vector3 out;
        ExpectVector(ClosestPointOnTriangle(out, k.p, a, b, c), k.expected, 1e-6f);
    }
}

TEST(Geometry, DistanceToLineAndRayPlane) {
    // The line has no ends: the point at x = -50 is still sqrt(9 + 16) = 5 away.
    EXPECT_FLOAT_EQ(DistanceToLine(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(-50, 3, 4)), 5.0f);
    EXPECT_FLOAT_EQ(DistanceToLine(Vector3(1, 1, 1), Vector3(1, 5, 1), Vector3(1, 100, 1)), 0.0f);
    // Far from the origin, single precision would lose the small distance; the line is measured in doubles.
    EXPECT_NEAR(DistanceToLine(Vector3(100000, 0, 0), Vector3(100001, 0, 0), Vector3(-100000, 0.01f, 0)), 0.01f,
                1e-6f);

    const Plane ground{Vector3(0, 1, 0), -2.0f}; // y = 2
    Vector3 hit(9, 9, 9);
    // The second argument is a point on the ray, not a direction. From (1, 5, 1) through (2, 4, 1)
    // the ray falls by 1 per step and meets y = 2 after three steps, so the hit may lie beyond
    // that point.
    EXPECT_TRUE(IntersectRayPlane(Vector3(1, 5, 1), Vector3(2, 4, 1), ground, hit));
    ExpectVector(hit, Vector3(4, 2, 1), 1e-5f);
    // The marker is restored because the hit above overwrote it; the two refusals must leave it
    // alone.
    hit = Vector3(9, 9, 9);
    EXPECT_FALSE(IntersectRayPlane(Vector3(1, 5, 1), Vector3(2, 6, 1), ground, hit)) << "the plane is behind";
    EXPECT_FALSE(IntersectRayPlane(Vector3(1, 5, 1), Vector3(2, 5, 1), ground, hit)) << "parallel";
    ExpectVector(hit, Vector3(9, 9, 9));
}

TEST(Geometry, AreasAndGroundHelpers) {
    EXPECT_FLOAT_EQ(TriangleArea(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 3, 0)), 6.0f);
    const Vector2 a(0, 0), b(4, 0), c(0, 3);
    // The sign gives the winding: a, b, c turn counter-clockwise and give +6, and swapping two
    // corners gives -6.
    EXPECT_FLOAT_EQ(SignedTriangleArea2D(a, b, c), 6.0f);
    EXPECT_FLOAT_EQ(SignedTriangleArea2D(a, c, b), -6.0f);
    // With a at the origin, b and c are the edge vectors themselves, so half their cross product
    // is the triangle's area.
    EXPECT_FLOAT_EQ(HalfCross2D(b, c), 6.0f);
    EXPECT_FLOAT_EQ(SignedTriangleAreaMetric2D(a, b, c, Vector3(1, 0, 1)), 6.0f);
    // A metric that stretches x by 2 doubles the area; one that mixes the axes shears it.
    EXPECT_FLOAT_EQ(SignedTriangleAreaMetric2D(a, b, c, Vector3(2, 0, 1)), 12.0f);
    Vector2 v;
    // The three numbers are the xx, xy and yy entries of a symmetric matrix: 3 * 1 + 4 * 2 = 11
    // and 4 * 1 + 5 * 2 = 14.
    MulSymmetric2x2(v, Vector2(1, 2), Vector3(3, 4, 5));
    EXPECT_FLOAT_EQ(v.x, 11.0f);
    EXPECT_FLOAT_EQ(v.y, 14.0f);
    // The ground plane is x and z, so the second component of the 2D point is z, and the height is
    // dropped.
    GroundPoint(v, Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 3.0f);
    // A quarter turn counter-clockwise, which keeps the length.
    Perpendicular2D(v, Vector2(1, 2));
    EXPECT_FLOAT_EQ(v.x, -2.0f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);

    // Points with almost no horizontal distance get this fixed large slope instead of a division
    // by nearly 0. It is positive even when the second point is lower.
    EXPECT_EQ(GroundSlope(Vector3(1, 0, 1), Vector3(1, 5, 1)), 999999.875f);
    EXPECT_EQ(GroundSlope(Vector3(1, 0, 1), Vector3(1.0000001f, -5, 1)), 999999.875f);
    // The slope is the rise over the horizontal distance: 2 / sqrt(9 + 16) = 0.4, negative when
    // going down.
    EXPECT_FLOAT_EQ(GroundSlope(Vector3(0, 1, 0), Vector3(3, 3, 4)), 0.4f);
    EXPECT_FLOAT_EQ(GroundSlope(Vector3(0, 3, 0), Vector3(3, 1, 4)), -0.4f);
}

TEST(Geometry, ClassifySegments) {
    struct Case {
        const char* name;
        Vector3 a, b, c, d;
        bool answers;
        int32_t index, kind;
    };
    const Vector3 x0(0, 0, 0), x1(1, 0, 0), x2(2, 0, 0), x3(3, 0, 0), x4(4, 0, 0);
    // In these rows the two outputs number the endpoints that bound the overlap, with a, b, c, d
    // as 0 to 3. With a-b from 1 to 3 and c-d from 0 to 2, the overlap runs from a to d: 0 and 3.
    // Sharing a single point is not an overlap.
    const Case cases[] = {
        {"a-b inside c-d", x1, x2, x0, x3, true, 0, 1},
        {"c-d inside a-b", x0, x3, x1, x2, true, 2, 3},
        {"a within c-d, d within a-b", x1, x3, x0, x2, true, 0, 3},
        {"c within a-b, b within c-d", x0, x2, x1, x3, true, 2, 1},
        {"b within c-d, d within a-b (reversed c-d)", x0, x2, x3, x1, true, 1, 3},
        {"touching at one end only", x0, x1, x1, x2, false, 0, 0},
        {"apart on one line", x0, x1, x3, x4, false, 0, 0},
        {"crossing, not collinear", Vector3(-1, 0, 0), x1, Vector3(0, -1, 0), Vector3(0, 1, 0), false, 0, 0},
        {"parallel, not on one line", x0, x2, Vector3(1, 1, 0), Vector3(3, 1, 0), false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // No endpoint has the number -7, so an output that was written to shows.
        int32_t index = -7;
        int32_t kind = -7;
        EXPECT_EQ(ClassifySegments(k.a, k.b, k.c, k.d, index, kind), k.answers);
        if (k.answers) {
            EXPECT_EQ(index, k.index);
            EXPECT_EQ(kind, k.kind);
        } else {
            EXPECT_EQ(index, -7) << "no answer leaves the outputs";
        }
    }
}

TEST(Geometry, SpheresPlacedByTheirTransforms) {
    const Sphere unit{Vector3(0, 0, 0), 1.0f};
    const Sphere offset{Vector3(1, 0, 0), 1.0f};
    const Sphere small{Vector3(0, 0, 0), 0.5f};
    // The offset centre is carried by the rotation: a quarter turn about y sends (1,0,0) to (0,0,-1).
    const Quaternion quarterY = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    // The centres are at 0 and 1 + 0.5 = 1.5, closer than the radii's sum of 2. One step further
    // the distance is exactly 2 and no longer counts, unlike in IntersectsSphere.
    EXPECT_TRUE(SpheresOverlap(unit, At(Vector3(0, 0, 0)), offset, At(Vector3(0.5f, 0, 0))));
    EXPECT_FALSE(SpheresOverlap(unit, At(Vector3(0, 0, 0)), offset, At(Vector3(1, 0, 0)))) << "touching is not overlap";
    // The turned centre lies at z = -1, so it is 3.5 from this sphere but 1.5 from the next.
    // Leaving the centre unrotated would make both distances equal.
    EXPECT_FALSE(SpheresOverlap(unit, At(Vector3(0, 0, 2.5f)), offset, At(Vector3(0, 0, 0), quarterY)));
    EXPECT_TRUE(SpheresOverlap(unit, At(Vector3(0, 0, -2.5f)), offset, At(Vector3(0, 0, 0), quarterY)));
    EXPECT_TRUE(SphereContainsSphere(unit, At(Vector3(0, 0, 0)), small, At(Vector3(0.4f, 0, 0))));
    // Containment is strict as well: 0.5 + 0.5 reaches the outer radius of 1 exactly and is
    // refused.
    EXPECT_FALSE(SphereContainsSphere(unit, At(Vector3(0, 0, 0)), small, At(Vector3(0.5f, 0, 0))));

    const BoundingBox box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const Transform boxXf = At(Vector3(10, 0, 0), quarterY);
    // The quarter turn maps this cube onto itself, so its face stays at x = 11. The sphere's near
    // side is at 10.99 here and at 11.01 in the next line.
    EXPECT_TRUE(SphereTouchesBox(box, boxXf, small, At(Vector3(11.49f, 0, 0))));
    EXPECT_FALSE(SphereTouchesBox(box, boxXf, small, At(Vector3(11.51f, 0, 0))));
    // The box comes first although the sphere is the one inside. The far side of the sphere must
    // stay within x = 11: 10.99 does, 11.01 does not.
    EXPECT_TRUE(SphereInsideBox(box, boxXf, small, At(Vector3(10.49f, 0, 0))));
    EXPECT_FALSE(SphereInsideBox(box, boxXf, small, At(Vector3(10.51f, 0, 0))));
    const Sphere big{Vector3(0, 0, 0), 1.75f}; // the half diagonal is sqrt(3) = 1.732
    EXPECT_TRUE(SphereContainsBox(big, At(Vector3(10, 0, 0)), box, boxXf));
    // Shifted by 0.1, the farthest corner is sqrt(1.21 + 1 + 1), about 1.79 away, more than the
    // radius of 1.75.
    EXPECT_FALSE(SphereContainsBox(big, At(Vector3(10.1f, 0, 0)), box, boxXf));
}

TEST(Geometry, BoxesOverlapAndContainment) {
    // One corner lies at the origin, so a rotation swings the box about that corner and not about
    // its centre. A quarter turn about y moves its z extent from 0..1 to -1..0.
    const BoundingBox unit(Vector3(0, 0, 0), Vector3(1, 1, 1));
    const Quaternion quarterY = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    const Quaternion eighthZ = Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.7853982f);
    struct Case {
        const char* name;
        Transform a, b;
        bool overlap;
    };
    // The diamond's lower left side lies on x + y = 2.1 in the first diamond row and on 1.9 in the
    // second, while the plain box reaches 2 at its corner (1, 1). The bounds along x and y overlap
    // in both rows, so they cannot tell the two apart.
    const Case cases[] = {
        {"faces touching overlap", At(Vector3(0, 0, 0)), At(Vector3(1, 0, 0)), true},
        {"a gap on x", At(Vector3(0, 0, 0)), At(Vector3(1.01f, 0, 0)), false},
        {"one inside the other's corner", At(Vector3(0, 0, 0)), At(Vector3(0.5f, 0.5f, 0.5f)), true},
        {"turned: the box lies beside", At(Vector3(0, 0, 0)), At(Vector3(1.5f, 0, 0.5f), quarterY),
         false},
        {"turned and overlapping", At(Vector3(0, 0, 0)), At(Vector3(0.5f, 0, 1.5f), quarterY), true},
        // Corner towards face: only a rotated axis separates them.
        {"diamond beside a box", At(Vector3(0, 0, 0)), At(Vector3(1.5f, 0.6f, 0), eighthZ), false},
        {"diamond into a box", At(Vector3(0, 0, 0)), At(Vector3(1.4f, 0.5f, 0), eighthZ), true},
        {"reaches apart", At(Vector3(0, 0, 0)), At(Vector3(0, 3.5f, 0), eighthZ), false},
    };
    // Twice this reach is about 3.464, so the row with a distance of 3.5 can be decided from the
    // reaches alone.
    const float unitReach = BoxReach(unit);
    EXPECT_FLOAT_EQ(unitReach, std::sqrt(3.0f));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(BoxesOverlap(unit, k.a, unit, k.b), k.overlap);
        EXPECT_EQ(BoxesOverlap(unit, k.b, unit, k.a), k.overlap);
        // The overload with reaches worked out beforehand must give the same answer as the one
        // without.
        EXPECT_EQ(BoxesOverlap(unit, k.a, unitReach, unit, k.b, unitReach), k.overlap);
    }
    // The reach is about the origin, so a box far on one side reaches as far as its far corner; both boxes'
    // reaches count: this pair overlaps in a corner at a distance beyond the unit box's reach.
    const BoundingBox lopsided(Vector3(-4, -4, -4), Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(BoxReach(lopsided), std::sqrt(48.0f));
    const Transform corner = At(Vector3(-4.9f, -0.5f, -0.5f));
    // The origins are about 4.95 apart, more than two unit reaches, yet the boxes share a strip
    // 0.1 wide between x = -4 and -3.9. A rejection based on too small a reach would lose this
    // pair.
    EXPECT_TRUE(BoxesOverlap(unit, corner, lopsided, At(Vector3(0, 0, 0))));
    EXPECT_TRUE(BoxesOverlap(lopsided, At(Vector3(0, 0, 0)), unit, corner));

    const BoundingBox outer(Vector3(-2, -2, -2), Vector3(2, 2, 2));
    EXPECT_TRUE(BoxInsideBox(outer, At(Vector3(5, 0, 0)), unit, At(Vector3(5, 1, 1))));
    EXPECT_TRUE(BoxInsideBox(outer, At(Vector3(5, 0, 0)), unit, At(Vector3(6, 1, 1)))) << "bounds included";
    // The outer box ends at x = 7 and the inner one now reaches 7.1.
    EXPECT_FALSE(BoxInsideBox(outer, At(Vector3(5, 0, 0)), unit, At(Vector3(6.1f, 1, 1))));
    // The inner box is turned into the outer frame: the quarter turn sends its extent to -z.
    EXPECT_TRUE(BoxInsideBox(outer, At(Vector3(0, 0, 0), quarterY), unit, At(Vector3(0, 0, 0))));
    // The outer cube is centred on its origin, so the turn leaves it covering -2 to 2, and the
    // inner box sticks out at z = 2.5.
    EXPECT_FALSE(BoxInsideBox(outer, At(Vector3(0, 0, 0), quarterY), unit, At(Vector3(0, 0, 1.5f))));
}
