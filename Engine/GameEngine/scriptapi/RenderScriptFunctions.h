#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions of the effect layer: the render quality level.
extern const ScriptFunctionList gRenderEffectScriptFunctions;
