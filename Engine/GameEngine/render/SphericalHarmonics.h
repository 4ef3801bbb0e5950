#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

// Incoming light as nine spherical-harmonic coefficients (three bands), red, green, blue and alpha each.
// Coefficient order: band 0; band 1 as y, z, x; band 2 as xy, yz, (3z^2 - 1), xz, (x^2 - y^2). The weights
// fold the cosine lobe in, so evaluating the plain polynomials at a normal gives the diffuse light there.
struct ShAccumulator {
    static constexpr int kCount = 9;
    float mCoefficients[kCount][4] = {};

    void Clear() { *this = ShAccumulator(); }
};

namespace SH {

constexpr float K0 = 0.23529409f;
constexpr float K1 = 0.70588231f;
constexpr float K2 = 3.5294113f;
constexpr float K3 = 0.29411766f;
constexpr float K4 = 0.88235283f;

// The nine weights of a unit direction; wrap (0 = none) softens the lobe towards the back. Inline: every lit
// draw adds a dozen lights.
inline void BasisWeights(const Vector3& d, float wrap, float out[ShAccumulator::kCount]) {
    const float band1 = K1 * (2.0f / 3.0f - wrap / 6.0f);
    const float u = 0.25f - 0.25f * wrap;
    out[0] = K0 * (wrap * 0.5f + 1.0f);
    out[1] = band1 * d.y;
    out[2] = band1 * d.z;
    out[3] = band1 * d.x;
    out[4] = K2 * u * d.x * d.y;
    out[5] = K2 * u * d.y * d.z;
    out[6] = K3 * u * (3.0f * d.z * d.z - 1.0f);
    out[7] = K2 * u * d.x * d.z;
    out[8] = K4 * u * (d.x * d.x - d.y * d.y);
}

// Adds a directional light arriving from `direction` (unit, pointing towards the light).
inline void AddLight(ShAccumulator& sh, const Vector3& direction, const Color& color, float wrap) {
    float w[ShAccumulator::kCount];
    BasisWeights(direction, wrap, w);
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    for (int i = 0; i < ShAccumulator::kCount; ++i)
        for (int c = 0; c < 4; ++c) sh.mCoefficients[i][c] += rgba[c] * w[i];
}
void AddLightMono(float sh[ShAccumulator::kCount], const Vector3& direction, float intensity, float wrap);

// Removes the least-squares fit of one directional light along `direction` and answers its colour.
void ExtractLight(ShAccumulator& sh, const Vector3& direction, Color& color);
// The same along the direction the band-1 coefficients point to; (0, 0, 1) and colour 0, removing nothing,
// when they hold no light.
void ExtractDominantLight(ShAccumulator& sh, Vector3& direction, Color& color);

} // namespace SH
