// The tracks of resource handles, instantiated once.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/KeyframedValueMeta.h"

ENGINE_ANIMATED_VALUE_TYPES_HANDLES(ENGINE_INSTANTIATE_KEYFRAMED_VALUE)
ENGINE_INSTANTIATE_KEYFRAMED_VALUE(Handle<Chore>)
