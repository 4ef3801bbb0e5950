#pragma once

// The font handle as an animated value: its keyframe track, compressed keys and constant, instantiated once
// in TextAnimatedValueTypes.cpp.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/text/Font.h"

ENGINE_EXTERN_ANIMATED_VALUE(Handle<Font>)
