/*
 * Checks Matrix4 and Transform against results obtained another way: quaternion rotation,
 * written-out sums, a second algorithm or values worked out by hand. Points are row vectors, so
 * translation sits in the fourth row and the left operand of a product acts first; the expected
 * values depend on that convention throughout. Random inputs come from generators with fixed
 * seeds, and tests draw from them in sequence, so adding or moving a draw changes the inputs that
 * follow. A tolerance of 0 marks results that must match exactly, while the others leave room for
 * float rounding.
 */
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Transform.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr float kPi = 3.14159265f;

using testsupport::ExpectVector;

// Compares with an absolute tolerance, so the allowed error does not grow with the size of the
// elements. EXPECT_NEAR does not stop the test, so one call can report several wrong elements by
// row and column.
void ExpectMatrix(const Matrix4& m, const Matrix4& expected, float tolerance) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], expected[i][j], tolerance) << "element " << i << "," << j;
}

Quaternion RandomRotation(std::mt19937& rng) {
    // Four independent normal values, once normalised, point in an evenly spread direction in four
    // dimensions, so no rotation is favoured. The language does not fix the order in which the
    // constructor's arguments are drawn, so no test may rely on a particular component.
    std::normal_distribution<float> n(0.0f, 1.0f);
    return Quaternion(n(rng), n(rng), n(rng), n(rng)).Normalize();
}

// Fills the whole matrix, fourth column included, with values from -2 up to 2. The result is no
// affine transform and may be close to singular, so a caller that inverts it has to consider the
// determinant.
Matrix4 RandomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    Matrix4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = u(rng);
    return m;
}

