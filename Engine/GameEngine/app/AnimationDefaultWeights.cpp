/*
 * Keeps one shared weight table, constant-initialized to 1.0 so that even early static
 * initializers read ones; the init call sets every entry back to 1.0.
 */
#include "GameEngine/app/AnimationDefaultWeights.h"

#include <array>

namespace {

constexpr std::array<float, kAnimationDefaultWeightCount> AllOnes() {
    std::array<float, kAnimationDefaultWeightCount> weights{};
    for (float& weight : weights) weight = 1.0f;
    return weights;
}

constinit std::array<float, kAnimationDefaultWeightCount> gWeights = AllOnes();

} // namespace

const float* AnimationDefaultWeights() { return gWeights.data(); }

void AnimationDefaultWeightsInit() { gWeights.fill(1.0f); }
