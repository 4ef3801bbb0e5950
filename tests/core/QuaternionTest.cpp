#include "GameEngine/core/Color.h"
#include "GameEngine/core/Quaternion.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace quaterniontest {

constexpr float kPi = 3.14159265f;

using testsupport::ExpectVector;

void ExpectQuaternion(const Quaternion& q, const Quaternion& expected, float tolerance) {
    EXPECT_NEAR(q.x, expected.x, tolerance);
    EXPECT_NEAR(q.y, expected.y, tolerance);
    EXPECT_NEAR(q.z, expected.z, tolerance);
    EXPECT_NEAR(q.w, expected.w, tolerance);
}

// Whether two quaternions give the same rotation (q and -q do).
void ExpectSameRotation(const Quaternion& q, const Quaternion& expected, float tolerance) {
    if (q.Dot(expected) < 0.0f)
        ExpectQuaternion(-q, expected, tolerance);
    else
        ExpectQuaternion(q, expected, tolerance);
}

// The angle of the rotation that takes one to the other, in degrees.
float RotationDegrees(const Quaternion& a, const Quaternion& b) {
    const float d = std::min(std::fabs(a.Dot(b)) / std::sqrt(a.LengthSquared() * b.LengthSquared()), 1.0f);
    return 2.0f * std::acos(d) * 57.29578f;
}

std::vector<Quaternion> RandomRotations(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::vector<Quaternion> out;
    for (int i = 0; i < count; ++i) out.push_back(Quaternion(n(rng), n(rng), n(rng), n(rng)).Normalize());
    // Axis-aligned, identity-like and half-turn cases, with both signs.
    const float h = std::sqrt(0.5f);
    for (const Quaternion& q : {Quaternion(), Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0),
                                Quaternion(h, 0, 0, h), Quaternion(0, h, 0, h), Quaternion(0, 0, h, h),
                                Quaternion(0.001f, 0, 0, 1).Normalized(), Quaternion(0.5f, 0.5f, 0.5f, 0.5f)}) {
        out.push_back(q);
        out.push_back(-q);
    }
    return out;
}


