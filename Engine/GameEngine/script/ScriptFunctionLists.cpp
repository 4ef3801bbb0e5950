#include "GameEngine/script/ScriptRegistration.h"

namespace {

// The "table" library's list comes first; then the globals. Add a subsystem's list in its place here.
const ScriptFunctionList* const kEngineLists[] = {
    &gScriptCoreFunctions,
    &gEngineScriptFunctions,
    &gInputScriptFunctions,
};

} // namespace

std::span<const ScriptFunctionList* const> EngineScriptFunctionLists() { return kEngineLists; }