// The row vector (v, w) times m, divided by its w.
Vector3 Project(const Vector3& v, const Matrix4& m) {
    float out[4];
    // The fourth row is added unscaled because the input w is 1. out[3] must not be 0, which for
    // the perspective matrices below rules out points at view depth 0.
    for (int j = 0; j < 4; ++j) out[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + m[3][j];
    return Vector3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

} // namespace

TEST(Matrix4, ConstructionAndLayout) {
    const Matrix4 identity;
    EXPECT_TRUE(identity.IsIdentity(1e-7f));
    // IsIdentity(0) is false even for the identity: no difference is below 0.
    EXPECT_FALSE(identity.IsIdentity(0.0f));
    Matrix4 nearly;
    nearly[2][1] = 0.001f;
    // The comparison is strict: an element off by exactly the limit 0.001 fails, and the slightly
    // larger limit on the next check lets it through.
    EXPECT_FALSE(nearly.IsIdentity(0.001f));
    EXPECT_TRUE(nearly.IsIdentity(0.0011f));

    Matrix4 m;
    m.SetZero();
    for (int i = 0; i < 16; ++i) EXPECT_EQ((&m[0][0])[i], 0.0f);

    // Row-major, translation in the fourth row (floats 12, 13, 14).
    m.SetTranslation(Vector3(1, 2, 3));
    // Reads the matrix as 16 consecutive floats, so element [i][j] is float 4 * i + j and the
    // translation's x at [3][0] is float 12.
    const float* floats = &m[0][0];
    EXPECT_EQ(floats[12], 1.0f);
    EXPECT_EQ(floats[13], 2.0f);
    EXPECT_EQ(floats[14], 3.0f);
    EXPECT_EQ(floats[15], 1.0f);
    // The matrix was all zero before, so reaching (2, 3, 4) also shows that SetTranslation writes
    // the unit diagonal. Directions, checked next, leave the fourth row out.
    ExpectVector(m.TransformPoint(Vector3(1, 1, 1)), Vector3(2, 3, 4), 0.0f);
    ExpectVector(m.TransformDirection(Vector3(1, 1, 1)), Vector3(1, 1, 1), 0.0f);

    m.SetScale(2, 3, 4);
    // Shows too that SetScale clears the earlier translation: with (1, 2, 3) left over, the result
    // would be (3, 5, 7).
    ExpectVector(m.TransformPoint(Vector3(1, 1, 1)), Vector3(2, 3, 4), 0.0f);
    m.SetScale(5);
    EXPECT_EQ(m[2][2], 5.0f);
    EXPECT_EQ(m[3][3], 1.0f);
    m.SetScaleTranslation(Vector3(2, 2, 2), Vector3(1, 0, 0));
    // Scale comes before translation: x is 1 * 2 + 1 = 3, where the other order would give (1 + 1)
    // * 2 = 4.
    ExpectVector(m.TransformPoint(Vector3(1, 1, 1)), Vector3(3, 2, 2), 0.0f);
    m.SetIdentity();
    EXPECT_TRUE(m.IsIdentity(1e-7f));
}

TEST(Matrix4, RotationsMatchQuaternions) {
    std::mt19937 rng(7);
    const Vector3 v(0.4f, -2.0f, 1.5f);
    const Vector3 t(10, -20, 30);
    for (int i = 0; i < 50; ++i) {
        const Quaternion q = RandomRotation(rng);
        Matrix4 m;
        m.SetRotation(q);
        ExpectVector(m.TransformPoint(v), q.Rotate(v), 1e-5f);
        // Compose (q, t): rotation, then translation.
        m.Compose(q, t);
        ExpectVector(v * m, q.Rotate(v) + t, 1e-4f);
        // Scale is applied before the rotation.
        m.Compose(2.5f, q, t);
        ExpectVector(m.TransformPoint(v), q.Rotate(v * 2.5f) + t, 1e-4f);
        m.ComposeScaled(Vector3(1, 2, 3), q, t);
        ExpectVector(m.TransformPoint(v), q.Rotate(Vector3(v.x, 2 * v.y, 3 * v.z)) + t, 1e-4f);
        // A determinant of +1 rules out a mirrored or scaled matrix.
        EXPECT_NEAR(Matrix4().SetRotation(q).Determinant(), 1.0f, 1e-5f);
    }
}

TEST(Matrix4, TurnedAndFacingFrames) {
    const Quaternion q = Quaternion::FromAxisAngle(Vector3(0.6f, 0.8f, 0), 0.7f);
    // The turned rotation applies a half turn about y first.
    Matrix4 turned;
    turned.SetRotationTurned(q);
    ExpectVector(turned.TransformPoint(Vector3(1, 0, 2)), q.Rotate(Vector3(-1, 0, -2)), 1e-5f);

    // The frame of the identity: right (-1, 0, 0), up, forward (0, 0, -1).
    Matrix4 frame;
    frame.SetFacingUpright(Quaternion());
    // The rows are the frame's right, up and forward axes. Two of them are negated, so the
    // determinant stays +1 and the frame is a half turn about y, not a reflection.
    ExpectMatrix(frame, Matrix4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), 1e-6f);
    frame.SetFacing(Quaternion(), Quaternion());
    ExpectMatrix(frame, Matrix4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), 1e-6f);

    // Upright frames keep the world's up whatever the tilt; both stay orthonormal.
    const Quaternion tilted = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.9f) * Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.3f);
    frame.SetFacingUpright(tilted);
    // Tolerance 0: the up row has to be exactly the world's up, not a value rebuilt from the
    // tilted quaternion.
    ExpectVector(Vector3(frame[1][0], frame[1][1], frame[1][2]), Vector3(0, 1, 0), 0.0f);
    for (const Matrix4& m : {frame, Matrix4().SetFacing(tilted, tilted)}) {
        const Vector3 rows[3] = {Vector3(m[0][0], m[0][1], m[0][2]), Vector3(m[1][0], m[1][1], m[1][2]),
                                 Vector3(m[2][0], m[2][1], m[2][2])};
        // The index (i + 1) % 3 pairs rows 0-1, 1-2 and 2-0, so each pair is tested for a right
        // angle once.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rows[i].Length(), 1.0f, 1e-5f);
            EXPECT_NEAR(Dot(rows[i], rows[(i + 1) % 3]), 0.0f, 1e-5f);
        }
    }
    // The heading of the upright frame is the heading of q.
    const Vector3 forward = tilted.Rotate(Vector3(0, 0, 1));
    // For the identity this cross product is (0, 0, 1) x (0, 1, 0) = (-1, 0, 0), the same right
    // axis as in the frame above.
    const Vector3 right = Cross(forward, tilted.Rotate(Vector3(0, 1, 0))).Normalized();
    ExpectVector(Vector3(frame[0][0], frame[0][1], frame[0][2]), right, 1e-6f);
}

