// The scene script functions: asking for scenes to open, be added and be removed (the scene step of the next
// frame does it), looking scenes up, reading and changing the records a scene keeps of its agents, and the
// scene agent's settings.
//
// A scene argument is a scene resource name, a scene's handle table or an agent's table (its scene);
// GetSceneArgument (ScriptSceneArgument.h). Without a scene a function does nothing and answers what its entry says.
// Scenes are handed to scripts as the tables of their handles, which read back as scene arguments.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/AgentScriptSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include <vector>

extern "C" {
#include <lua.h>
}

namespace LuaSceneDetail {

int PushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

// The scene as scripts hold it: the table of its handle; nil without one.
int PushScene(lua_State* L, Scene* scene) {
    if (!scene || !scene->mpHandleObjectInfo) return PushNil(L);
    ScriptManager::PushHandleRecord(L, scene->mpHandleObjectInfo);
    return 1;
}

int PushAgent(lua_State* L, Agent* agent) {
    if (!agent) return PushNil(L);
    ScriptManager::PushObject(L, agent, TypeDescriptionOf<Agent>());
    return 1;
}

// A scene name as a resource name: the scene extension in place of any other.
String SceneResourceName(lua_State* L, int index) {
    String name = ScriptManager::GetTextArgument(L, index);
    if (name.empty()) return name;
    name.SetExtension(TypeDescriptionOf<Scene>()->mExtension);
    return name;
}

// The text run once the scene opened or was added: "name()" for a bare open, "f()" or f("arg") with a
// callback.
String CallbackText(lua_State* L, const String& sceneName, bool opening) {
    const int n = lua_gettop(L);
    if (n < 2) {
        if (!opening) return String();
        String text = sceneName;
        text.RemoveExtension();
        return text + "()";
    }
    if (!ScriptManager::IsStringArgument(L, 2)) return String();
    String text = ScriptManager::GetTextArgument(L, 2);
    if (n > 2 && ScriptManager::IsStringArgument(L, 3))
        return text + "(\"" + ScriptManager::GetTextArgument(L, 3) + "\")";
    if (text.find('(') == String::npos) text += "()";
    return text;
}

// The record an argument names in the scene: a name, or an agent's table (its name).
Scene::AgentInfo* ReadRecord(lua_State* L, int index, Scene* scene) {
    if (!scene) return nullptr;
    if (ScriptManager::IsStringArgument(L, index))
        return scene->FindAgentInfo(Symbol(ScriptManager::GetTextArgument(L, index)));
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index));
    return agent ? scene->FindAgentInfo(agent->mNameSymbol) : nullptr;
}

PropertySet* SceneAgentProps(Scene* scene) {
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    return agent ? agent->GetAgentProps() : nullptr;
}

// ---- Requests --------------------------------------------------------------------------------------------

// SceneOpen(name[, callback[, argument]]): every open scene closes and this one opens at the next frame.
int SceneOpen(lua_State* L) {
    const String name = SceneResourceName(L, 1);
    const String text = CallbackText(L, name, true);
    lua_settop(L, 0);
    if (name.empty()) {
        ScriptManager::ReportArgumentError("a scene name was expected", 1);
        return 0;
    }
    Scene::NotifyPreOpen(name);
    Scene::RequestOpen(ResourceAddress(name), text);
    return 0;
}

// SceneAdd(name[, callback[, argument]]): the scene opens beside the open ones at the next frame.
int SceneAdd(lua_State* L) {
    const String name = SceneResourceName(L, 1);
    const String text = CallbackText(L, name, false);
    lua_settop(L, 0);
    if (name.empty()) {
        ScriptManager::ReportArgumentError("a scene name was expected", 1);
        return 0;
    }
    Scene::RequestAdd(ResourceAddress(name), text);
    return 0;
}

// SceneRemove(name): the scene closes at the next frame.
int SceneRemove(lua_State* L) {
    const String name = SceneResourceName(L, 1);
    lua_settop(L, 0);
    if (!name.empty()) Scene::RequestRemove(Symbol(name));
    return 0;
}

