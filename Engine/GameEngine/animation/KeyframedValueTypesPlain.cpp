// The tracks of numbers, vectors, rotations and names, instantiated once.

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_ANIMATED_VALUE_TYPES_PLAIN(ENGINE_INSTANTIATE_KEYFRAMED_VALUE)
