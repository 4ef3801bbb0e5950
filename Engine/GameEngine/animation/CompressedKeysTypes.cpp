// The compressed key tracks of animation's own value types, instantiated once.

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_ANIMATION_ANIMATED_VALUE_TYPES(ENGINE_INSTANTIATE_COMPRESSED_KEYS)