// SceneRemoveAll(): every open scene closes now.
int SceneRemoveAll(lua_State* L) {
    lua_settop(L, 0);
    Scene::RemoveAllScenes();
    return 0;
}

// ScenePrepareToRender(name): kept for scripts that call it; nothing needs preparing.
int ScenePrepareToRender(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// ---- Agent records ---------------------------------------------------------------------------------------

constexpr uint32_t kPlacementAndVisibility = Scene::eAgentInfoPlacement | Scene::eAgentInfoVisibility;

// SceneCaptureAgentInfo(scene, agent[, flags]): the agent's placement (1), visibility (2) or both (anything
// else) become its record's start keys.
int SceneCaptureAgentInfo(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    uint32_t flags = kPlacementAndVisibility;
    if (lua_gettop(L) >= 3) {
        const int32_t given = ScriptManager::GetIntegerArgument(L, 3);
        if (given == 1 || given == 2) flags = uint32_t(given);
    }
    lua_settop(L, 0);
    if (scene && agent) scene->CaptureAgentInfo(agent, flags);
    return 0;
}

// SceneAddReference(scene, referenced): the scene lists the referenced scene (once) and shows its agents. A
// scene that cannot be had, or the scene itself, is refused.
int SceneAddReference(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const Handle<Scene> referenced = ScriptManager::GetHandleArgument<Scene>(L, 2);
    lua_settop(L, 0);
    if (!scene || !referenced.GetObject() || referenced.GetObject() == scene) return 0;
    scene->AddReferencedScene(referenced);
    return 0;
}

// SceneAddAgent(scene, name, props): a record of the name with the property set as its class, placed at the
// origin; its agent comes at once when the scene is open.
int SceneAddAgent(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    const Handle<PropertySet> props = ScriptManager::GetHandleArgument<PropertySet>(L, 3);
    lua_settop(L, 0);
    if (!scene || name.empty() || !PropertySet::LoadedSet(props)) return 0;
    Scene::AgentInfo* info = scene->AddAgentInfo(name, props);
    if (info && !info->mpAgent && scene->mbActive) {
        scene->CreateAgentFromInfo(info);
        Agent::SetupPendingAgents();
    }
    return 0;
}

// SceneSetAgentStartPosition(scene, name, x, y, z)
int SceneSetAgentStartPosition(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    Scene::AgentInfo* info =
        scene ? scene->FindAgentInfo(Symbol(ScriptManager::GetTextArgument(L, 2))) : nullptr;
    const Vector3 position(ScriptManager::GetNumberArgument(L, 3), ScriptManager::GetNumberArgument(L, 4),
                           ScriptManager::GetNumberArgument(L, 5));
    lua_settop(L, 0);
    if (info) info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), position, true);
    return 0;
}

// SceneSetAgentStartQuaternion(scene, name, x, y, z, w)
int SceneSetAgentStartQuaternion(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    Scene::AgentInfo* info =
        scene ? scene->FindAgentInfo(Symbol(ScriptManager::GetTextArgument(L, 2))) : nullptr;
    const Quaternion rotation(ScriptManager::GetNumberArgument(L, 3), ScriptManager::GetNumberArgument(L, 4),
                              ScriptManager::GetNumberArgument(L, 5), ScriptManager::GetNumberArgument(L, 6));
    lua_settop(L, 0);
    if (info) info->mAgentSceneProps.SetKeyValue<Quaternion>(AgentSceneKeys::StartRotation(), rotation, true);
    return 0;
}

// SceneDeleteAgent(scene, name): the agent (if it lives) and its record go now.
int SceneDeleteAgent(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    Scene::AgentInfo* info =
        scene ? scene->FindAgentInfo(Symbol(ScriptManager::GetTextArgument(L, 2))) : nullptr;
    lua_settop(L, 0);
    if (info) scene->DeleteAgentAndInfo(info);
    return 0;
}

// SceneSetWalkBoxes(scene, walkBoxes): the scene agent's "Walk Boxes".
int SceneSetWalkBoxes(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const Handle<WalkBoxes> boxes = ScriptManager::GetHandleArgument<WalkBoxes>(L, 2);
    lua_settop(L, 0);
    PropertySet* props = SceneAgentProps(scene);
    if (props && boxes.GetObject()) props->SetKeyValue<Handle<WalkBoxes>>(Symbol("Walk Boxes"), boxes, true);
    return 0;
}

