// The chore handle's track, instantiated once.

#include "GameEngine/chore/ChoreAnimatedValueTypes.h"

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_INSTANTIATE_KEYFRAMED_VALUE(Handle<Chore>)
