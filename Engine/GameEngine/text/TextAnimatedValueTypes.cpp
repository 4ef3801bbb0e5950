// The font handle's track and constant, instantiated once.

#include "GameEngine/text/TextAnimatedValueTypes.h"

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_INSTANTIATE_ANIMATED_VALUE(Handle<Font>)
