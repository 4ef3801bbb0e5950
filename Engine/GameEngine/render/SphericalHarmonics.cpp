#include "GameEngine/render/SphericalHarmonics.h"

#include <cmath>

namespace SH {

void BasisWeights(const Vector3& d, float wrap, float out[ShAccumulator::kCount]) {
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

void AddLight(ShAccumulator& sh, const Vector3& direction, const Color& color, float wrap) {
    float w[ShAccumulator::kCount];
    BasisWeights(direction, wrap, w);
    for (int i = 0; i < ShAccumulator::kCount; ++i) {
        float* c = sh.mCoefficients[i];
        c[0] += color.r * w[i];
        c[1] += color.g * w[i];
        c[2] += color.b * w[i];
        c[3] += color.a * w[i];
    }
}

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
    if (s >= 1e-20f) direction = direction / std::sqrt(s);
    ExtractLight(sh, direction, color);
}

} // namespace SH
