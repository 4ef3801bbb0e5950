// The render values' tracks and constants, instantiated once.

#include "GameEngine/render/RenderAnimatedValueTypes.h"

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_RENDER_ANIMATED_VALUE_TYPES(ENGINE_INSTANTIATE_ANIMATED_VALUE)
