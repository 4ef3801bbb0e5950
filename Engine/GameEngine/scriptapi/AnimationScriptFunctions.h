#pragma once

#include "GameEngine/script/ScriptRegistration.h"

// The script functions of animated values: script enumerations.
extern const ScriptFunctionList gAnimationScriptFunctions;
