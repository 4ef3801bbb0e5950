#pragma once

// The chore handle as an animated value: keyframe tracks only (no compressed keys, no constant), instantiated
// once in ChoreAnimatedValueTypes.cpp.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/chore/ChoreType.h"

ENGINE_EXTERN_KEYFRAMED_VALUE(Handle<Chore>)
