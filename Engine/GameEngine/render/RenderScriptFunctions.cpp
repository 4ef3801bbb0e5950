/*
 * Lets scripts choose the effect quality level, through a table entry that ties the script name to
 * a function passing its integer argument on to SetCurQualityLevel.
 */
#include "GameEngine/render/RenderScriptFunctions.h"

#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"

namespace renderscriptfunctions {

// RenderSetCurQualityLevel(level): effects requested from now on use the level's quality.
int RenderSetCurQualityLevel(lua_State* L) {
    // Arguments are counted from 1, as on the Lua stack.
    SetCurQualityLevel(ScriptManager::GetIntegerArgument(L, 1));
    return scriptanswer::Nothing(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"RenderSetCurQualityLevel", &RenderSetCurQualityLevel, "i", ScriptEmptyAnswer::eNothing},
};

} // namespace renderscriptfunctions

const ScriptFunctionList gRenderEffectScriptFunctions{nullptr, renderscriptfunctions::kEntries};
