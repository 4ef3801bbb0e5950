// The sound values' tracks and constants, instantiated once.

#include "GameEngine/sound/SoundAnimatedValueTypes.h"

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_SOUND_ANIMATED_VALUE_TYPES(ENGINE_INSTANTIATE_ANIMATED_VALUE)
