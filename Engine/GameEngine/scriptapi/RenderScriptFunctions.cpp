#include "GameEngine/scriptapi/RenderScriptFunctions.h"

#include <cmath>
#include <cstdlib>

#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectPreloadManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/stream/ResourceAddress.h"

namespace renderscriptfunctions {

// RenderSetCurQualityLevel(level) -> true: effects requested from now on use the level's quality.
int RenderSetCurQualityLevel(lua_State* L) {
    SetCurQualityLevel(ScriptManager::GetIntegerArgument(L, 1));
    return scriptanswer::Boolean(L, true);
}

// RenderSetEffectPreloadRecordingEnabled(enabled): whether a recording may begin.
int RenderSetEffectPreloadRecordingEnabled(lua_State* L) {
    const bool enabled = ScriptManager::GetBoolArgument(L, 1);
    if (RxEffectPreloadManager* preloads = GetEffectPreloadManager()) preloads->SetRecordingEnabled(enabled);
    return scriptanswer::Nothing(L);
}

// RenderBeginEffectPreloadRecording(package) -> true when the recording into that package began.
int RenderBeginEffectPreloadRecording(lua_State* L) {
    const String name = lua_gettop(L) >= 1 ? ScriptManager::GetTextArgument(L, 1) : String();
    RxEffectPreloadManager* preloads = GetEffectPreloadManager();
    return scriptanswer::Boolean(L, preloads && preloads->BeginRecording(name));
}

// RenderEndEffectPreloadRecording(): writes the package and ends a running recording.
int RenderEndEffectPreloadRecording(lua_State* L) {
    if (RxEffectPreloadManager* preloads = GetEffectPreloadManager()) preloads->EndRecording();
    return scriptanswer::Nothing(L);
}

// RenderEffectPreloadPackage(package, timeOffset [, priority = 1]): replays a package; a handle of another
// type is no package.
int RenderEffectPreloadPackage(lua_State* L) {
    const Handle<RxEffectPreloadPackage> package = ScriptManager::GetHandleArgument<RxEffectPreloadPackage>(L, 1);
    const float offset = ScriptManager::GetNumberArgument(L, 2);
    const int32_t priority = lua_gettop(L) >= 3 ? ScriptManager::GetIntegerArgument(L, 3) : 1;
    RxEffectPreloadManager* preloads = GetEffectPreloadManager();
    if (preloads && !package.IsEmpty() && package.GetTypeDescription() == TypeDescriptionOf<RxEffectPreloadPackage>())
        preloads->PreloadPackage(package, offset, priority);
    return scriptanswer::Nothing(L);
}

// RenderPreloadShader(binary, bits...): makes the binary's effect for each further argument now. Numbers
// and texts are read as decimal integers; anything else counts as 0.
int RenderPreloadShader(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    Handle<RxEffectBinary> binary;
    if (!name.empty()) binary.SetName(ResourceAddress(name));
    if (RxEffectBinary* effects = binary.GetObject())
        for (int i = 2; i <= count; ++i) {
            uint32_t bits = 0;
            if (lua_type(L, i) == LUA_TNUMBER) {
                // Numbers past 64 bits (or not finite) name no variance rather than an undefined conversion.
                const lua_Number number = lua_tonumber(L, i);
                if (std::fabs(number) < 9.2e18) bits = uint32_t(int64_t(number));
            } else if (lua_type(L, i) == LUA_TSTRING)
                bits = uint32_t(std::strtoll(lua_tostring(L, i), nullptr, 10));
            effects->GetEffect(bits);
        }
    return scriptanswer::Nothing(L);
}

// RenderSetAgentSelectableAE(agent, selectable): the agent's after-effect flag; nothing for an agent without
// an after-effect.
int RenderSetAgentSelectableAE(lua_State* L) {
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    const bool selectable = ScriptManager::GetBoolArgument(L, 2);
    if (AfterEffect* effect = AfterEffect::GetAgentAfterEffect(agent)) effect->mSelectable = selectable;
    return scriptanswer::Nothing(L);
}

// RenderSetSelectDimAmountAE(amount) and RenderAfterEffectsOnOff(on): kept for the games that call them; they
// change nothing.
int RenderSetSelectDimAmountAE(lua_State* L) {
    (void)ScriptManager::GetNumberArgument(L, 1);
    return scriptanswer::Nothing(L);
}

int RenderAfterEffectsOnOff(lua_State* L) {
    (void)ScriptManager::GetBoolArgument(L, 1);
    return scriptanswer::Nothing(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"RenderSetCurQualityLevel", &RenderSetCurQualityLevel, "n", ScriptEmptyAnswer::eDefaultResult},
    {"RenderSetEffectPreloadRecordingEnabled", &RenderSetEffectPreloadRecordingEnabled, "b", ScriptEmptyAnswer::eNothing},
    {"RenderBeginEffectPreloadRecording", &RenderBeginEffectPreloadRecording, "|s", ScriptEmptyAnswer::eFalse},
    {"RenderEndEffectPreloadRecording", &RenderEndEffectPreloadRecording, "", ScriptEmptyAnswer::eNothing},
    {"RenderEffectPreloadPackage", &RenderEffectPreloadPackage, "hn|i", ScriptEmptyAnswer::eNothing},
    {"RenderPreloadShader", &RenderPreloadShader, "s*", ScriptEmptyAnswer::eNothing},
    {"RenderSetAgentSelectableAE", &RenderSetAgentSelectableAE, ".b", ScriptEmptyAnswer::eNothing},
    {"RenderSetSelectDimAmountAE", &RenderSetSelectDimAmountAE, "n", ScriptEmptyAnswer::eNothing},
    {"RenderAfterEffectsOnOff", &RenderAfterEffectsOnOff, "b", ScriptEmptyAnswer::eNothing},
};

} // namespace renderscriptfunctions

const ScriptFunctionList gRenderEffectScriptFunctions{nullptr, renderscriptfunctions::kEntries};
