// The tracks of animation's resource handles, instantiated once.

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_ANIMATED_VALUE_TYPES_HANDLES(ENGINE_INSTANTIATE_KEYFRAMED_VALUE)
