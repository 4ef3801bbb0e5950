// The tracks of values that own something, instantiated once.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/KeyframedValueMeta.h"

ENGINE_ANIMATED_VALUE_TYPES_OWNING(ENGINE_INSTANTIATE_KEYFRAMED_VALUE)
