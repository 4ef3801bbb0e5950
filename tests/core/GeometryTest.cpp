#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Geometry.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using testsupport::ExpectVector;

const BoundingBox kBox(Vector3(-1, 0, 2), Vector3(3, 2, 6));

} // namespace

TEST(Geometry, PointInTriangle) {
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
        EXPECT_EQ(PointInTriangle(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_EQ(PointInTriangle(k.p, a, c, b), k.inside) << k.p.x << "," << k.p.y;
    }
}

TEST(BoundingBox, GrowClampAndSpheres) {
    BoundingBox box;
    ExpectVector(box.mMin, Vector3());
    const Vector3 p(1, -2, 3), q(-4, 5, 0);
    box.SetFromPoint(p);
    ExpectVector(box.mMin, p);
    ExpectVector(box.mMax, p);
    box.Merge(q);
    ExpectVector(box.mMin, Vector3(-4, -2, 0));
    ExpectVector(box.mMax, Vector3(1, 5, 3));
    box.Merge(Vector3(0, 0, 1)); // inside: unchanged
    ExpectVector(box.mMin, Vector3(-4, -2, 0));
    ExpectVector(box.mMax, Vector3(1, 5, 3));

    ExpectVector(kBox.ClampPoint(Vector3(-5, 1, 10)), Vector3(-1, 1, 6));
    ExpectVector(kBox.ClampPoint(Vector3(0, 1, 3)), Vector3(0, 1, 3));

    Sphere s;
    s.mCenter = Vector3(5, 1, 4); // 2 beyond max.x
    s.mRadius = 2;
    EXPECT_TRUE(kBox.IntersectsSphere(s)); // touching counts
    s.mRadius = 1.99f;
    EXPECT_FALSE(kBox.IntersectsSphere(s));
    s.mCenter = Vector3(5, 4, 4); // 2 beyond on x and y: distance sqrt(8)
    s.mRadius = 2.83f;
    EXPECT_TRUE(kBox.IntersectsSphere(s));
    s.mRadius = 2.82f;
    EXPECT_FALSE(kBox.IntersectsSphere(s));
    s.mCenter = Vector3(0, 1, 3);
    s.mRadius = 0;
    EXPECT_TRUE(kBox.IntersectsSphere(s));

    const Sphere bounds = BoundingBox(Vector3(0, 0, 0), Vector3(2, 4, 4)).GetBoundingSphere();
    ExpectVector(bounds.mCenter, Vector3(1, 2, 2));
    EXPECT_FLOAT_EQ(bounds.mRadius, 3.0f);
}

TEST(BoundingBox, Faces) {
    struct Case {
        int face;
        Vector3 center;
        Vector3 movedMin, movedMax;
    };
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
            EXPECT_EQ(kBox.FaceOfPoint(c.center), c.face);
        }
    }
}

TEST(BoundingBox, NextFaceCycles) {
    const int forward[] = {1, 16, 8, 32, 4, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(BoundingBox::NextFace(forward[i], true), forward[(i + 1) % 6]);
        EXPECT_EQ(BoundingBox::NextFace(forward[(i + 1) % 6], false), forward[i]);
    }
    for (int face : {0, 3, 5, 64, -1, 48}) {
        EXPECT_EQ(BoundingBox::NextFace(face, true), 0);
        EXPECT_EQ(BoundingBox::NextFace(face, false), 0);
    }
}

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

TEST(BoundingBox, IntersectRay) {
    struct Case {
        const char* name;
        Vector3 origin, dir;
        int face;
        Vector3 hit;
    };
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
        EXPECT_EQ(kBox.IntersectRay(c.origin, c.dir, nullptr), c.face);
    }

    // Misses leave the hit point alone.
    const Vector3 misses[][2] = {
        {Vector3(0, -1, 4), Vector3(0, -1, 0)},    // below, pointing away
        {Vector3(-5, 5, 4), Vector3(1, 0, 0)},     // above, parallel to the top face
        {Vector3(-5, 1, 4), Vector3(0, 0, 1)},     // beside, passing by
        {Vector3(-5, 5, 4), Vector3(1, -0.1f, 0)}, // crosses the planes outside the box
    };
    for (const auto& m : misses) {
        Vector3 hit(99, 99, 99);
        EXPECT_EQ(kBox.IntersectRay(m[0], m[1], &hit), 0);
        ExpectVector(hit, Vector3(99, 99, 99));
    }
}

TEST(BoundingBox, IntersectRayFarAwayFindsTheRightFace) {
    // Rounding of a crossing far from the box must not lose the face it lies on.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    const BoundingBox box(Vector3(0.37f, -1.3f, -1.1f), Vector3(2.9f, 1.7f, 1.6f));
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vector3 origin(-300 + 50 * u(rng), 3 * u(rng), 3 * u(rng));
        const Vector3 target(1.5f + 0.5f * u(rng), u(rng), u(rng)); // inside the box
        Vector3 hit;
        const int face = box.IntersectRay(origin, (target - origin).Normalized(), &hit);
        if (face == 0) continue;
        ++hits;
        EXPECT_EQ(face, 8);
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
        EXPECT_EQ(box.IntersectsTriangle(c.c, c.b, c.a), c.intersects) << c.name << ", reversed";
    }
}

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
