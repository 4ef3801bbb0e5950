#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"

#include <bit>
#include <cmath>
#include <cstdint>

// A rotation: vector part x, y, z, then the scalar w. Default the identity (0, 0, 0, 1).
// The product q * r is the Hamilton product; applied to a vector it applies r first. Rotations are
// right-handed: (axis * sin(a/2), cos(a/2)) turns by a counter-clockwise looking down the axis.
// Nothing keeps a quaternion unit length unless it says it normalises.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Quaternion() = default;
    Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // (axis * sin(angle/2), cos(angle/2)), normalised.
    static Quaternion FromAxisAngle(const Vector3& axis, float angle);

    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
    Quaternion operator+(const Quaternion& o) const { return Quaternion(x + o.x, y + o.y, z + o.z, w + o.w); }
    Quaternion operator-(const Quaternion& o) const { return Quaternion(x - o.x, y - o.y, z - o.z, w - o.w); }
    Quaternion operator*(float f) const { return Quaternion(x * f, y * f, z * f, w * f); }
    float Dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float LengthSquared() const { return Dot(*this); }
    Quaternion Conjugate() const { return Quaternion(-x, -y, -z, w); }

    // Divides by the length when the squared length is at least 1e-20; a shorter quaternion becomes the
    // identity. In line: mixing and key tracks normalise per value, and the call would send the rotation
    // through memory.
    Quaternion& Normalize() {
        const float s = LengthSquared();
        if (s >= 1e-20f) [[likely]] {
            const float length = std::sqrt(s);
            x /= length;
            y /= length;
            z /= length;
            w /= length;
        } else {
            x *= 0.0f;
            y *= 0.0f;
            z *= 0.0f;
            w = 1.0f;
        }
        return *this;
    }
    Quaternion Normalized() const {
        Quaternion q(*this);
        return q.Normalize();
    }

    // t = 2 (q.xyz x v); out = v + w t + q.xyz x t.
    static Vector3& RotateVector(Vector3& out, const Vector3& v, const Quaternion& q);
    Vector3 Rotate(const Vector3& v) const {
        Vector3 out;
        return RotateVector(out, v, *this);
    }

    // Spherical interpolation from this (t = 0) to b (t = 1) along the shorter arc; not normalised.
    Quaternion& Slerp(const Quaternion& b, float t, Quaternion& out) const;
    static Quaternion& SlerpInto(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
    // The spline through four consecutive keys, from keys[1] (t = 0) to keys[2] (t = 1); t is clamped.
    static Quaternion CatmullRom(const Quaternion* keys, float t);

    // Rotation by ax about x, then ay about y, then az about z (q = qz * qy * qx), normalised.
    void SetEuler(float ax, float ay, float az);
    // The angles of the order x, then z, then y (q = qy * qz * qx); differs from SetEuler's order.
    void GetEuler(float& ax, float& ay, float& az) const;
    // Faces along the unit direction d (elevation from d.y, heading from d.x and d.z); a direction whose
    // length is not within 1e-6 of 1 leaves the quaternion unchanged.
    void SetFromDirection(const Vector3& d);
    // Axis (1, 0, 0) when the angle is within 1e-6 of 0 or of a full turn.
    void GetAxisAngle(Vector3& axis, float& angle) const;
    // The rotation vector: axis times angle.
    void SetFromRotationVector(const Vector3& v);
    void GetRotationVector(Vector3& out) const;

    // The length lies within [0.95, 1.05].
    bool IsNormalized() const;
    // False when one of the axes -x, y, z, turned by a and by b, ends up more than 89 degrees apart.
    static bool AxesWithin89Degrees(const Quaternion& a, const Quaternion& b);
    // The same test with the limit 0.015 * f degrees.
    static bool AxesWithin(const Quaternion& a, const Quaternion& b, float f);

    // 32-bit form: bits 0-2 signs of x, y, z, bits 3-13 the w code, bits 14-31 the direction code.
    // Compressing leaves this quaternion normalised.
    uint32_t Compress32();
    void Decompress32(uint32_t code);
    // The same layout as a stored value, decoded with exact sines (Compress32's decoder keeps its
    // polynomial, which misses the poles by a hair). Packing normalises a copy first (a rotation too
    // short to normalise packs as the identity).
    static uint32_t Pack32(const Quaternion& q);
    static Quaternion Unpack32(uint32_t code);
    // 64-bit form: bits 0-2 signs of x, y, z, bit 3 negative w, bits 4-15 the w code, bits 16-47 the
    // direction code.
    uint64_t Compress64() const;
    void Decompress64(uint64_t code);

    // Equal when all four floats compare equal.
    bool Equals(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    // "%f,%f,%f,%f"; the parse reads four comma-separated components (see ParseFloatList).
    void FormatText(String& out) const;
    void ParseText(const String& text);
};

// The Hamilton product: (q * r) applied to a vector applies r, then q.
inline Quaternion operator*(const Quaternion& q, const Quaternion& r) {
    return Quaternion(q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y + q.y * r.w + q.z * r.x - q.x * r.z,
                      q.w * r.z + q.z * r.w + q.x * r.y - q.y * r.x, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z);
}

inline Vector3& Quaternion::RotateVector(Vector3& out, const Vector3& v, const Quaternion& q) {
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = Cross(u, v) * 2.0f;
    const Vector3 c = Cross(u, t);
    out = Vector3(v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z);
    return out;
}

inline Quaternion& Quaternion::Slerp(const Quaternion& b, float t, Quaternion& out) const {
    // The shorter arc: a negative dot flips the signs of b and of the dot. The flip is an xor of the sign
    // bits, not a branch: for unrelated rotations the sign is a coin toss that a branch mispredicts half
    // the time. The values are exactly those of the negation.
    float d = Dot(b);
    const uint32_t flip = d < 0.0f ? 0x80000000u : 0u;
    const auto flipped = [flip](float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ flip); };
    d = flipped(d);
    const Quaternion to(flipped(b.x), flipped(b.y), flipped(b.z), flipped(b.w));
    float s0, s1;
    // At the ends the weights below come out exactly 0 and 1: a full blend (the common case) skips the
    // arc's sines.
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
    } else {
        // Nearly the same rotation: the straight line, which keeps the division away from sin 0.
        s0 = 1.0f - t;
        s1 = t;
    }
    out = Quaternion(s0 * x + s1 * to.x, s0 * y + s1 * to.y, s0 * z + s1 * to.z, s0 * w + s1 * to.w);
    return out;
}

inline Quaternion& Quaternion::SlerpInto(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    return a.Slerp(b, t, out);
}
