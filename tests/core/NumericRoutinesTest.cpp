// The shared numeric routines: clamping, quadratic and cubic roots, dequantised codes, spherical angles and
// frustum planes taken through a matrix.

#include "GameEngine/core/NumericRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace numericroutinestest {

TEST(NumericRoutines, ClampFloatAppliesTheLowerBoundFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With lo above hi, 0.5 is raised to 1 and then cut to 0; the other order would end at 1. NaN
    // fails every comparison, and the last two rows require it to come out as lo.
    const struct Case {
        float x, lo, hi, expected;
    } cases[] = {{5, 0, 1, 1}, {-2, 0, 1, 0}, {0.5f, 0, 1, 0.5f}, {0.5f, 1, 0, 0}, {nan, 0, 1, 0}, {nan, -3, 1, -3}};
    for (const Case& c : cases) EXPECT_EQ(ClampFloat(c.x, c.lo, c.hi), c.expected) << c.x << " in " << c.lo << ".." << c.hi;
}

TEST(NumericRoutines, SolveQuadraticWritesTwoRootsOrNothing) {
    // The roots are not sorted by value: the one of larger magnitude comes first, so 1, 3, 2 gives
    // -2 before -1. A double root, as in 1, 2, 1, counts as unsolved.
    const struct Case {
        float a, b, c;
        bool solved;
        float r0, r1;
    } cases[] = {
        {1, -3, 2, true, 2, 1}, {2, -4, -6, true, 3, -1}, {1, 3, 2, true, -2, -1},
        {1, 0, -1, true, -1, 1}, {1, 2, 1, false, 7, 8},  {1, 0, 1, false, 7, 8},
    };
    for (const Case& c : cases) {
        // Rows without a solution expect 7 and 8 back, so a failed call must leave both outputs
        // untouched.
        float r0 = 7, r1 = 8;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, r0, r1), c.solved) << c.a << " " << c.b << " " << c.c;
        EXPECT_FLOAT_EQ(r0, c.r0);
        EXPECT_FLOAT_EQ(r1, c.r1);
    }
    float r0 = 0, r1 = 0;
    // With a = 0 the finite root -c / b = 4 / 2 = 2 arrives in r1, while r0 is infinite even
    // though the call answers true.
    EXPECT_TRUE(SolveQuadratic(0, 2, -4, r0, r1)) << "a linear equation";
    EXPECT_FLOAT_EQ(r1, 2);
    EXPECT_TRUE(std::isinf(r0));
}

TEST(NumericRoutines, SolveCubicCountsAndOrdersItsRoots) {
    // Coefficients run from the constant term up: -6 + 11x - 6x² + x³ has the roots 3, 2, 1. The
    // count is of distinct real roots, and a simple root precedes a double one: 2 - 3x + x³ gives
    // -2, then 1.
    const struct Case {
        float a0, a1, a2, a3;
        int32_t count;
        float r0, r1, r2;
    } cases[] = {
        {-6, 11, -6, 1, 3, 3, 2, 1},   {-12, 22, -12, 2, 3, 3, 2, 1}, {0, 0, 0, 1, 1, 0, 0, 0},
        {2, -3, 0, 1, 2, -2, 1, 0},    {-2, -3, 0, 1, 2, 2, -1, 0},   {-1, 0, 0, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Outputs beyond the count must be overwritten with 0, unlike those of a failed
        // SolveQuadratic.
        float r0 = 9, r1 = 9, r2 = 9;
        EXPECT_EQ(SolveCubic(c.a0, c.a1, c.a2, c.a3, r0, r1, r2), c.count) << c.a0 << " " << c.a1 << " " << c.a2;
        EXPECT_NEAR(r0, c.r0, 1e-3f);
        EXPECT_NEAR(r1, c.r1, 1e-3f);
        EXPECT_NEAR(r2, c.r2, 1e-3f);
    }
}

TEST(NumericRoutines, DequantizeFloatSpreadsTheCodesOverTheRange) {
    EXPECT_EQ(DequantizeFloat(0, 10, -1, 1), -1.0f);
    EXPECT_EQ(DequantizeFloat(1023, 10, -1, 1), 1.0f);
    // The 1023 steps are odd in number, so no code hits the middle of the range: 512 lands just
    // above 0.
    EXPECT_NEAR(DequantizeFloat(512, 10, -1, 1), -1.0f + 1024.0f / 1023.0f, 1e-7f);
    EXPECT_NEAR(DequantizeFloat(512, 10, -1, 1), 0.000978f, 1e-6f);
    for (uint32_t v : {0u, 5u, 511u, 1023u}) {
        EXPECT_EQ(DequantizeFloat(v | 1024u | 0x80000000u, 10, -1, 1), DequantizeFloat(v, 10, -1, 1)) << "bits above n";
        EXPECT_EQ(DequantizeFloat(v, 10, 1, -1), DequantizeFloat(v, 10, -1, 1)) << "swapped bounds";
        EXPECT_EQ(DequantizeFloat(v, 10, 0, 0), 0.0f);
    }
}

TEST(NumericRoutines, SphericalToVectorTakesTheAzimuthFirst) {
    const float half = 1.5707964f, pi = 3.14159265f;
    const struct Case {
        float azimuth, polar, x, y, z;
    } cases[] = {{0, 0, 0, 0, 1}, {0, half, 1, 0, 0}, {half, half, 0, 1, 0}, {0.7f, pi, 0, 0, -1}};
    for (const Case& c : cases) {
        // The nines show up if a component is left unwritten.
        Vector3 out(9, 9, 9);
        const Vector3& answered = SphericalToVector(out, c.azimuth, c.polar);
        EXPECT_EQ(&answered, &out);
        EXPECT_NEAR(out.x, c.x, 1e-6f);
        EXPECT_NEAR(out.y, c.y, 1e-6f);
        EXPECT_NEAR(out.z, c.z, 1e-6f);
    }
}

TEST(NumericRoutines, FrustumPlanesTakeRowsOfTheMatrix) {
    FrustumPlanes planes;
    // The values 1 to 24 all differ, so a mixed-up index shows, and they are small enough for
    // exact float comparison.
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 4; ++i) planes.mPlanes[p][i] = float(p * 4 + i + 1);
    FrustumPlanes same = planes;
    same.Transform(Matrix4());
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(same.mPlanes[p][i], planes.mPlanes[p][i]);
    Matrix4 translation;
    translation.mEntries[3][0] = 10;
    translation.mEntries[3][1] = 20;
    translation.mEntries[3][2] = 30;
    FrustumPlanes moved = planes;
    moved.Transform(translation);
    for (int p = 0; p < 6; ++p) {
        const float* a = planes.mPlanes[p];
        EXPECT_EQ(moved.mPlanes[p][0], a[0]);
        EXPECT_EQ(moved.mPlanes[p][1], a[1]);
        EXPECT_EQ(moved.mPlanes[p][2], a[2]);
        // The first plane 1, 2, 3, 4 gets 10 + 40 + 90 + 4 = 144. Read as a·x + d, the new plane
        // gives at x what the old one gives at x + (10, 20, 30).
        EXPECT_EQ(moved.mPlanes[p][3], a[0] * 10 + a[1] * 20 + a[2] * 30 + a[3]);
    }
}

} // namespace numericroutinestest
