/*
 * These tests pin the Catmull-Rom segment evaluators for floats, vectors, rotations and whole
 * transforms. A segment takes four keys and runs from the second to the third as u goes from 0 to
 * 1, with u clamped to that range. The scalar form is checked against worked numbers first, and
 * the vector test then uses it as its reference for each component. Rotations and transforms are
 * checked at their ends and on evenly spaced keys.
 */
#include "GameEngine/animation/CatmullRom.h"

#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Key times are fixed at 0 to 3, so a case varies just the four values and u.
float Eval(float p0, float p1, float p2, float p3, float u) { return CatmullRomEval(p0, 0, p1, 1, p2, 2, p3, 3, u); }

TEST(CatmullRomTest, ScalarSegmentRunsFromTheSecondToTheThirdValueAndClampsItsParameter) {
    struct Case {
        float p0, p1, p2, p3, u, expected;
    };
    // The slope at an inner key is half the difference of its neighbours. For -10, 0, 10, 10 the
    // slopes are 10 and 5, so u = 0.5 gives 1.25 + 5 - 0.625 = 5.625. For 10, 0, 10, 0 both slopes
    // are 0, and u = 0.25 gives 10 * (3u² - 2u³) = 1.5625.
    const Case cases[] = {
        {0, 0, 10, 10, 0.0f, 0.0f},
        {0, 0, 10, 10, 0.5f, 5.0f},
        {0, 0, 10, 10, 1.0f, 10.0f},
        {0, 0, 10, 10, -2.0f, 0.0f},
        {0, 0, 10, 10, -0.0f, 0.0f},
        {0, 0, 10, 10, 3.0f, 10.0f},
        {10, 0, 10, 0, 0.25f, 1.5625f}, // flat at both ends
        {10, 0, 10, 0, 0.5f, 5.0f},
        {-10, 0, 10, 10, 0.5f, 5.625f},
        {-10, 0, 10, 20, 0.3f, 3.0f}, // collinear: the straight line 10u
        {-10, 0, 10, 20, 0.7f, 7.0f},
        {5, 5, 5, 5, 0.42f, 5.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Eval(c.p0, c.p1, c.p2, c.p3, c.u), c.expected)
            << c.p0 << " " << c.p1 << " " << c.p2 << " " << c.p3 << " at " << c.u;
}

TEST(CatmullRomTest, KeyTimesAndTheSpanDoNotChangeTheSegment) {
    const float p0 = 1.0f, p1 = 4.0f, p2 = -2.0f, p3 = 8.0f;
    const int span = 0;
    // The comparison is exact, so uneven key times may not enter the arithmetic even as a rounding
    // difference.
    EXPECT_EQ(CatmullRomEval(p0, 0.0f, p1, 1.0f, p2, 2.0f, p3, 3.0f, 0.3f),
              CatmullRomEval(p0, -50.0f, p1, 0.1f, p2, 0.2f, p3, 900.0f, 0.3f, &span));
}

TEST(CatmullRomTest, CubicIsEvaluatedHighestPowerFirstWithinTheClamp) {
    const float cube[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const float mixed[4] = {2.0f, -3.0f, 0.5f, 7.0f};
    struct Case {
        const float* c;
        float u, expected;
    };
    // Without the clamp the cube would give 64 at u = 4 and -1 at u = -1. The mixed polynomial at
    // 0.5 is 0.25 - 0.75 + 0.25 + 7 = 6.75.
    const Case cases[] = {
        {cube, 0.0f, 0.0f},   {cube, 0.5f, 0.125f}, {cube, 0.9f, 0.729f}, {cube, 1.0f, 1.0f},
        {cube, 4.0f, 1.0f},   {cube, -1.0f, 0.0f},  {mixed, 0.5f, 2.0f * 0.125f - 3.0f * 0.25f + 0.25f + 7.0f},
        {mixed, 0.0f, 7.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CubicEval(c.c, c.u), c.expected) << c.u;
}

TEST(CatmullRomTest, VectorSegmentWorksPerComponent) {
    const Vector3 same(1.0f, -2.0f, 3.0f);
    const Vector3CatmullRom still(same, same, same, same);
    for (float u : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) testsupport::ExpectVector(still.Evaluate(u), same, 1e-6f);

    // x collinear, y flat at both ends, z the plain spline: each matches the scalar segment.
    const Vector3CatmullRom mixed(Vector3(-10, 10, 0), Vector3(0, 0, 0), Vector3(10, 10, 10), Vector3(20, 0, 10));
    for (float u : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        const Vector3 v = mixed.Evaluate(u);
        EXPECT_NEAR(v.x, Eval(-10, 0, 10, 20, u), 1e-5f) << u;
        EXPECT_NEAR(v.y, Eval(10, 0, 10, 0, u), 1e-5f) << u;
        EXPECT_NEAR(v.z, Eval(0, 0, 10, 10, u), 1e-5f) << u;
    }
    // Past the end u clamps to 1, which is the third key.
    testsupport::ExpectVector(mixed.Evaluate(7.0f), Vector3(10, 10, 10), 1e-6f);
}

TEST(CatmullRomTest, RotationSegmentStartsAtTheSecondKeyAndTreatsNotANumberAsTheStart) {
    // A segment that was never Set must still evaluate, and gives the identity rotation.
    QuaternionCatmullRom fresh;
    const Quaternion identity = fresh.Evaluate(0.6f);
    EXPECT_FLOAT_EQ(identity.w, 1.0f);

    const Vector3 up(0.0f, 1.0f, 0.0f);
    QuaternionCatmullRom segment;
    segment.Set(Quaternion::FromAxisAngle(up, 0.0f), Quaternion::FromAxisAngle(up, 0.5f),
                Quaternion::FromAxisAngle(up, 1.0f), Quaternion::FromAxisAngle(up, 1.5f));
    const Quaternion second = Quaternion::FromAxisAngle(up, 0.5f);
    const Quaternion third = Quaternion::FromAxisAngle(up, 1.0f);
    // Ordered comparisons with NaN are false, so a plain pair of range checks would let it
    // through; it has to end at the start key like u = 0.
    for (float u : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const Quaternion q = segment.Evaluate(u);
        EXPECT_NEAR(q.y, second.y, 1e-6f) << u;
        EXPECT_NEAR(q.w, second.w, 1e-6f) << u;
    }
    for (float u : {1.0f, 5.0f}) {
        const Quaternion q = segment.Evaluate(u);
        EXPECT_NEAR(q.y, third.y, 1e-6f) << u;
        EXPECT_NEAR(q.w, third.w, 1e-6f) << u;
    }
    // Evenly turned keys: half way is half way.
    const Quaternion middle = segment.Evaluate(0.5f);
    // The inner keys turn by 0.5 and 1.0 radians, so the middle is 0.75. The tolerance is wider
    // here than at the ends, where the result must meet a key.
    const Quaternion expected = Quaternion::FromAxisAngle(up, 0.75f);
    EXPECT_NEAR(middle.y, expected.y, 1e-4f);
    EXPECT_NEAR(middle.w, expected.w, 1e-4f);
}

TEST(CatmullRomTest, TransformSegmentOfFourEqualKeysIsThatTransform) {
    // The rotation is already of unit length: 0.36 + 0.64 = 1.
    const Transform key(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(4.0f, 5.0f, 6.0f));
    for (float u : {0.0f, 0.5f, 1.0f}) {
        Transform result;
        TransformCatmullRomEval(result, key, 0.0f, key, 1.0f, key, 2.0f, key, 3.0f, u);
        testsupport::ExpectVector(result.mTrans, key.mTrans, 1e-5f);
        EXPECT_NEAR(result.mRot.y, 0.6f, 1e-6f);
        EXPECT_NEAR(result.mRot.w, 0.8f, 1e-6f);
    }

    TransformCatmullRom segment;
    segment.Set(Transform(Quaternion(), Vector3(-10, 0, 0)), Transform(Quaternion(), Vector3(0, 0, 0)),
                Transform(Quaternion(), Vector3(10, 0, 0)), Transform(Quaternion(), Vector3(20, 0, 0)));
    EXPECT_NEAR(segment.Evaluate(0.4f).mTrans.x, 4.0f, 1e-5f);
}

} // namespace