// SceneHide(scene, hidden)
int SceneHide(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const bool hidden = ScriptManager::GetBoolArgument(L, 2);
    lua_settop(L, 0);
    if (scene) scene->SetHidden(hidden);
    return 0;
}

// SceneIsHidden(scene) -> whether it is hidden; nil without a scene.
int SceneIsHidden(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    return scene ? PushBool(L, scene->mbHidden) : PushNil(L);
}

// SceneGetCamera(scene) -> the agent carrying the scene's active camera; nil without one.
int SceneGetCamera(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = scene ? scene->GetActiveCamera() : nullptr;
    Agent* agent = camera ? camera->mpAgent.Get() : nullptr;
    return agent ? PushAgent(L, agent) : PushNil(L);
}

// SceneGetReferencedScene(scene[, index = 0]) -> the referenced scene at the index (from 0), or nil.
int SceneGetReferencedScene(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const int32_t index = lua_gettop(L) >= 2 ? ScriptManager::GetIntegerArgument(L, 2) : 0;
    lua_settop(L, 0);
    if (!scene || index < 0 || index >= scene->mReferencedScenes.GetSize()) return PushNil(L);
    return PushScene(L, scene->mReferencedScenes[index].GetObject());
}

// SceneGetSceneAgent(scene) -> the agent holding the scene's settings, or nil.
int SceneGetSceneAgent(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    return PushAgent(L, scene ? scene->GetSceneAgent() : nullptr);
}

// SceneFind(scene) -> the scene's handle, or nil.
int SceneFind(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    return PushScene(L, scene);
}

// SceneIsActive(scene) -> whether an open scene carries its name.
int SceneIsActive(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    return PushBool(L, scene && Scene::FindScene(Symbol(scene->GetName())) != nullptr);
}

// SceneIsActiveByName(name) -> whether an open scene carries the name, in any letter case.
int SceneIsActiveByName(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    return PushBool(L, !name.empty() && Scene::IsSceneOpenByName(name));
}

// SceneGetAgentSceneProps(scene, agent) -> the property set of the scene's record of the agent, or nil.
int SceneGetAgentSceneProps(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    Scene::AgentInfo* info = ReadRecord(L, 2, scene);
    lua_settop(L, 0);
    if (!info) return PushNil(L);
    ScriptManager::PushValue(L, &info->mAgentSceneProps, TypeDescriptionOf<PropertySet>());
    return 1;
}

// SceneGetAgentScenePropNames(scene, agent) -> one decimal name text per class of the record (separate
// results), or nil.
int SceneGetAgentScenePropNames(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    Scene::AgentInfo* info = ReadRecord(L, 2, scene);
    lua_settop(L, 0);
    if (!info) return PushNil(L);
    int pushed = 0;
    for (const Handle<PropertySet>& parent : info->mAgentSceneProps.GetParentList()) {
        if (!lua_checkstack(L, 1)) break;
        lua_pushstring(L, parent.GetObjectName().ToDecimalText());
        ++pushed;
    }
    return pushed;
}

// SceneGetBottomScene() -> the first open scene that is not hidden, or nil.
int SceneGetBottomScene(lua_State* L) {
    lua_settop(L, 0);
    return PushScene(L, Scene::GetBottomScene());
}

