// Merging, containment and cone tests of bounding spheres.

#include "GameEngine/core/BoundingBox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Sphere MakeSphere(float x, float y, float z, float r) {
    Sphere s;
    s.mCenter = Vector3(x, y, z);
    s.mRadius = r;
    return s;
}

// The tolerance is finer than the 0.00005 offset in MergeCases, so that row can tell a replaced
// sphere from one that was kept.
void ExpectSphere(const Sphere& s, float x, float y, float z, float r) {
    EXPECT_NEAR(s.mCenter.x, x, 1e-5f);
    EXPECT_NEAR(s.mCenter.y, y, 1e-5f);
    EXPECT_NEAR(s.mCenter.z, z, 1e-5f);
    EXPECT_NEAR(s.mRadius, r, 1e-5f);
}

} // namespace

TEST(Sphere, MergeCases) {
    struct Case {
        const char* name;
        Sphere a, b, expected;
    };
    // Spheres that do not enclose each other give the smallest sphere around both. In "unequal
    // spheres join" the centers are 6 apart with radii 2 and 1, so the new radius is (2 + 6 + 1) /
    // 2 = 4.5 and the center moves 4.5 - 2 = 2.5 from a towards b.
    const Case cases[] = {
        {"a radius-0 sphere changes nothing", MakeSphere(1, 2, 3, 2), MakeSphere(9, 9, 9, 0), MakeSphere(1, 2, 3, 2)},
        {"merging into radius 0 copies", MakeSphere(5, 5, 5, 0), MakeSphere(1, 2, 3, 2), MakeSphere(1, 2, 3, 2)},
        {"equal spheres stay", MakeSphere(1, 1, 1, 3), MakeSphere(1, 1, 1, 3), MakeSphere(1, 1, 1, 3)},
        {"an enclosed sphere changes nothing", MakeSphere(0, 0, 0, 5), MakeSphere(1, 0, 0, 1), MakeSphere(0, 0, 0, 5)},
        {"an enclosing sphere is taken", MakeSphere(1, 0, 0, 1), MakeSphere(0, 0, 0, 5), MakeSphere(0, 0, 0, 5)},
        {"apart spheres join", MakeSphere(0, 0, 0, 1), MakeSphere(4, 0, 0, 1), MakeSphere(2, 0, 0, 3)},
        {"unequal spheres join", MakeSphere(0, 0, 0, 2), MakeSphere(0, 6, 0, 1), MakeSphere(0, 2.5f, 0, 4.5f)},
        {"within the tolerance counts as enclosing", MakeSphere(0, 0, 0, 1.0f), MakeSphere(0, 0, 0.00005f, 1.0f),
         MakeSphere(0, 0, 0.00005f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sphere s = c.a;
        s.Merge(c.b);
        ExpectSphere(s, c.expected.mCenter.x, c.expected.mCenter.y, c.expected.mCenter.z, c.expected.mRadius);
        // A radius-0 input counts as contained wherever its center is, so the first two rows hold
        // as well. The last row needs Contains to accept a small excess: the distance 0.00005 plus
        // radius 1 is just over 1.
        EXPECT_TRUE(s.Contains(c.a));
        EXPECT_TRUE(s.Contains(c.b));
    }
}

TEST(Sphere, Contains) {
    const Sphere big = MakeSphere(0, 0, 0, 2);
    EXPECT_TRUE(big.Contains(MakeSphere(100, 0, 0, 0))) << "a radius-0 sphere is in every sphere";
    EXPECT_TRUE(big.Contains(MakeSphere(1, 0, 0, 1))) << "touching inside";
    EXPECT_FALSE(big.Contains(MakeSphere(1.1f, 0, 0, 1)));
    // The radius-0 rule works one way: such a sphere is inside others but holds none that has a
    // size.
    EXPECT_FALSE(MakeSphere(0, 0, 0, 0).Contains(MakeSphere(0, 0, 0, 1)));
}

TEST(Sphere, IntersectsCone) {
    // A cone from the origin along +z, 10 long, 45 degrees half angle.
    const Vector3 apex(0, 0, 0), axis(0, 0, 1);
    // The cone test takes the cosine of the half angle, and cos 45 degrees is the square root of
    // 0.5.
    const float cosHalf = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Sphere s;
        bool expected;
    };
    // At 45 degrees the side lies at x = z, so a center outside it is (x - z) * 0.707 away. The
    // sphere at (3, 0, 2) is 0.707 from the side, less than its radius 1, and touches; the one at
    // (5, 0, 2) is 2.12 away and misses. Along the axis, 10.5 - 1 = 9.5 reaches into the length of
    // 10, but 12 - 1 = 11 does not.
    const Case cases[] = {
        {"on the axis", MakeSphere(0, 0, 5, 0.5f), true},
        {"holding the apex", MakeSphere(0, 0, -0.5f, 1), true},
        {"behind the apex", MakeSphere(0, 0, -3, 1), false},
        {"beyond the length", MakeSphere(0, 0, 12, 1), false},
        {"beyond the length but reaching in", MakeSphere(0, 0, 10.5f, 1), true},
        {"outside the side", MakeSphere(5, 0, 2, 1), false},
        {"outside the side but touching the edge", MakeSphere(3, 0, 2, 1), true},
        {"inside near the edge", MakeSphere(2.9f, 0, 3, 0.01f), true},
        {"beside the apex", MakeSphere(2, 0, 0, 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.s.IntersectsCone(apex, axis, 10.0f, cosHalf), c.expected) << c.name;
}
