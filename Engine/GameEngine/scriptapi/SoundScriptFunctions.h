#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The sound system's script functions.
extern const ScriptFunctionList gSoundScriptFunctions;
