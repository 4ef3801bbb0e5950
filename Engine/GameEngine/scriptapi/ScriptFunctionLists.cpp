#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/AnimationScriptFunctions.h"
#include "GameEngine/scriptapi/LightMapScriptFunctions.h"
#include "GameEngine/scriptapi/LightScriptFunctions.h"
#include "GameEngine/scriptapi/MeshScriptFunctions.h"
#include "GameEngine/scriptapi/RenderScriptFunctions.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ShaderScriptFunctions.h"
#include "GameEngine/scriptapi/SoundScriptFunctions.h"

namespace {

// The "table" library's list comes first; then the globals. Add a subsystem's list in its place here.
const ScriptFunctionList* const kEngineLists[] = {
    &gLuaTableFunctions,
    &gScriptCoreFunctions,
    &gEngineScriptFunctions,
    &gInputScriptFunctions,
    &gLuaStringFunctions,
    &gLuaThreadFunctions,
    &gLuaMathFunctions,
    &gLuaPropertyFunctions,
    &gLuaPropertyCallbackFunctions,
    &gLuaContainerFunctions,
    &gCursorScriptFunctions,
    &gCameraScriptFunctions,
    &gAgentScreenScriptFunctions,
    &gAgentSelectionScriptFunctions,
    &gAgentGeometryScriptFunctions,
    &gScriptFileFunctions,
    &gScriptQueryFunctions,
    &gScriptLoadFunctions,
    &gScriptRegistryFunctions,
    &gScriptResourceLocationFunctions,
    &gScriptResourceSetFunctions,
    &gScriptResourceFunctions,
    &gScriptBundleFunctions,
    &gAnimationScriptFunctions,
    &gWalkBoxesScriptFunctions,
    &gRulesScriptFunctions,
    &gIdleSlotScriptFunctions,
    &gSaveLoadScriptFunctions,
    &gAgentPropertyFunctions,
    &gAgentPlacementFunctions,
    &gAgentStateFunctions,
    &gAgentScriptFunctions,
    &gSceneScriptFunctions,
    &gPhysicsScriptFunctions,
    &gPathAgentScriptFunctions,
    &gRolloverScriptFunctions,
    &gControllerScriptFunctions,
    &gAnimationResourceScriptFunctions,
    &gLanguageScriptFunctions,
    &gScriptHttpFunctions,
    &gDlgSystemScriptFunctions,
    &gRenderEffectScriptFunctions,
    &gSoundScriptFunctions,
    &gScriptEventLogFunctions,
    &gWalkAnimatorScriptFunctions,
    &gDlgResourceScriptFunctions,
    &gScriptDocumentFunctions,
    &gScriptCredentialFunctions,
    &gSoundPlaybackScriptFunctions,
    &gActingScriptFunctions,
    &gMeshScriptFunctions,
    &gDlgQueryScriptFunctions,
    &gSubtitleScriptFunctions,
    &gScriptCloudFunctions,
    &gScriptHashFunctions,
    &gChoreScriptFunctions,
    &gDlgRunScriptFunctions,
    &gEngineSwitchScriptFunctions,
    &gScriptPlatformFunctions,
    &gScriptConsoleStubFunctions,
    &gScriptInstallFunctions,
    &gScriptMailFunctions,
    &gRenderControlScriptFunctions,
    &gLightScriptFunctions,
    &gShaderScriptFunctions,
    &gScriptSyncFsFunctions,
    &gTextScriptFunctions,
    &gDlgChoiceScriptFunctions,
    &gParticleScriptFunctions,
    &gDialogRunScriptFunctions,
    &gDialogStateScriptFunctions,
    &gDialogQueryScriptFunctions,
    &gLightMapScriptFunctions,
};

} // namespace

std::span<const ScriptFunctionList* const> EngineScriptFunctionLists() { return kEngineLists; }