TEST(Matrix4, Arithmetic) {
    std::mt19937 rng(11);
    const Matrix4 a = RandomMatrix(rng);
    const Matrix4 b = RandomMatrix(rng);

    // a * b applies a first.
    const Quaternion qa = RandomRotation(rng), qb = RandomRotation(rng);
    const Matrix4 ma = Matrix4().Compose(qa, Vector3(1, 2, 3));
    const Matrix4 mb = Matrix4().Compose(qb, Vector3(-4, 0, 2));
    const Vector3 p(0.5f, 0.25f, -1);
    // With row vectors p * (ma * mb) equals (p * ma) * mb, so transforming by ma and then by mb
    // must agree with the product.
    ExpectVector((ma * mb).TransformPoint(p), mb.TransformPoint(ma.TransformPoint(p)), 1e-5f);

    const Matrix4 product = Matrix4::Multiply(a, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
            EXPECT_NEAR(product[i][j], sum, 1e-5f);
        }
    // In place, also with itself as the right operand.
    Matrix4 c = a;
    c.Multiply(b);
    ExpectMatrix(c, product, 0.0f);
    c = a;
    // The right operand is the matrix being overwritten, so the product must be formed from the
    // old elements; writing results straight into c would feed new values into later sums.
    c.Multiply(c);
    ExpectMatrix(c, Matrix4::Multiply(a, a), 0.0f);

    c = a;
    c.Add(b).Subtract(b);
    // Adding b and taking it away again can round the last bits, hence a small tolerance. Doubling
    // and negating a float are exact, so the checks after this one use 0.
    ExpectMatrix(c, a, 1e-6f);
    ExpectMatrix(Matrix4::Add(a, a), Matrix4::Scale(a, 2), 0.0f);
    c = a;
    c.Scale(-1);
    ExpectMatrix(Matrix4::Add(a, c), Matrix4().SetZero(), 0.0f);
    ExpectMatrix(Matrix4::Subtract(a, a), Matrix4().SetZero(), 0.0f);

    const Matrix4 t = a.Transpose();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(t[i][j], a[j][i]);
    EXPECT_NEAR(t.Determinant(), a.Determinant(), 1e-4f);

    // Divide: a times the inverse of b.
    c = a;
    c.Divide(b);
    // Errors in the inverse of b are magnified when b is badly conditioned, hence the wide
    // tolerance. The seed and the draw order decide which b is used.
    ExpectMatrix(c * b, a, 1e-3f);
    ExpectMatrix(Matrix4::Divide(a, b), c, 0.0f);
}

TEST(Matrix4, Determinant) {
    EXPECT_EQ(Matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5).Determinant(), 120.0f);
    // The second row is twice the first, so the rows are dependent. The elements are small
    // integers whose products floats hold exactly, which allows the comparison with exactly 0.
    EXPECT_EQ(Matrix4(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0).Determinant(), 0.0f);
    // Swapping two rows negates it.
    const Matrix4 m(1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 1, 3);
    const Matrix4 swapped(0, 1, 3, 0, 1, 2, 0, 1, 2, 0, 1, 1, 1, 1, 1, 3);
    EXPECT_NEAR(m.Determinant(), -swapped.Determinant(), 1e-5f);
    // The determinant here is 30. Without this check, a Determinant that returned 0 for both
    // matrices would pass the sign test.
    EXPECT_NE(m.Determinant(), 0.0f);
}

