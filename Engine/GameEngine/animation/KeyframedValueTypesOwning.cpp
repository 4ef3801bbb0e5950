// The tracks of values that own something, instantiated once.

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_ANIMATED_VALUE_TYPES_OWNING(ENGINE_INSTANTIATE_KEYFRAMED_VALUE)