TEST(Quaternion, ProductAndRotationConventions) {
    const Quaternion aboutZ = Quaternion::FromAxisAngle(Vector3(0, 0, 1), kPi / 2);
    // Right-handed: a quarter turn about z takes x to y.
    ExpectVector(aboutZ.Rotate(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6f);
    ExpectVector(Quaternion::FromAxisAngle(Vector3(1, 0, 0), kPi / 2).Rotate(Vector3(0, 1, 0)), Vector3(0, 0, 1), 1e-6f);

    // q * r applies r first.
    const std::vector<Quaternion> qs = RandomRotations(8, 1);
    const Vector3 v(0.3f, -1.2f, 2.5f);
    for (size_t i = 0; i + 1 < qs.size(); ++i) {
        const Quaternion& q = qs[i];
        const Quaternion& r = qs[i + 1];
        ExpectVector((q * r).Rotate(v), q.Rotate(r.Rotate(v)), 1e-5f);
    }

    Vector3 out;
    EXPECT_EQ(&Quaternion::RotateVector(out, v, Quaternion()), &out);
    ExpectVector(out, v, 0.0f);
}

TEST(Quaternion, Normalize) {
    Quaternion q(0, 0, 0, 2);
    q.Normalize();
    ExpectQuaternion(q, Quaternion(), 0.0f);
    // Too short to divide: the identity.
    q = Quaternion(1e-11f, -1e-11f, 0, 0);
    q.Normalize();
    ExpectQuaternion(q, Quaternion(), 0.0f);
    q = Quaternion(1, 2, 2, 4);
    q.Normalize();
    ExpectQuaternion(q, Quaternion(0.2f, 0.4f, 0.4f, 0.8f), 1e-7f);

    EXPECT_TRUE(Quaternion(0, 0, 0, 0.96f).IsNormalized());
    EXPECT_TRUE(Quaternion(0, 0, 0, 1.05f).IsNormalized());
    EXPECT_FALSE(Quaternion(0, 0, 0, 0.94f).IsNormalized());
    EXPECT_FALSE(Quaternion(0, 0.8f, 0, 0.8f).IsNormalized());
}

TEST(Quaternion, Slerp) {
    const Quaternion a;
    const Quaternion b = Quaternion::FromAxisAngle(Vector3(0, 0, 1), kPi / 2);
    Quaternion out;
    EXPECT_EQ(&a.Slerp(b, 0.5f, out), &out);
    ExpectQuaternion(out, Quaternion::FromAxisAngle(Vector3(0, 0, 1), kPi / 4), 1e-6f);
    ExpectQuaternion(a.Slerp(b, 0, out), a, 1e-6f);
    ExpectQuaternion(a.Slerp(b, 1, out), b, 1e-6f);
    // Against -b the shorter arc is taken: the same results.
    ExpectQuaternion(a.Slerp(-b, 0.25f, out), Quaternion::FromAxisAngle(Vector3(0, 0, 1), kPi / 8), 1e-6f);

    // Between q and -q: q for every t.
    const Quaternion q = Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalized();
    for (float t : {0.0f, 0.3f, 1.0f}) ExpectQuaternion(Quaternion::SlerpInto(out, q, -q, t), q, 1e-6f);

    // Nearly equal keys take the straight line, unnormalised.
    const Quaternion c(0, 0, 0, 1);
    const Quaternion d(0.001f, 0, 0, 0.9999995f);
    ASSERT_GT(c.Dot(d), 1.0f - 1e-6f);
    Quaternion::SlerpInto(out, c, d, 0.5f);
    ExpectQuaternion(out, Quaternion(0.5f * d.x, 0, 0, 0.5f + 0.5f * d.w), 0.0f);
}

// At its ends a blend gives its key itself, bit for bit (the shorter arc's sign included), as the arc's own
// weights do: sin 0 and sin(theta) / sin(theta) are exactly 0 and 1. Movers blend at full weight every frame.
TEST(Quaternion, SlerpEndsAreExact) {
    const Quaternion unnormalised(0.3f, -0.2f, 0.1f, 1.1f);
    const struct {
        Quaternion a, b;
    } cases[] = {
        {Quaternion(), Quaternion::FromAxisAngle(Vector3(0, 0, 1), kPi / 2)},
        {Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.4f), -Quaternion::FromAxisAngle(Vector3(0, 1, 0), 2.5f)},
        {Quaternion(0, 0, 0, 1), Quaternion(0.001f, 0, 0, 0.9999995f)}, // the straight-line case
        {Quaternion(-0.0f, 0.0f, -0.5f, 0.8660254f), Quaternion(0.0f, -0.0f, 0.5f, -0.8660254f)},
        {unnormalised, Quaternion(0.5f, 0.5f, -0.5f, 0.5f)},
    };
    for (const auto& c : cases) {
        const Quaternion to = c.a.Dot(c.b) < 0.0f ? -c.b : c.b;
        // What the arc's weights give: out = s0 * a + s1 * to.
        const Quaternion atEnd(0.0f * c.a.x + 1.0f * to.x, 0.0f * c.a.y + 1.0f * to.y, 0.0f * c.a.z + 1.0f * to.z,
                               0.0f * c.a.w + 1.0f * to.w);
        const Quaternion atStart(1.0f * c.a.x + 0.0f * to.x, 1.0f * c.a.y + 0.0f * to.y, 1.0f * c.a.z + 0.0f * to.z,
                                 1.0f * c.a.w + 0.0f * to.w);
        for (const auto& [t, expected] : {std::pair{1.0f, atEnd}, std::pair{0.0f, atStart}}) {
            Quaternion out;
            Quaternion::SlerpInto(out, c.a, c.b, t);
            const float got[4] = {out.x, out.y, out.z, out.w};
            const float want[4] = {expected.x, expected.y, expected.z, expected.w};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i])) << "t " << t << " axis " << i;
        }
    }
}