TEST(Matrix4, Inverses) {
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
        const Matrix4 m = RandomMatrix(rng);
        // A small determinant often goes with large inverse elements and rounding errors beyond
        // the tolerances below, so such draws are passed over.
        if (std::fabs(m.Determinant()) < 0.5f) continue;
        EXPECT_TRUE((m * m.Inverse()).IsIdentity(1e-4f));
        EXPECT_TRUE((m * m.InverseGaussJordan()).IsIdentity(1e-4f));
        ExpectMatrix(m.InverseGaussJordan(), m.Inverse(), 1e-3f);
    }

    // Zero pivots on the diagonal need the row swaps: a permutation's inverse is its transpose.
    const Matrix4 permutation(0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0);
    ExpectMatrix(permutation.InverseGaussJordan(), permutation.Transpose(), 0.0f);
    ExpectMatrix(permutation.Inverse(), permutation.Transpose(), 0.0f);

    // A determinant of exactly 0 gives the identity; so does a singular matrix for Gauss-Jordan.
    EXPECT_TRUE(Matrix4().SetZero().Inverse().IsIdentity(1e-7f));
    EXPECT_TRUE(Matrix4().SetZero().InverseGaussJordan().IsIdentity(1e-7f));
    const Matrix4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0);
    EXPECT_TRUE(singular.Inverse().IsIdentity(1e-7f));
    EXPECT_TRUE(singular.InverseGaussJordan().IsIdentity(1e-7f));
    const float nan = std::nanf("");
    // Comparisons such as == and < are false for NaN, so a pivot test written as "equals 0" would
    // let this matrix through and spread NaN into the result.
    EXPECT_TRUE(Matrix4(nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan)
                    .InverseGaussJordan()
                    .IsIdentity(1e-7f));

    // Nearly singular matrices are inverted without a tolerance.
    const Matrix4 tiny(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-6f);
    // The tolerance of 1 is one part in a million of the expected value; 1e-6 has no exact float
    // form, so its reciprocal is not exactly a million either.
    EXPECT_NEAR(tiny.Inverse()[3][3], 1e6f, 1.0f);
    EXPECT_NEAR(tiny.InverseGaussJordan()[3][3], 1e6f, 1.0f);

    // Rotation, uniform scale and translation.
    const Matrix4 affine = Matrix4().Compose(2.0f, RandomRotation(rng), Vector3(3, -1, 7));
    // With a uniform scale s, the inverse of the upper 3x3 part is its transpose divided by s * s,
    // here 4. Unequal scales break that relation, so the general inverse is compared only on a
    // matrix of this form.
    ExpectMatrix(affine.InverseAffineUniform(), affine.Inverse(), 1e-5f);
    EXPECT_TRUE((affine * affine.InverseAffineUniform()).IsIdentity(1e-5f));
}

