/*
 * Solves polynomials, clamps and unpacks floats, and turns angles and planes into other forms. The
 * functions work on their arguments alone, and the solvers report through their return value how
 * far the output references hold roots. Intermediate steps move to double where the
 * single-precision result would suffer.
 */
#include "GameEngine/core/NumericRoutines.h"

#include <cmath>
#include <utility>

float ClampFloat(float x, float lo, float hi) {
    const float r = (x - lo >= 0.0f) ? x : lo;
    return (r - hi >= 0.0f) ? hi : r;
}

// Adding the root of d with the sign of b avoids subtracting nearly equal numbers; the second root
// follows from the product of the roots, c / a. For x² - 3x + 2, d = 1 and q = 2, giving 2 and 1.
bool SolveQuadratic(float a, float b, float c, float& r0, float& r1) {
    const float d = b * b - (4.0f * a) * c;
    if (!(d > 0.0f)) return false;
    const float s = b >= 0.0f ? 1.0f : -1.0f;
    const float q = -0.5f * (b + s * std::sqrt(d));
    r0 = q / a;
    r1 = c / q;
    return true;
}

namespace {

// The real cube root through a power with the exponent rounded to single precision, as the light probes
// were always solved.
double CubeRoot(double v) {
    constexpr double kThird = double(1.0f / 3.0f);
    return v < 0.0 ? -std::pow(-v, kThird) : std::pow(v, kThird);
}

} // namespace

// Dividing by a3 and putting x = t - A/3 leaves t³ + 3pt + 2q = 0, and the sign of d = q² + p³
// chooses the case. For x³ - 6x² + 11x - 6, p = -1/3, q = 0 and d = -1/27, so t is 1, 0, -1;
// taking off the shift of -2 gives 3, 2, 1.
int32_t SolveCubic(float a0, float a1, float a2, float a3, float& r0, float& r1, float& r2) {
    const float k = 1.0f / a3;
    const float A = k * a2, B = k * a1, C = k * a0;
    const double dA = A, dB = B, dC = C;
    const double shift = dA / 3.0;
    const float p = float((dB - dA * dA / 3.0) / 3.0);
    const float q = float((2.0 * dA * dA * dA / 27.0 - dB * dA / 3.0 + dC) / 2.0);
    const float d = q * q + p * p * p;
    constexpr float kEpsilon = 1e-6f;
    float t[3] = {0.0f, 0.0f, 0.0f};
    int32_t count;
    if (std::fabs(d) < kEpsilon) {
        if (std::fabs(q) < kEpsilon) {
            // A triple root: t stays 0 and the shift alone gives x.
            count = 1;
        } else {
            const float u = float(CubeRoot(double(-q)));
            t[0] = 2.0f * u;
            t[1] = -u;
            count = 2;
        }
    } else if (d < 0.0f) {
        const float phi = std::acos(-q / std::sqrt(-(p * p * p)));
        const float theta = phi / 3.0f;
        const float m = 2.0f * std::sqrt(-p);
        constexpr float kThirdPi = 1.0471976f;
        t[0] = m * std::cos(theta);
        t[1] = float(-double(m) * std::cos(double(theta) + double(kThirdPi)));
        t[2] = float(-double(m) * std::cos(double(theta) - double(kThirdPi)));
        count = 3;
    } else {
        // Both terms are non-negative and d is at least kEpsilon here, so s cannot be 0 in the
        // divisions below.
        const float s = float(CubeRoot(double(std::sqrt(d)) + double(std::fabs(q))));
        t[0] = q > 0.0f ? p / s - s : s - p / s;
        count = 1;
    }
    const float shiftF = float(shift);
    for (int32_t i = 0; i < count; ++i) t[i] -= shiftF;
    r0 = t[0];
    r1 = t[1];
    r2 = t[2];
    return count;
}

float DequantizeFloat(uint32_t v, uint32_t n, float lo, float hi) {
    if (lo > hi) std::swap(lo, hi);
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. With n = 8 the mask is
    // 255, so v = 0x180 keeps code 128 and lands at 128/255 of the range.
    const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (n == 0 ? 0u : ((1u << n) - 1u));
    const uint32_t code = v & mask;
    float x = mask ? float(double(lo) + double(code) * (double(hi) - double(lo)) / double(mask)) : lo;
    if (hi - x < 0.0f || x != x) x = hi;
    return (lo - x >= 0.0f) ? lo : x;
}

Vector3 SphericalToVector(float azimuth, float polar) {
    const float s = std::sin(polar);
    return Vector3(std::cos(azimuth) * s, std::sin(azimuth) * s, std::cos(polar));
}

Vector3& SphericalToVector(Vector3& out, float azimuth, float polar) {
    out = SphericalToVector(azimuth, polar);
    return out;
}

void FrustumPlanes::Transform(const Matrix4& m) {
    for (float* plane : mPlanes) {
        // Every new component needs all four old ones, so they are saved before the first is
        // overwritten.
        const float old[4] = {plane[0], plane[1], plane[2], plane[3]};
        for (int i = 0; i < 4; ++i)
            plane[i] = m.mEntries[i][0] * old[0] + m.mEntries[i][1] * old[1] + m.mEntries[i][2] * old[2] +
                       m.mEntries[i][3] * old[3];
    }
}