// The shorter arc's flip is the exact negation of b, taken only for a dot below zero: a dot of -0 keeps b
// as it is (its arc is a quarter turn either way, but the signs of the result differ).
TEST(Quaternion, SlerpFlipIsExactNegation) {
    const struct {
        Quaternion a, b;
    } cases[] = {
        {Quaternion(1, 0, 0, 0), Quaternion(-0.0f, -0.6f, -0.8f, -0.0f)}, // dot -0
        {Quaternion(1, 0, 0, 0), Quaternion(0.0f, 0.6f, 0.8f, 0.0f)},     // dot +0
        {Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.4f), -Quaternion::FromAxisAngle(Vector3(0, 1, 0), 2.5f)},
        {Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.4f), Quaternion::FromAxisAngle(Vector3(0, 1, 0), 2.5f)},
        {Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalized(), -Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalized()},
        {Quaternion(-0.0f, 0.0f, -0.5f, 0.8660254f), Quaternion(0.0f, -0.0f, 0.5f, -0.8660254f)},
        {Quaternion(0, 0, 0, 1), Quaternion(-0.001f, 0, 0, -0.9999995f)}, // the straight line, flipped
    };
    for (const auto& c : cases) {
        for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
            // The arc written out with a branch.
            float d = c.a.Dot(c.b);
            Quaternion to = c.b;
            if (d < 0.0f) {
                to = -c.b;
                d = -d;
            }
            float s0 = 1.0f - t, s1 = t;
            if (t == 1.0f) {
                s0 = 0.0f;
                s1 = 1.0f;
            } else if (t == 0.0f) {
                s0 = 1.0f;
                s1 = 0.0f;
            } else if (1.0f - d > 1e-6f) {
                const float theta = std::acos(d);
                const float sinTheta = std::sin(theta);
                s0 = std::sin((1.0f - t) * theta) / sinTheta;
                s1 = std::sin(t * theta) / sinTheta;
            }
            const float want[4] = {s0 * c.a.x + s1 * to.x, s0 * c.a.y + s1 * to.y, s0 * c.a.z + s1 * to.z,
                                   s0 * c.a.w + s1 * to.w};
            Quaternion out;
            c.a.Slerp(c.b, t, out);
            const float got[4] = {out.x, out.y, out.z, out.w};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i])) << "t " << t << " axis " << i;
        }
    }
}

TEST(Quaternion, CatmullRom) {
    const Quaternion keys[4] = {
        Quaternion::FromAxisAngle(Vector3(0, 1, 0), -0.5f),
        Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.2f),
        -Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.9f), // the sign of a key must not matter
        Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.3f),
    };
    // From the second key to the third, t clamped to [0, 1].
    ExpectSameRotation(Quaternion::CatmullRom(keys, 0), keys[1], 1e-6f);
    ExpectSameRotation(Quaternion::CatmullRom(keys, -3), keys[1], 1e-6f);
    ExpectSameRotation(Quaternion::CatmullRom(keys, 1), keys[2], 1e-6f);
    ExpectSameRotation(Quaternion::CatmullRom(keys, 7), keys[2], 1e-6f);

    // Along one axis the curve stays on that axis, normalised, and its angle grows monotonically.
    float previous = 0.2f;
    for (int i = 1; i <= 10; ++i) {
        const Quaternion q = Quaternion::CatmullRom(keys, i / 10.0f);
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-5f);
        EXPECT_NEAR(q.x, 0.0f, 1e-6f);
        EXPECT_NEAR(q.z, 0.0f, 1e-6f);
        const float angle = 2.0f * std::atan2(q.w < 0 ? -q.y : q.y, std::fabs(q.w));
        EXPECT_GT(angle, previous - 1e-6f);
        previous = angle;
    }

    const Quaternion same[4] = {keys[1], keys[1], keys[1], keys[1]};
    ExpectSameRotation(Quaternion::CatmullRom(same, 0.37f), keys[1], 1e-6f);
}

