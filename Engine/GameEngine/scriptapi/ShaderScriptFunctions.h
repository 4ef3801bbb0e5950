#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions that light and texture an agent's mesh: its lighting group, the motion, hiding and
// replacing of its textures, its constant alpha and its toon outline colours.
extern const ScriptFunctionList gShaderScriptFunctions;
