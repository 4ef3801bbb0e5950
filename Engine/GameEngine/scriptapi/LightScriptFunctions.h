#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions that edit which light groups a light agent is in, and the one that tells which lights
// an agent's mesh object selected.
extern const ScriptFunctionList gLightScriptFunctions;