TEST(Quaternion, EulerAngles) {
    // SetEuler is qz * qy * qx.
    const float ax = 0.3f, ay = -0.7f, az = 1.1f;
    Quaternion q;
    q.SetEuler(ax, ay, az);
    const Quaternion qx = Quaternion::FromAxisAngle(Vector3(1, 0, 0), ax);
    const Quaternion qy = Quaternion::FromAxisAngle(Vector3(0, 1, 0), ay);
    const Quaternion qz = Quaternion::FromAxisAngle(Vector3(0, 0, 1), az);
    ExpectQuaternion(q, qz * qy * qx, 1e-6f);

    // GetEuler answers the angles of qy * qz * qx.
    float gx, gy, gz;
    (qy * qz * qx).GetEuler(gx, gy, gz);
    EXPECT_NEAR(gx, ax, 1e-5f);
    EXPECT_NEAR(gy, ay, 1e-5f);
    EXPECT_NEAR(gz, az, 1e-5f);

    // With one angle the two orders agree.
    const float single[][3] = {{0.4f, 0, 0}, {0, -1.2f, 0}, {0, 0, 0.8f}};
    for (const auto& angles : single) {
        q.SetEuler(angles[0], angles[1], angles[2]);
        q.GetEuler(gx, gy, gz);
        EXPECT_NEAR(gx, angles[0], 1e-6f);
        EXPECT_NEAR(gy, angles[1], 1e-6f);
        EXPECT_NEAR(gz, angles[2], 1e-6f);
    }

    // A quarter turn about z is a pole: everything but z goes to y.
    q = Quaternion::FromAxisAngle(Vector3(0, 0, 1), kPi / 2);
    q.GetEuler(gx, gy, gz);
    EXPECT_EQ(gz, 1.5707964f);
    EXPECT_EQ(gx, 0.0f);
    EXPECT_NEAR(gy, 0.0f, 1e-6f);
    (Quaternion::FromAxisAngle(Vector3(0, 0, 1), -kPi / 2) * Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.5f))
        .GetEuler(gx, gy, gz);
    EXPECT_EQ(gz, -1.5707964f);
    EXPECT_EQ(gx, 0.0f);
}

TEST(Quaternion, SetFromDirection) {
    const Vector3 directions[] = {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0.6f, 0.0f, -0.8f),
                                  Vector3(0.48f, 0.6f, 0.64f), Vector3(0, -1, 0)};
    for (const Vector3& d : directions) {
        Quaternion q;
        q.SetFromDirection(d);
        ExpectVector(q.Rotate(Vector3(0, 0, 1)), d, 1e-5f);
    }
    // Not a unit direction: unchanged.
    Quaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    q.SetFromDirection(Vector3(0, 0, 0.9f));
    ExpectQuaternion(q, Quaternion(0.1f, 0.2f, 0.3f, 0.4f), 0.0f);
    // Unit within the tolerance but with y a hair above 1: still a rotation, not NaN.
    q.SetFromDirection(Vector3(0, 1.0000005f, 0));
    EXPECT_TRUE(IsValidFloat(q.x) && IsValidFloat(q.w));
    ExpectVector(q.Rotate(Vector3(0, 0, 1)), Vector3(0, 1, 0), 1e-5f);
}

TEST(Quaternion, AxisAngle) {
    Vector3 axis;
    float angle = -1;
    Quaternion().GetAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    ExpectVector(axis, Vector3(1, 0, 0), 0.0f);

    Quaternion::FromAxisAngle(Vector3(0, 0.6f, 0.8f), 1.2f).GetAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    ExpectVector(axis, Vector3(0, 0.6f, 0.8f), 1e-5f);

    // A full turn: the axis is arbitrary.
    Quaternion(0, 0, 0, -1).GetAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 2 * kPi, 1e-6f);
    ExpectVector(axis, Vector3(1, 0, 0), 0.0f);

    // Rounding can leave w a hair above 1: still the identity, not NaN.
    Quaternion(0, 0, 0, 1.0000001f).GetAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    ExpectVector(axis, Vector3(1, 0, 0), 0.0f);
}

