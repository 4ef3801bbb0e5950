// The dialog handle's track and constant, instantiated once.

#include "GameEngine/dlg/DlgAnimatedValueTypes.h"

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_INSTANTIATE_ANIMATED_VALUE(Handle<Dlg>)