// SceneGetActiveSceneNames([fullNames]) -> {name, ...} of the open scenes in list order; the names carry
// their extension only when asked for.
int SceneGetActiveSceneNames(lua_State* L) {
    const bool full = lua_gettop(L) >= 1 && ScriptManager::GetBoolArgument(L, 1);
    lua_settop(L, 0);
    lua_createtable(L, 0, 0);
    int key = 0;
    for (Scene* scene = Scene::OpenSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene)) {
        String name = scene->GetName();
        if (!full) name.RemoveExtension();
        ScriptManager::PushText(L, name);
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// SceneSetRenderPriority(scene, priority): the scene agent's "Scene Render Priority".
int SceneSetRenderPriority(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const int32_t priority = ScriptManager::GetIntegerArgument(L, 2);
    lua_settop(L, 0);
    if (PropertySet* props = SceneAgentProps(scene))
        props->SetKeyValue<int32_t>(Symbol("Scene Render Priority"), priority, true);
    return 0;
}

// SceneRestoreAllAgents(scene): every live agent goes back to its record's start placement and visibility.
int SceneRestoreAllAgents(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    if (scene) scene->RestoreAllAgents(kPlacementAndVisibility);
    return 0;
}

// SceneGetAgentNames(scene) -> the record names, sorted; nothing without a scene.
int SceneGetAgentNames(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    if (!scene) return 0;
    Set<String> names;
    scene->AppendAgentNames(names);
    lua_createtable(L, int(names.size()), 0);
    int key = 0;
    for (const String& name : names) {
        ScriptManager::PushText(L, name);
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// Pushes the agents as a list at keys 1, 2, ...
int PushAgentList(lua_State* L, const std::vector<Agent*>& agents) {
    lua_createtable(L, int(agents.size()), 0);
    for (size_t i = 0; i < agents.size(); ++i) {
        PushAgent(L, agents[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// SceneGetAgents(scene) -> the live agents of the records, in record order; {} without a scene.
int SceneGetAgents(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    std::vector<Agent*> agents;
    if (scene)
        scene->mAgentList.ForEach([&](Scene::AgentInfo* info) {
            if (info->mpAgent) agents.push_back(info->mpAgent.Get());
        });
    return PushAgentList(L, agents);
}

// The game-selectable agents of the scene, in the selectables' list order; a filter may drop some.
template <class Keep>
std::vector<Agent*> SelectableAgentsOf(Scene* scene, Keep keep) {
    std::vector<Agent*> agents;
    if (!scene) return agents;
    for (Selectable* s = Selectable::GetHead(); s; s = s->GetNext()) {
        Agent* agent = s->GetAgent();
        if (s->IsGameSelectable() && agent && agent->GetScene() == scene && keep(*s, *agent)) agents.push_back(agent);
    }
    return agents;
}

// SceneGetSelectableAgents(scene) -> the scene's game-selectable agents; {} without a scene.
int SceneGetSelectableAgents(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    lua_settop(L, 0);
    return PushAgentList(L, SelectableAgentsOf(scene, [](const Selectable&, Agent&) { return true; }));
}

// SceneGetSelectableAgentsInCamera(scene, cameraAgent) -> those shown and inside that agent's camera view.
int SceneGetSelectableAgentsInCamera(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    auto* cameraAgent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    lua_settop(L, 0);
    Camera* camera = cameraAgent ? Camera::GetAgentCamera(cameraAgent) : nullptr;
    if (!camera) return PushAgentList(L, {});
    return PushAgentList(L, SelectableAgentsOf(scene, [camera](const Selectable& s, Agent& agent) {
                             return !agent.IsHidden() &&
                                    camera->IsBoxVisible(s.GetBoundingBox(), agent.GetWorldTransform(),
                                                         Vector3(1.0f, 1.0f, 1.0f));
                         }));
}

// SceneAddOnCameraChangeCallback(scene, functionName): called with the new camera agent's name.
int SceneAddOnCameraChangeCallback(lua_State* L) {
    Scene* scene = GetSceneArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    if (scene) scene->mCameraChangeCallbacks.push_back(name);
    return 0;
}

// ScenePreload(scene, seconds[, priority = 1[, now = false]]): the scene's listed resources are queued for
// loading, due in that many seconds; with now they are loaded before the call returns.
int ScenePreload(lua_State* L) {
    const int n = lua_gettop(L);
    Scene* scene = GetSceneArgument(L, 1);
    const float seconds = ScriptManager::GetNumberArgument(L, 2);
    const int32_t priority = n >= 3 ? ScriptManager::GetIntegerArgument(L, 3) : 1;
    const bool now = n >= 4 && ScriptManager::GetBoolArgument(L, 4);
    lua_settop(L, 0);
    PreloadPackage::RuntimeDataScene* package = scene ? scene->mhPreloadPackage.GetObjectIfPresent() : nullptr;
    if (package) package->Preload(seconds, priority - 1, now);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"SceneOpen", &SceneOpen, "s|ss", ScriptEmptyAnswer::eNothing},
    {"SceneAdd", &SceneAdd, "s|ss", ScriptEmptyAnswer::eNothing},
    {"SceneRemove", &SceneRemove, "s", ScriptEmptyAnswer::eNothing},
    {"SceneRemoveAll", &SceneRemoveAll, "", ScriptEmptyAnswer::eNothing},
    {"ScenePrepareToRender", &ScenePrepareToRender, "s", ScriptEmptyAnswer::eNothing},
    {"SceneCaptureAgentInfo", &SceneCaptureAgentInfo, "..|i", ScriptEmptyAnswer::eNothing},
    {"SceneAddReference", &SceneAddReference, "..", ScriptEmptyAnswer::eNothing},
    {"SceneAddAgent", &SceneAddAgent, ".s.", ScriptEmptyAnswer::eNothing},
    {"SceneSetAgentStartPosition", &SceneSetAgentStartPosition, ".snnn", ScriptEmptyAnswer::eNothing},
    {"SceneSetAgentStartQuaternion", &SceneSetAgentStartQuaternion, ".snnnn", ScriptEmptyAnswer::eNothing},
    {"SceneDeleteAgent", &SceneDeleteAgent, ".s", ScriptEmptyAnswer::eNothing},
    {"SceneSetWalkBoxes", &SceneSetWalkBoxes, "..", ScriptEmptyAnswer::eNothing},
    {"SceneHide", &SceneHide, ".b", ScriptEmptyAnswer::eNothing},
    {"SceneIsHidden", &SceneIsHidden, ".", ScriptEmptyAnswer::eNil},
    {"SceneGetCamera", &SceneGetCamera, ".", ScriptEmptyAnswer::eNil},
    {"SceneGetReferencedScene", &SceneGetReferencedScene, ".|i", ScriptEmptyAnswer::eNil},
    {"SceneGetSceneAgent", &SceneGetSceneAgent, ".", ScriptEmptyAnswer::eNil},
    {"SceneFind", &SceneFind, ".", ScriptEmptyAnswer::eNil},
    {"SceneIsActive", &SceneIsActive, ".", ScriptEmptyAnswer::eFalse},
    {"SceneIsActiveByName", &SceneIsActiveByName, "s", ScriptEmptyAnswer::eFalse},
    {"SceneGetAgentSceneProps", &SceneGetAgentSceneProps, "..", ScriptEmptyAnswer::eNil},
    {"SceneGetAgentScenePropNames", &SceneGetAgentScenePropNames, "..", ScriptEmptyAnswer::eNil},
    {"SceneGetBottomScene", &SceneGetBottomScene, "", ScriptEmptyAnswer::eNil},
    {"SceneGetActiveSceneNames", &SceneGetActiveSceneNames, "|b", ScriptEmptyAnswer::eDefaultResult},
    {"SceneSetRenderPriority", &SceneSetRenderPriority, ".i", ScriptEmptyAnswer::eNothing},
    {"SceneRestoreAllAgents", &SceneRestoreAllAgents, ".", ScriptEmptyAnswer::eNothing},
    {"SceneGetAgentNames", &SceneGetAgentNames, ".", ScriptEmptyAnswer::eNothing},
    {"SceneGetAgents", &SceneGetAgents, ".", ScriptEmptyAnswer::eDefaultResult},
    {"SceneGetSelectableAgents", &SceneGetSelectableAgents, ".", ScriptEmptyAnswer::eDefaultResult},
    {"SceneGetSelectableAgentsInCamera", &SceneGetSelectableAgentsInCamera, "..", ScriptEmptyAnswer::eDefaultResult},
    {"SceneAddOnCameraChangeCallback", &SceneAddOnCameraChangeCallback, ".s", ScriptEmptyAnswer::eNothing},
    {"ScenePreload", &ScenePreload, ".n|ib", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaSceneDetail

const ScriptFunctionList gSceneScriptFunctions{nullptr, LuaSceneDetail::kEntries};