TEST(Quaternion, RotationVector) {
    // Both sides of the series cut-over and a large angle.
    const Vector3 vectors[] = {Vector3(0.01f, 0, 0.02f), Vector3(0.0649f, 0, 0), Vector3(0, 0.065f, 0),
                               Vector3(0.3f, -0.4f, 1.2f), Vector3(0, 3.0f, 0)};
    for (const Vector3& v : vectors) {
        Quaternion q;
        q.SetFromRotationVector(v);
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-5f);
        const float theta = v.Length();
        const Quaternion expected = Quaternion::FromAxisAngle(v / theta, theta);
        ExpectQuaternion(q, expected, 2e-6f);
        Vector3 back;
        q.GetRotationVector(back);
        ExpectVector(back, v, 5e-4f);
    }
    // A vector part shorter than 0.001 gives the zero vector.
    Vector3 out(1, 1, 1);
    Quaternion(0.0005f, 0, 0, 1).GetRotationVector(out);
    ExpectVector(out, Vector3(), 0.0f);
    Quaternion zero;
    zero.SetFromRotationVector(Vector3());
    ExpectQuaternion(zero, Quaternion(), 0.0f);
}

TEST(Quaternion, AxesWithin) {
    const Quaternion identity;
    const Vector3 up(0, 1, 0);
    EXPECT_TRUE(Quaternion::AxesWithin89Degrees(identity, identity));
    EXPECT_TRUE(Quaternion::AxesWithin89Degrees(identity, Quaternion::FromAxisAngle(up, 88 * kPi / 180)));
    EXPECT_FALSE(Quaternion::AxesWithin89Degrees(identity, Quaternion::FromAxisAngle(up, 90 * kPi / 180)));
    EXPECT_FALSE(Quaternion::AxesWithin89Degrees(identity, Quaternion::FromAxisAngle(Vector3(1, 0, 0), 2.0f)));
    // Opposite axes whose dot product rounds below -1 are still far apart.
    EXPECT_FALSE(Quaternion::AxesWithin89Degrees(identity, Quaternion(0, 1.0000001f, 0, 0)));
    EXPECT_FALSE(Quaternion::AxesWithin(identity, Quaternion(0, 1.0000001f, 0, 0), 1000));

    // The limit is 0.015 * f degrees: 15 degrees for f = 1000.
    EXPECT_TRUE(Quaternion::AxesWithin(identity, Quaternion::FromAxisAngle(up, 10 * kPi / 180), 1000));
    EXPECT_FALSE(Quaternion::AxesWithin(identity, Quaternion::FromAxisAngle(up, 20 * kPi / 180), 1000));
}

TEST(Quaternion, Compress32) {
    // The identity: W = 0 and N = 510 * 510, so the code is not 0 but decodes to the identity.
    Quaternion q;
    EXPECT_EQ(q.Compress32(), 510u * 510u << 14);
    Quaternion d(1, 2, 3, 4);
    d.Decompress32(510u * 510u << 14);
    ExpectQuaternion(d, Quaternion(), 0.0f);
    // Any code without W bits is the identity.
    for (uint32_t code : {0u, 0x7u, 0xFFFFC007u}) {
        d = Quaternion(1, 2, 3, 4);
        d.Decompress32(code);
        ExpectQuaternion(d, Quaternion(), 0.0f);
    }
    // The copy is negated before the signs are taken.
    q = Quaternion(0, 0, 0, -1);
    EXPECT_EQ(q.Compress32() & 7u, 0u);
    q = Quaternion(-0.5f, 0.5f, -0.5f, -0.5f);
    EXPECT_EQ(q.Compress32() & 7u, 2u);
    // Compressing leaves the quaternion normalised.
    q = Quaternion(0, 0, 3, 4);
    q.Compress32();
    ExpectQuaternion(q, Quaternion(0, 0, 0.6f, 0.8f), 1e-7f);

    // Round trips: the same rotation within the form's resolution (coarsest near the yz plane).
    const std::vector<Quaternion> rotations = RandomRotations(2000, 2);
    int fine = 0;
    for (const Quaternion& original : rotations) {
        Quaternion copy = original;
        const uint32_t code = copy.Compress32();
        Quaternion decoded;
        decoded.Decompress32(code);
        EXPECT_GE(decoded.w, 0.0f);
        const float degrees = RotationDegrees(decoded, original);
        EXPECT_LT(degrees, 5.0f);
        if (degrees < 0.5f) ++fine;
    }
    EXPECT_GT(fine, int(rotations.size() * 9 / 10));

    // Axes in the yz plane: the ring of the azimuth alone holds a single elevation step there, which
    // would bring every such rotation back as one about y (50 degrees off for these). About 2.4 degrees
    // is the nearest any code of the form comes for them.
    for (float angle : {0.3f, 1.0f, 2.0f, 3.0f}) {
        for (const Vector3& axis : {Vector3(0, 0.6f, 0.8f), Vector3(0, 0.8f, -0.6f), Vector3(0.001f, 0.1f, 0.995f)}) {
            const Quaternion original = Quaternion::FromAxisAngle(axis.Normalized(), angle);
            Quaternion copy = original;
            Quaternion decoded;
            decoded.Decompress32(copy.Compress32());
            EXPECT_LT(RotationDegrees(decoded, original), 2.5f) << angle << " about " << axis.y << "," << axis.z;
        }
    }
}

