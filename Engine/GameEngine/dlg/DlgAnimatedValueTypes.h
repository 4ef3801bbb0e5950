#pragma once

// The dialog handle as an animated value: its keyframe track, compressed keys and constant, instantiated once
// in DlgAnimatedValueTypes.cpp.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/dlg/Dlg.h"

ENGINE_EXTERN_ANIMATED_VALUE(Handle<Dlg>)
