#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script function lists of the engine's own services, installed by ScriptFunctionLists.cpp.
extern const ScriptFunctionList gScriptFileFunctions;
extern const ScriptFunctionList gScriptQueryFunctions;
extern const ScriptFunctionList gScriptLoadFunctions;
extern const ScriptFunctionList gScriptRegistryFunctions;