// The packed word of constant values: known words unpack to known rotations (the poles exactly), and
// packing quantizes a normalised copy (the argument stays as it was).
TEST(Quaternion, PackedWordsUnpackToKnownRotations) {
    struct Case {
        uint32_t word;
        Quaternion expected;
    } cases[] = {
        {0x3FF8u, Quaternion(0, 1, 0, 0)},   // w code 2047, direction 0: half a turn about y
        {0x3FFAu, Quaternion(0, -1, 0, 0)},  // the same with y negative
        {0x3FF9u, Quaternion(0, 1, 0, 0)},   // the sign of a zero component changes nothing
        {0x0u, Quaternion()},                // w code 0: the identity, whatever else the word holds
        {0xFFFFC007u, Quaternion()},
    };
    for (const Case& c : cases) {
        const Quaternion q = Quaternion::Unpack32(c.word);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f) << std::hex << c.word;
    }

    const Quaternion original(0.0f, 0.0f, 3.0f, 4.0f);
    const uint32_t word = Quaternion::Pack32(original);
    EXPECT_TRUE(original.Equals(Quaternion(0.0f, 0.0f, 3.0f, 4.0f))) << "packing leaves its argument alone";
    EXPECT_LT(RotationDegrees(Quaternion::Unpack32(word), original.Normalized()), 2.5f);
    // Too short to normalise: packs as the identity.
    EXPECT_TRUE(Quaternion::Unpack32(Quaternion::Pack32(Quaternion(0, 0, 0, 0))).Equals(Quaternion()));
}

// Packing and unpacking give back every rotation up to the form's quantization: near the poles of the
// direction code, with negative w, and about each axis.
TEST(Quaternion, PackedWordsRoundTrip) {
    const Quaternion rotations[] = {
        Quaternion(0, 1, 0, 0),
        Quaternion(0, 0, 1, 0),
        Quaternion(1, 0, 0, 0),
        Quaternion(0.001f, 0.99f, 0.14f, 0.0f),
        Quaternion(-0.3f, 0.2f, -0.5f, -0.78f),
        Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.01f),
        Quaternion::FromAxisAngle(Vector3(1, 1, 1).Normalized(), 2.0f),
        Quaternion::FromAxisAngle(Vector3(0, 1, 0), -3.0f),
    };
    for (const Quaternion& rotation : rotations) {
        const Quaternion back = Quaternion::Unpack32(Quaternion::Pack32(rotation));
        EXPECT_LT(RotationDegrees(back, rotation.Normalized()), 2.5f)
            << rotation.x << " " << rotation.y << " " << rotation.z << " " << rotation.w;
        EXPECT_NEAR(std::sqrt(back.LengthSquared()), 1.0f, 1e-3f);
    }
}

