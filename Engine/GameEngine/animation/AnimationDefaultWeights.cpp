/*
 * Keeps one shared, file-local weight table, filled at compile time and refilled with the same
 * value on request, and hands an empty property set to the call for the module's property file.
 */
#include "GameEngine/animation/AnimationDefaultWeights.h"

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"

#include <array>

namespace {

constexpr std::array<float, kAnimationDefaultWeightCount> AllOnes() {
    std::array<float, kAnimationDefaultWeightCount> weights{};
    for (float& weight : weights) weight = 1.0f;
    return weights;
}

// constinit makes the compiler reject an initialiser that would have to run at start-up.
constinit std::array<float, kAnimationDefaultWeightCount> gWeights = AllOnes();

} // namespace

const float* AnimationDefaultWeights() { return gWeights.data(); }

void AnimationDefaultWeightsInit() { gWeights.fill(1.0f); }

bool AnimationModuleCreateProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    return LoadPropertySetFromLocation(location, String("module_animation.prop"), set);
}
