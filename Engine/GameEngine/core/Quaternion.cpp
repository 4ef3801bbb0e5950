#include "GameEngine/core/Quaternion.h"

#include "GameEngine/core/MathUtil.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/Polar.h"

#include <algorithm>
#include <cmath>

using EngineMath::Clamp;
using EngineMath::kDegreesPerRadian;
using EngineMath::TruncToInt32;
using EngineMath::TruncToInt64;

Quaternion Quaternion::FromAxisAngle(const Vector3& axis, float angle) {
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half)).Normalize();
}

namespace {

// Normalised linear step with the sign of q matched to p.
Quaternion SplineStep(const Quaternion& p, const Quaternion& q, float u) {
    const float s = p.Dot(q) >= 0.0f ? 1.0f : -1.0f;
    const Quaternion sp = p * s;
    return ((q - sp) * u + sp).Normalize();
}

} // namespace

Quaternion Quaternion::CatmullRom(const Quaternion* keys, float t) {
    t = Clamp(t, 0.0f, 1.0f);
    const Quaternion a = SplineStep(keys[0], keys[1], t + 1.0f);
    const Quaternion b = SplineStep(keys[1], keys[2], t);
    const Quaternion c = SplineStep(keys[2], keys[3], t - 1.0f);
    const Quaternion d = SplineStep(a, b, (t + 1.0f) * 0.5f);
    const Quaternion e = SplineStep(b, c, t * 0.5f);
    return SplineStep(d, e, t);
}

void Quaternion::SetEuler(float ax, float ay, float az) {
    const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
    const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
    const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
    w = cz * cy * cx + sz * sy * sx;
    x = cz * cy * sx - sz * sy * cx;
    y = sy * cx * cz + cy * sx * sz;
    z = cy * cx * sz - sy * sx * cz;
    Normalize();
}

void Quaternion::GetEuler(float& ax, float& ay, float& az) const {
    const float e = w * z + x * y;
    if (e > 0.499f || e < -0.499f) {
        // At a pole the x and y turns share one axis: all of it goes to y.
        const float f = e > 0.0f ? 2.0f : -2.0f;
        ay = f * std::atan2(x, w);
        az = e > 0.0f ? EngineMath::kHalfPi : -EngineMath::kHalfPi;
        ax = 0.0f;
        return;
    }
    ay = std::atan2(2.0f * y * w - 2.0f * x * z, 1.0f - 2.0f * y * y - 2.0f * z * z);
    az = std::asin(2.0f * e);
    ax = std::atan2(2.0f * x * w - 2.0f * y * z, 1.0f - 2.0f * x * x - 2.0f * z * z);
}

