#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions that edit which light groups a light agent is in.
extern const ScriptFunctionList gLightScriptFunctions;
