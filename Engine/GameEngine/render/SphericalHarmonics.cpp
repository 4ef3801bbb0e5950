/*
 * Adds one-channel lights to a set of nine harmonic weights and takes directional lights back out
 * of an accumulated one. ExtractDominantLight merely picks the direction; ExtractLight then does
 * the fit and changes the accumulator in place.
 */
#include "GameEngine/render/SphericalHarmonics.h"

#include <cmath>

namespace SH {

void AddLightMono(float sh[ShAccumulator::kCount], const Vector3& direction, float intensity, float wrap) {
    float w[ShAccumulator::kCount];
    BasisWeights(direction, wrap, w);
    for (int i = 0; i < ShAccumulator::kCount; ++i) sh[i] += intensity * w[i];
}

void ExtractLight(ShAccumulator& sh, const Vector3& direction, Color& color) {
    float e[ShAccumulator::kCount];
    BasisWeights(direction, 0.0f, e);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float norm = 0.0f;
    for (int i = 0; i < ShAccumulator::kCount; ++i) {
        for (int c = 0; c < 4; ++c) sum[c] += e[i] * sh.mCoefficients[i][c];
        // The fit per channel is dot(e, sh) / dot(e, e): a lone unwrapped light of red 2 along
        // this direction answers 2 and leaves its coefficients at about zero.
        norm += e[i] * e[i];
    }
    // norm is at least K0^2: band 0 never vanishes.
    for (float& s : sum) s /= norm;
    color = Color(sum[0], sum[1], sum[2], sum[3]);
    for (int i = 0; i < ShAccumulator::kCount; ++i)
        for (int c = 0; c < 4; ++c) sh.mCoefficients[i][c] -= e[i] * sum[c];
}

void ExtractDominantLight(ShAccumulator& sh, Vector3& direction, Color& color) {
    auto luminance = [](const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
    direction = Vector3(luminance(sh.mCoefficients[3]), luminance(sh.mCoefficients[1]), luminance(sh.mCoefficients[2]));
    color = Color(0.0f, 0.0f, 0.0f, 0.0f);
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
        direction = Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    const float s = direction.LengthSquared();
    // The squared length of a tiny vector can underflow to zero, so the division is skipped below
    // this bound.
    if (s >= 1e-20f) direction = direction / std::sqrt(s);
    ExtractLight(sh, direction, color);
}

} // namespace SH
