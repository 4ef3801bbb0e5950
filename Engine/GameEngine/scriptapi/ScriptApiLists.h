#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script function lists of the engine's own services, installed by ScriptFunctionLists.cpp.
extern const ScriptFunctionList gScriptFileFunctions;
extern const ScriptFunctionList gScriptQueryFunctions;
extern const ScriptFunctionList gScriptLoadFunctions;
extern const ScriptFunctionList gScriptRegistryFunctions;


class Symbol;
// Whether a resource set of the name exists, installed by the resource sets; none exist until then.
extern bool (*gpResourceSetExists)(const Symbol& name);