void Quaternion::SetFromDirection(const Vector3& d) {
    const float length = d.Length();
    if (length < 0.999999f || length > 1.000001f) return;
    // A unit direction may carry a y a hair beyond 1: asin would answer NaN.
    SetEuler(-std::asin(Clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f);
}

void Quaternion::GetAxisAngle(Vector3& axis, float& angle) const {
    // A w a hair beyond 1 (rounding of a near-identity rotation) must not turn into NaN.
    angle = 2.0f * std::acos(Clamp(w, -1.0f, 1.0f));
    if ((angle > -1e-6f && angle < 1e-6f) || (angle > 6.2831845f && angle < 6.2831864f)) {
        axis = Vector3(1.0f, 0.0f, 0.0f);
        return;
    }
    const float s = std::sin(angle * 0.5f);
    axis = Vector3(x / s, y / s, z / s).Normalized();
}

void Quaternion::SetFromRotationVector(const Vector3& v) {
    const float theta = v.Length();
    w = std::cos(theta * 0.5f);
    // The series of sin(theta/2)/theta near 0.
    const float s = theta < 0.06499675f ? 0.5f - theta * theta * 0.020833334f : std::sin(theta * 0.5f) / theta;
    x = v.x * s;
    y = v.y * s;
    z = v.z * s;
}

void Quaternion::GetRotationVector(Vector3& out) const {
    const float d = std::sqrt(x * x + y * y + z * z);
    if (d < 0.001f) {
        out = Vector3();
        return;
    }
    const float f = 2.0f * std::acos(Clamp(w, -1.0f, 1.0f)) / d;
    out = Vector3(x * f, y * f, z * f);
}

bool Quaternion::IsNormalized() const {
    const float length = std::sqrt(LengthSquared());
    return length >= 0.95f && length <= 1.05f;
}

namespace {

bool AxesWithinDegrees(const Quaternion& a, const Quaternion& b, float limit) {
    const Vector3 axes[3] = {Vector3(-1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
    for (const Vector3& axis : axes) {
        const float dot = Dot(a.Rotate(axis), b.Rotate(axis));
        if (dot >= 1.0f) continue;
        // Opposite axes can give a dot a hair below -1; acos of that is NaN, which would pass the test.
        const float degrees = std::acos(std::max(dot, -1.0f)) * kDegreesPerRadian;
        if (degrees > limit) return false;
    }
    return true;
}

} // namespace

bool Quaternion::AxesWithin(const Quaternion& a, const Quaternion& b, float f) {
    return AxesWithinDegrees(a, b, 0.015f * f);
}

bool Quaternion::AxesWithin89Degrees(const Quaternion& a, const Quaternion& b) {
    return AxesWithinDegrees(a, b, 89.0f);
}

// ---- Compressed forms ---------------------------------------------------------------------------------

namespace {

// sin on [0, pi/2] by the polynomial of the compressed forms, capped at 1.
float PolySin(float u) {
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float u5 = u3 * u2;
    const float u7 = u5 * u2;
    return std::min(u - 0.16666657f * u3 + 0.008332208f * u5 - 0.00019516895f * u7, 1.0f);
}

// The length of the vector part, 1 when it is too short to divide by.
float VectorLength(const Quaternion& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z;
    return s < 1e-20f ? 1.0f : std::sqrt(s);
}

// The unit direction that ring k, step b of the 32-bit form decodes to. Ring k holds 2k + 1 steps of
// elevation at the azimuth (510 - k)/510 of a quarter turn.
Vector3 RingDirection(int32_t k, int32_t b) {
    const float h = static_cast<float>(510 - k) * (1.0f / 510.0f) * EngineMath::kHalfPi;
    const float divisor = static_cast<float>((k + 1) * (k + 1) - k * k - 1);
    const float l = divisor >= 1e-6f ? static_cast<float>(b) / divisor * 90.0f * 0.017453292f : 0.0f;
    const float sinH = PolySin(h), cosH = std::sqrt(1.0f - sinH * sinH);
    const float sinL = PolySin(l), cosL = std::sqrt(1.0f - sinL * sinL);
    return Vector3(cosH * cosL, sinH * cosL, sinL);
}

// The same ring and step through the library's sine and cosine: the packed word of constant values, whose
// poles decode exactly (ring 0 is the y axis, not a hair off it).
Vector3 ExactRingDirection(int32_t k, int32_t b) {
    const float h = static_cast<float>(510 - k) * (1.0f / 510.0f) * EngineMath::kHalfPi;
    const float l = k > 0 ? static_cast<float>(b) / static_cast<float>(2 * k) * EngineMath::kHalfPi : 0.0f;
    return Vector3(std::cos(h) * std::cos(l), std::sin(h) * std::cos(l), std::sin(l));
}

using RingDecoder = Vector3 (*)(int32_t k, int32_t b);

float DistanceSquared(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared(); }

// The 32-bit layout, with the direction of ring k, step b given by `ring`.
uint32_t Encode32(const Quaternion& normalized, RingDecoder ring) {
    Quaternion c = normalized;
    if (c.w < 0.0f) c = -c;
    uint32_t code = (c.x < 0.0f ? 1u : 0u) | (c.y < 0.0f ? 2u : 0u) | (c.z < 0.0f ? 4u : 0u);
    const float ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z);

    // 1 - w is never negative for a normalised w, but rounding may leave w a hair above 1.
    const uint32_t wCode = static_cast<uint32_t>(TruncToInt32(std::sqrt(std::max(1.0f - c.w, 0.0f)) * 2047.0f));
    code |= (wCode & 0x7FF) << 3;

    const float a = VectorLength(c);
    if (!(a > 0.0f)) return code;

    // The ring from the azimuth in the xy plane, the step from the elevation.
    const float e = std::fabs(std::atan2(ay / a, ax / a)) * kDegreesPerRadian * 0.011111111f * 510.0f;
    int32_t bestK = 510 - TruncToInt32(e);
    const float f = std::fabs(std::asin(az / a)) * kDegreesPerRadian * 0.011111111f;
    int32_t bestB = TruncToInt32(f * static_cast<float>((bestK + 1) * (bestK + 1) - bestK * bestK - 1));

    // Rings near the y axis hold few elevation steps (ring 0 only one, so every direction in the yz plane
    // would come back as y). The decoder accepts any ring, so look further in for the code whose decoded
    // direction is nearest. Moving a ring costs azimuth: stop once that alone is farther than the best.
    const Vector3 d(ax / a, ay / a, az / a);
    if (wCode != 0 && d.LengthSquared() > 0.5f) {
        float best = DistanceSquared(ring(bestK, bestB), d);
        const float azimuth = std::atan2(d.y, d.x);
        const float elevation = std::asin(std::min(d.z, 1.0f));
        const float cosElevation = std::sqrt(std::max(1.0f - d.z * d.z, 0.0f));
        for (int32_t k = std::max(bestK - 1, 0); k <= 510 && best > 0.0f; ++k) {
            const float h = static_cast<float>(510 - k) * (1.0f / 510.0f) * EngineMath::kHalfPi;
            if (h < azimuth) {
                // The distance from d to the half plane of this ring's azimuth, less the decoder's error.
                const float bound = cosElevation * std::sin(azimuth - h) - 2e-4f;
                if (bound > 0.0f && bound * bound > best) break;
            }
            const int32_t steps = 2 * k;
            const int32_t b = std::clamp(static_cast<int32_t>(std::lround(elevation / EngineMath::kHalfPi * static_cast<float>(steps))), 0, steps);
            const float distance = DistanceSquared(ring(k, b), d);
            if (distance < best) {
                best = distance;
                bestK = k;
                bestB = b;
            }
        }
    }
    const uint32_t n = static_cast<uint32_t>(bestK * bestK + bestB);
    return code | (n & 0x3FFFF) << 14;
}

Quaternion Decode32(uint32_t code, RingDecoder ring) {
    const uint32_t wCode = (code >> 3) & 0x7FF;
    if (wCode == 0) return Quaternion();
    const float wf = static_cast<float>(wCode) * (1.0f / 2047.0f);
    const float qw = 1.0f - wf * wf;
    const float s = std::sqrt(1.0f - qw * qw);

    const uint32_t n = code >> 14;
    const int32_t k = static_cast<int32_t>(std::floor(std::sqrt(static_cast<float>(n))));
    const Vector3 direction = ring(k, static_cast<int32_t>(n) - k * k);
    Quaternion q(direction.x * s, direction.y * s, direction.z * s, qw);
    if (code & 1) q.x = -q.x;
    if (code & 2) q.y = -q.y;
    if (code & 4) q.z = -q.z;
    return q;
}

} // namespace

uint32_t Quaternion::Compress32() {
    Normalize();
    return Encode32(*this, &RingDirection);
}

void Quaternion::Decompress32(uint32_t code) { *this = Decode32(code, &RingDirection); }

uint32_t Quaternion::Pack32(const Quaternion& q) { return Encode32(q.Normalized(), &ExactRingDirection); }

Quaternion Quaternion::Unpack32(uint32_t code) { return Decode32(code, &ExactRingDirection); }

uint64_t Quaternion::Compress64() const {
    uint64_t code = (x < 0.0f ? 1u : 0u) | (y < 0.0f ? 2u : 0u) | (z < 0.0f ? 4u : 0u);
    Quaternion c = Normalized();
    if (c.w < 0.0f) {
        c = -c;
        code |= 8;
    }
    const uint64_t wCode = static_cast<uint64_t>(TruncToInt64(std::sqrt(std::max(1.0f - c.w, 0.0f)) * 4095.0f));
    code |= (wCode & 0xFFF) << 4;

    const float a = VectorLength(c);
    Polar polar;
    polar.SetFromVector(Vector3(std::fabs(c.x) / a, std::fabs(c.y) / a, std::fabs(c.z) / a));
    const float phi = std::fabs(polar.mPhi) * kDegreesPerRadian;
    const float theta = std::fabs(polar.mTheta) * kDegreesPerRadian;
    const int64_t k = std::clamp<int64_t>(65534 - TruncToInt64(phi / 90.0f * 65534.0f), 0, 65534);
    const int64_t steps = (k + 1) * (k + 1) - k * k - 1;
    const int64_t n = k * k + TruncToInt64(static_cast<float>(steps) * theta / 90.0f);
    return code | (static_cast<uint64_t>(n) & 0xFFFFFFFFull) << 16;
}

void Quaternion::Decompress64(uint64_t code) {
    const bool negativeW = (code & 8) != 0;
    const uint64_t wCode = (code >> 4) & 0xFFF;
    if (wCode == 0) {
        *this = Quaternion(0.0f, 0.0f, 0.0f, negativeW ? -1.0f : 1.0f);
        return;
    }
    const float wf = static_cast<float>(wCode) / 4095.0f;
    const float qw = 1.0f - wf * wf;

    const int64_t n = static_cast<int64_t>((code >> 16) & 0xFFFFFFFFull);
    const int64_t k = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    const float elevation = static_cast<float>(65534 - k) / 65534.0f * 90.0f;
    const int64_t steps = (k + 1) * (k + 1) - k * k - 1;
    const float azimuth = steps > 0 ? static_cast<float>(n - k * k) / static_cast<float>(steps) * 90.0f : 0.0f;

    const Polar polar(1.0f, azimuth * EngineMath::kRadiansPerDegree, elevation * EngineMath::kRadiansPerDegree);
    const Vector3 direction = polar.ToVector() * std::sqrt(1.0f - qw * qw);
    x = (code & 1) ? -direction.x : direction.x;
    y = (code & 2) ? -direction.y : direction.y;
    z = (code & 4) ? -direction.z : direction.z;
    w = negativeW ? -qw : qw;
    Normalize();
}

// ---- Text ---------------------------------------------------------------------------------------------

void Quaternion::FormatText(String& out) const {
    const float v[4] = {x, y, z, w};
    out = FormatFloatList(v, 4);
}

void Quaternion::ParseText(const String& text) {
    float v[4];
    ParseFloatList(text, v, 4);
    *this = Quaternion(v[0], v[1], v[2], v[3]);
}