// The codes are a stored format: pinned for a few rotations, so a change of ring constant, of a field's
// width or of its place shows.
TEST(Quaternion, CompressedCodesAreKnown) {
    struct Case {
        Quaternion q;
        uint32_t code32;
        uint64_t code64;
    };
    const Case cases[] = {
        {Quaternion(0.1f, 0.2f, 0.3f, 0.9f), 0x167111B0u, 0x0000692DBD4946D0ull},
        {Quaternion(-0.5f, 0.5f, -0.5f, 0.5f), 0x3FB26D3Du, 0x00005EB06C12B4F5ull},
        {Quaternion(0.6f, -0.1f, 0.05f, -0.79f), 0xCB1C1D3Du, 0x0000CD2971A574EAull},
        {Quaternion(0.0f, 0.7f, 0.1f, 0.7f), 0x000962D0u, 0x00000216C4008B50ull},
    };
    for (const Case& c : cases) {
        Quaternion copy = c.q;
        EXPECT_EQ(copy.Compress32(), c.code32) << c.q.x << "," << c.q.y << "," << c.q.z << "," << c.q.w;
        EXPECT_EQ(c.q.Compress64(), c.code64) << c.q.x << "," << c.q.y << "," << c.q.z << "," << c.q.w;
        // And the pinned codes are good ones: they decode to the rotation.
        Quaternion decoded32, decoded64;
        decoded32.Decompress32(c.code32);
        decoded64.Decompress64(c.code64);
        EXPECT_LT(RotationDegrees(decoded32, c.q.Normalized()), 2.5f);
        EXPECT_LT(RotationDegrees(decoded64, c.q.Normalized()), 0.05f);
    }
}

TEST(Quaternion, Compress64) {
    Quaternion d(1, 2, 3, 4);
    d.Decompress64(Quaternion().Compress64());
    ExpectQuaternion(d, Quaternion(), 0.0f);
    // W = 0 keeps the sign of w.
    d.Decompress64(Quaternion(0, 0, 0, -1).Compress64());
    ExpectQuaternion(d, Quaternion(0, 0, 0, -1), 0.0f);
    EXPECT_EQ(Quaternion(0, 0, 0, -1).Compress64() & 0xFFFFu, 8u);
    // Signs of the input, before the negation; compressing leaves the quaternion as it was.
    const Quaternion negative(-0.5f, 0.5f, -0.5f, -0.5f);
    EXPECT_EQ(negative.Compress64() & 0xFu, 0xDu);
    EXPECT_EQ(negative.w, -0.5f);

    // The same quaternion back, not only the same rotation, with a finer direction than the 32-bit form.
    for (const Quaternion& original : RandomRotations(500, 3)) {
        const uint64_t code = original.Compress64();
        EXPECT_EQ(code >> 48, 0u);
        Quaternion decoded;
        decoded.Decompress64(code);
        ExpectQuaternion(decoded, original, 1.5e-3f);
    }
}

TEST(Quaternion, AnyCodeDecodesToARotation) {
    // Codes no encoder writes (rings past the last, every bit set) still give finite unit rotations.
    for (uint32_t code : {0xFFFFFFFFu, 0xFFFFFFF8u, 0x80000008u, 0x00003FF8u, 0x12345678u}) {
        Quaternion q;
        q.Decompress32(code);
        EXPECT_TRUE(IsValidFloat(q.x) && IsValidFloat(q.y) && IsValidFloat(q.z) && IsValidFloat(q.w)) << code;
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-3f) << code;
    }
    for (uint64_t code : {~0ull, 0xFFFFFFFFFFFF0010ull, 0x0000FFFFFFFFFFF8ull, 0x123456789ABCDEF0ull}) {
        Quaternion q;
        q.Decompress64(code);
        EXPECT_TRUE(IsValidFloat(q.x) && IsValidFloat(q.y) && IsValidFloat(q.z) && IsValidFloat(q.w)) << code;
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-5f) << code;
    }
}

TEST(Quaternion, TextAndEquality) {
    String text;
    Quaternion().FormatText(text);
    EXPECT_EQ(text, "0.000000,0.000000,0.000000,1.000000");
    Quaternion q;
    q.ParseText("0.5,-0.5,0.25,0.75");
    ExpectQuaternion(q, Quaternion(0.5f, -0.5f, 0.25f, 0.75f), 0.0f);
    q.ParseText("2");
    ExpectQuaternion(q, Quaternion(2, 2, 2, 2), 0.0f);

    EXPECT_TRUE(Quaternion(0, 0, 0, 1).Equals(Quaternion(-0.0f, 0, 0, 1)));
    EXPECT_FALSE(Quaternion(0, 0, 0, 1).Equals(Quaternion(1e-30f, 0, 0, 1)));
}

} // namespace quaterniontest
