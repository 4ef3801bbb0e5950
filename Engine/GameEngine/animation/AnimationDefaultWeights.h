#pragma once

#include <cstdint>

class ResourceConcreteLocation;

// The weights an animated value receives when nothing weighs it: every entry 1.0. Evaluations read as many
// entries as their value has parts (a single value reads the first), so one table serves every value.
inline constexpr int32_t kAnimationDefaultWeightCount = 512;

// The table itself. It holds 1.0 everywhere from the start, so code that runs before engine start-up
// evaluates with full weights too.
const float* AnimationDefaultWeights();

// Sets every entry to 1.0; engine start-up runs it after the platform input mapper is built.
void AnimationDefaultWeightsInit();

// Writes the animation module's property file, "module_animation.prop", as an empty set: the module keeps no
// defaults of its own, but every agent module has its file. False when it cannot be written.
bool AnimationModuleCreateProperties(ResourceConcreteLocation* location);