TEST(Matrix4, Projections) {
    const float zn = 1, zf = 100;
    // Each point is in view space and expected is its place after the division by w: x and y run
    // from -1 to 1, depth from 0 at zn to 1 at zf. Right-handed views look along -z, so their
    // points have negative z.
    struct Case {
        const char* name;
        Matrix4 m;
        Vector3 point;
        Vector3 expected;
    };
    // Half of this angle has tangent 1, so y is only divided by depth and x by aspect times depth.
    // In the "fov LH" row, (20, 10, 10) with aspect 2 gives x = 20 / (2 * 10) = 1, y = 10 / 10 = 1
    // and depth 9 * 100 / (10 * 99), about 0.909.
    const float fov = kPi / 2;
    const Case cases[] = {
        {"perspective LH near", Matrix4().SetPerspectiveLH(2, 2, zn, zf), Vector3(1, -1, zn), Vector3(1, -1, 0)},
        {"perspective LH far", Matrix4().SetPerspectiveLH(2, 2, zn, zf), Vector3(0, 0, zf), Vector3(0, 0, 1)},
        {"perspective RH near", Matrix4().SetPerspectiveRH(4, 2, zn, zf), Vector3(2, 1, -zn), Vector3(1, 1, 0)},
        {"perspective RH far", Matrix4().SetPerspectiveRH(4, 2, zn, zf), Vector3(0, 0, -zf), Vector3(0, 0, 1)},
        {"fov LH", Matrix4().SetPerspectiveFovLH(fov, 2, zn, zf), Vector3(20, 10, 10), Vector3(1, 1, (10 - zn) * zf / (10 * (zf - zn)))},
        {"fov LH far", Matrix4().SetPerspectiveFovLH(fov, 2, zn, zf), Vector3(0, 0, zf), Vector3(0, 0, 1)},
        {"fov RH", Matrix4().SetPerspectiveFovRH(fov, 1, zn, zf), Vector3(-1, 1, -zn), Vector3(-1, 1, 0)},
        {"fov RH far", Matrix4().SetPerspectiveFovRH(fov, 1, zn, zf), Vector3(0, 0, -zf), Vector3(0, 0, 1)},
        {"ortho LH", Matrix4().SetOrthographicLH(8, 4, zn, zf), Vector3(4, -2, zf), Vector3(1, -1, 1)},
        {"ortho LH near", Matrix4().SetOrthographicLH(8, 4, zn, zf), Vector3(0, 0, zn), Vector3(0, 0, 0)},
        {"ortho RH", Matrix4().SetOrthographicRH(8, 4, zn, zf), Vector3(-4, 2, -zf), Vector3(-1, 1, 1)},
        {"ortho RH near", Matrix4().SetOrthographicRH(8, 4, zn, zf), Vector3(0, 0, -zn), Vector3(0, 0, 0)},
        {"ortho off-centre", Matrix4().SetOrthographic(10, 20, -5, 5, zn, zf), Vector3(20, -5, zn), Vector3(1, -1, 0)},
        {"ortho off-centre far", Matrix4().SetOrthographic(10, 20, -5, 5, zn, zf), Vector3(10, 5, zf), Vector3(-1, 1, 1)},
        {"ortho RH off-centre", Matrix4().SetOrthographicRHOffCenter(0, 640, 480, 0, zn, zf), Vector3(640, 0, -zn), Vector3(1, 1, 0)},
        {"ortho RH off-centre far", Matrix4().SetOrthographicRHOffCenter(0, 640, 480, 0, zn, zf), Vector3(0, 480, -zf), Vector3(-1, -1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectVector(Project(c.point, c.m), c.expected, 1e-5f);
    }
}

TEST(Matrix4, LookAt) {
    const Vector3 eye(0, 2, -5), at(0, 2, 0), up(0, 1, 0);
    Matrix4 view;
    view.SetLookAtLH(eye, at, up);
    ExpectVector(view.TransformPoint(eye), Vector3(), 1e-6f);
    // The target lies 5 units from the eye, and the left-handed view puts it at +5 on z. The
    // right-handed view below puts it at -5 and also reverses x, because its side axis points the
    // other way here.
    ExpectVector(view.TransformPoint(at), Vector3(0, 0, 5), 1e-6f);
    ExpectVector(view.TransformPoint(Vector3(1, 3, -5)), Vector3(1, 1, 0), 1e-6f);
    view.SetLookAtRH(eye, at, up);
    ExpectVector(view.TransformPoint(at), Vector3(0, 0, -5), 1e-6f);
    ExpectVector(view.TransformPoint(Vector3(1, 3, -5)), Vector3(-1, 1, 0), 1e-6f);

    // Eye at the target: a degenerate matrix of finite numbers, no failure.
    view.SetLookAtLH(at, at, up);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(view[i][j]));
    // Eye and target coincide, so the viewing direction has zero length and its axis stays zero
    // instead of being divided by that length.
    EXPECT_EQ(view[2][2], 0.0f);
}

TEST(Transform, Text) {
    const Transform t(Quaternion(), Vector3(1, 2, 3));
    String text;
    t.FormatText(text);
    EXPECT_EQ(text, "0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000");

    // Starts from values that differ from the text in both parts, so a part that ParseText left
    // unread would show.
    Transform back(Quaternion(1, 1, 1, 1), Vector3());
    back.ParseText(text);
    EXPECT_TRUE(back.mRot.Equals(Quaternion()));
    EXPECT_TRUE(back.mTrans.Equals(Vector3(1, 2, 3)));

    // Without a "|" nothing changes.
    back.ParseText("0.5,0.5,0.5,0.5");
    EXPECT_TRUE(back.mRot.Equals(Quaternion()));
    // Each part is read as its own type reads it.
    back.ParseText("0.5|7");
    // A lone number fills every component of its part: 0.5 gives all four of the rotation, 7 all
    // three of the translation.
    EXPECT_TRUE(back.mRot.Equals(Quaternion(0.5f, 0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(back.mTrans.Equals(Vector3(7, 7, 7)));
}

TEST(Transform, CompositionMatchesMatrices) {
    std::mt19937 rng(3);
    const Vector3 p(1.5f, -0.5f, 2);
    for (int i = 0; i < 20; ++i) {
        const Transform a(RandomRotation(rng), Vector3(1, 2, 3));
        const Transform b(RandomRotation(rng), Vector3(-3, 0.5f, 4));
        const Transform ab = a * b;
        ExpectVector(ab.TransformPoint(p), b.TransformPoint(a.TransformPoint(p)), 1e-5f);
        // The same two steps as matrices, multiplied in the same order, so Transform and Matrix4
        // must keep one convention for what a * b means.
        const Matrix4 m = Matrix4().Compose(a.mRot, a.mTrans) * Matrix4().Compose(b.mRot, b.mTrans);
        ExpectVector(ab.TransformPoint(p), m.TransformPoint(p), 1e-5f);
        ExpectVector((a * a.Inverse()).TransformPoint(p), p, 1e-5f);
    }
    const Transform identity;
    EXPECT_TRUE(identity.mRot.Equals(Quaternion()));
    EXPECT_TRUE(identity.mTrans.Equals(Vector3()));
}
