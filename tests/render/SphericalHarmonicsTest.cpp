// Adding directional lights to nine-coefficient harmonics and taking the strongest one out again.

#include "GameEngine/render/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The light the harmonics give a surface with normal n (the plain polynomials, weights already folded in).
float Evaluate(const ShAccumulator& sh, const Vector3& n, int channel) {
    // The order must match that of the coefficients: index 0 is constant, 1 to 3 are y, z and x,
    // and 4 to 8 are quadratic.
    const float basis[9] = {1.0f, n.y, n.z, n.x, n.x * n.y, n.y * n.z, 3.0f * n.z * n.z - 1.0f, n.x * n.z,
                            n.x * n.x - n.y * n.y};
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i) sum += sh.mCoefficients[i][channel] * basis[i];
    return sum;
}

} // namespace

TEST(SphericalHarmonics, AWhiteLightAlongZIsTakenOutWhole) {
    ShAccumulator sh;
    SH::AddLight(sh, Vector3(0, 0, 1), Color(1, 1, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(sh.mCoefficients[0][0], SH::K0);
    // The lobe gives the full light facing the light and almost none facing away.
    EXPECT_NEAR(Evaluate(sh, Vector3(0, 0, 1), 0), 1.0f, 1e-4f);
    // Turning the normal around flips only the linear term here, so that term is (1 - 1/17) / 2 =
    // 8/17 and the others add up to 9/17.
    EXPECT_NEAR(Evaluate(sh, Vector3(0, 0, -1), 0), 1.0f / 17.0f, 1e-4f);

    Vector3 direction;
    Color color;
    SH::ExtractDominantLight(sh, direction, color);
    EXPECT_NEAR(direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    for (float c : {color.r, color.g, color.b, color.a}) EXPECT_NEAR(c, 1.0f, 1e-5f);
    // Extraction subtracts the light it found from the harmonics. This was the only light, so
    // nothing is left.
    for (const auto& coefficient : sh.mCoefficients)
        for (float c : coefficient) EXPECT_NEAR(c, 0.0f, 1e-6f);
}

TEST(SphericalHarmonics, TheDominantLightOfAColouredTiltedLight) {
    ShAccumulator sh;
    // (1, 2, -2) has length 3, so the division gives a unit vector.
    const Vector3 d = Vector3(1, 2, -2) / 3.0f;
    SH::AddLight(sh, d, Color(0.5f, 0.25f, 2.0f, 0.0f), 0.0f);
    Vector3 direction;
    Color color;
    SH::ExtractDominantLight(sh, direction, color);
    EXPECT_NEAR(direction.x, d.x, 1e-5f);
    EXPECT_NEAR(direction.y, d.y, 1e-5f);
    EXPECT_NEAR(direction.z, d.z, 1e-5f);
    EXPECT_NEAR(color.r, 0.5f, 1e-5f);
    EXPECT_NEAR(color.g, 0.25f, 1e-5f);
    EXPECT_NEAR(color.b, 2.0f, 1e-5f);
}

// A wrap of 1 scales the constant by 1.5, cuts the linear part from 2/3 to 1/2 of K1, and removes
// the quadratic part at indices 4 to 8.
TEST(SphericalHarmonics, WrapSoftensTheBands) {
    const Vector3 d(0, 0, 1);
    float plain[9], wrapped[9];
    SH::BasisWeights(d, 0.0f, plain);
    SH::BasisWeights(d, 1.0f, wrapped);
    EXPECT_FLOAT_EQ(wrapped[0], plain[0] * 1.5f);
    EXPECT_FLOAT_EQ(plain[2], SH::K1 * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(wrapped[2], SH::K1 * 0.5f);
    for (int i = 4; i < 9; ++i) EXPECT_EQ(wrapped[i], 0.0f) << i;

    // The one-channel form adds the same weights.
    float mono[9] = {};
    SH::AddLightMono(mono, Vector3(0.6f, 0.0f, 0.8f), 2.0f, 0.5f);
    ShAccumulator sh;
    // Only red is lit, with the same strength of 2, so channel 0 must match the one-channel
    // result.
    SH::AddLight(sh, Vector3(0.6f, 0.0f, 0.8f), Color(2, 0, 0, 0), 0.5f);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(mono[i], sh.mCoefficients[i][0]) << i;
}

// Index 0 is constant and index 6 quadratic, so there is no linear part to take a direction from.
// The result is then a black light along z, and the harmonics stay exactly as they were.
TEST(SphericalHarmonics, NoBandOneContentRemovesNothing) {
    ShAccumulator sh;
    sh.mCoefficients[0][0] = 0.7f;
    sh.mCoefficients[6][1] = 0.2f;
    const ShAccumulator before = sh;
    // Filled with other values so that the checks show both outputs are written in this case too.
    Vector3 direction(5, 5, 5);
    Color color(9, 9, 9, 9);
    SH::ExtractDominantLight(sh, direction, color);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 0.0f);
    EXPECT_EQ(direction.z, 1.0f);
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 0.0f);
    EXPECT_EQ(color.b, 0.0f);
    EXPECT_EQ(color.a, 0.0f);
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(sh.mCoefficients[i][c], before.mCoefficients[i][c]);
}
