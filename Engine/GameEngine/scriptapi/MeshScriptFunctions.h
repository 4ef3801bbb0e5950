#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions of meshes and textures, the photo functions (which do nothing here) and the
// particle emitter counters.
extern const ScriptFunctionList gMeshScriptFunctions;
