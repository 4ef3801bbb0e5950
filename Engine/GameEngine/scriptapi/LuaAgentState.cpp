// Script functions over an agent's state: visibility, flags, its record's place in the scene, its scene, its
// mover, its destroy callbacks and the modules that animate and draw it.

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <algorithm>
#include <climits>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace LuaAgentStateDetail {

using scriptanswer::Nothing;
using scriptanswer::Nil;
using scriptanswer::Boolean;

Agent* AgentArgument(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

// The hidden state and its mirror "Runtime: Visible" in the runtime set.
void Hide(Agent& agent, bool hidden) {
    agent.SetHidden(hidden);
    if (PropertySet* runtime = agent.GetRuntimeProps())
        runtime->SetKeyValue<bool>(AgentSceneKeys::RuntimeVisible(), !hidden, true);
}

// AgentHide(agent, hidden[, attached too])
int AgentHide(lua_State* L) {
    const int count = lua_gettop(L);
    Agent* agent = AgentArgument(L, 1);
    const bool hidden = lua_toboolean(L, 2) != 0;
    const bool attached = count > 2 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (!agent) return 0;
    if (agent->mbHidden != hidden) Hide(*agent, hidden);
    // The agents hanging below follow, with their own mirrors.
    if (attached) agent->PropagateHidden(hidden, nullptr);
    return 0;
}

// AgentIsHidden(agent)
int AgentIsHidden(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? Boolean(L, agent->mbHidden) : Nil(L);
}

// AgentIsReferenced(agent): the record came from a referenced scene.
int AgentIsReferenced(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? Boolean(L, agent->mbReferenced) : Nil(L);
}

// AgentIsValid(agent): true for a live agent, else nil (not false).
int AgentIsValid(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? Boolean(L, true) : Nil(L);
}

// AgentInsert(agent, other): the first agent's record moves just before the other's, in the other's scene.
int AgentInsert(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Agent* other = AgentArgument(L, 2);
    Scene* scene = other ? other->GetScene() : nullptr;
    if (agent && scene) scene->InsertAgentInfoBefore(agent->mName, other->mName);
    return Nothing(L);
}

// AgentGetScene(agent): the scene's resource, as its script object.
int AgentGetScene(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Scene* scene = agent ? agent->GetScene() : nullptr;
    HandleObjectInfo* record = scene ? scene->mpHandleObjectInfo : nullptr;
    lua_settop(L, 0);
    if (!record) return Nil(L);
    ScriptManager::PushHandleRecord(L, record);
    return 1;
}

// AgentGetCamera(agent): the agent holding the active camera of the agent's scene.
int AgentGetCamera(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Camera* camera = agent ? agent->GetCamera() : nullptr;
    Agent* holder = camera ? camera->mpAgent.Get() : nullptr;
    lua_settop(L, 0);
    if (!holder) return Nil(L);
    ScriptManager::PushObject(L, holder, TypeDescriptionOf<Agent>());
    return 1;
}

// The agent's mover, made and attached under the empty name when it has none.
Mover* GetOrCreateMover(Agent& agent) {
    Node* node = agent.GetNode();
    if (!node) return nullptr;
    if (Mover* mover = node->FindObjData<Mover>(Symbol())) return mover;
    MetaClassDescription* type = TypeDescriptionOf<Mover>();
    auto* mover = static_cast<Mover*>(type->New());
    if (!mover) return nullptr;
    if (!node->AddObjData(mover, type, Symbol())) {
        type->Delete(mover);
        return nullptr;
    }
    return mover;
}

// AgentEnableMover(agent, enable)
int AgentEnableMover(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const bool enable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (!agent) {
        ScriptManager::ReportArgumentError("no agent of that name", 1);
        return 0;
    }
    if (Mover* mover = GetOrCreateMover(*agent)) {
        mover->SetAgent(agent);
        if (enable)
            mover->mFlags &= ~uint32_t(Mover::eDisabled);
        else
            mover->mFlags |= Mover::eDisabled;
    }
    return 0;
}

// AgentAddOnDestroyCallback(agent, function): called with the agent when it is destroyed.
int AgentAddOnDestroyCallback(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    if (agent && lua_type(L, 2) == LUA_TFUNCTION)
        agent->mOnDestroyCallbacks.AddLuaFunction(L, 2);
    else if (agent)
        ScriptManager::ReportArgumentError("a function was expected", 2);
    return Nothing(L);
}

AnimationManager* ManagerOf(Agent* agent) {
    return agent ? AnimationManager::GetForAgent(agent->GetNode(), Symbol(), false) : nullptr;
}

// AgentGetControllers(agent): the controllers the agent's animation manager serves, as an array.
int AgentGetControllers(lua_State* L) {
    AnimationManager* manager = ManagerOf(AgentArgument(L, 1));
    lua_settop(L, 0);
    // Copied first: pushing may run the collector, whose finalisers may release controllers.
    std::vector<Ptr<PlaybackController>> controllers;
    if (manager) controllers.assign(manager->mpControllers.begin(), manager->mpControllers.end());
    lua_createtable(L, int(controllers.size()), 0);
    int index = 0;
    for (const Ptr<PlaybackController>& controller : controllers) {
        if (!controller) continue;
        ScriptManager::PushValue(L, controller.Get(), TypeDescriptionOf<PlaybackController>());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// AgentGetPriorityOfHighestPriorityContoller(agent): the lowest int32 while no controller animates it.
int AgentGetPriorityOfHighestPriorityContoller(lua_State* L) {
    AnimationManager* manager = ManagerOf(AgentArgument(L, 1));
    lua_settop(L, 0);
    int32_t highest = INT_MIN;
    if (manager)
        for (const Ptr<PlaybackController>& controller : manager->mpControllers)
            if (controller) highest = std::max(highest, controller->mPriority);
    lua_pushinteger(L, highest);
    return 1;
}

// AgentHasAlphaBlendedTexture(agent): true when the agent's mesh render object is forced to draw as alpha,
// or when a triangle set of its mesh blends by alpha; false without a mesh render object.
int AgentHasAlphaBlendedTexture(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    RenderObject_Mesh* object = agent ? RenderObject_Mesh::GetAgentMesh(agent) : nullptr;
    if (!object) return Boolean(L, false);
    if (object->mbForceAsAlpha) return Boolean(L, true);
    const D3DMesh* mesh = object->GetMeshInstance(0).mhD3DMesh.GetObject();
    bool blended = false;
    if (mesh)
        for (const D3DMesh::TriangleSet& set : mesh->mTriangleSets)
            blended = blended || set.mAlphaMode == BlendMode::eAlpha;
    return Boolean(L, blended);
}

// AgentRestore(agent[, mode]): the agent back in its start state as its record says: without a mode its
// placement and visibility, a mode of 1 or less its placement (position, orientation and attachment), of 2
// or more its visibility.
int AgentRestore(lua_State* L) {
    const int count = lua_gettop(L);
    Agent* agent = AgentArgument(L, 1);
    uint32_t flags = 0x0FFFFFFF;
    if (count >= 2) flags = ScriptManager::GetNumberArgument(L, 2) >= 2.0f ? Scene::eAgentInfoVisibility
                                                                          : Scene::eAgentInfoPlacement;
    lua_settop(L, 0);
    if (Scene* scene = agent ? agent->GetScene() : nullptr) scene->RestoreAgentInfo(agent, flags);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentHide", &AgentHide, ".b|b", ScriptEmptyAnswer::eNothing},
    {"AgentRestore", &AgentRestore, ".|n", ScriptEmptyAnswer::eNothing},
    {"AgentIsHidden", &AgentIsHidden, ".", ScriptEmptyAnswer::eNil},
    {"AgentIsReferenced", &AgentIsReferenced, ".", ScriptEmptyAnswer::eNil},
    {"AgentIsValid", &AgentIsValid, ".", ScriptEmptyAnswer::eNil},
    {"AgentInsert", &AgentInsert, "..", ScriptEmptyAnswer::eNothing},
    {"AgentGetScene", &AgentGetScene, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetCamera", &AgentGetCamera, ".", ScriptEmptyAnswer::eNil},
    {"AgentEnableMover", &AgentEnableMover, ".b", ScriptEmptyAnswer::eNothing},
    {"AgentAddOnDestroyCallback", &AgentAddOnDestroyCallback, ".f", ScriptEmptyAnswer::eNothing},
    {"AgentGetControllers", &AgentGetControllers, ".", ScriptEmptyAnswer::eDefaultResult},
    {"AgentGetPriorityOfHighestPriorityContoller", &AgentGetPriorityOfHighestPriorityContoller, ".",
     ScriptEmptyAnswer::eDefaultResult},
    {"AgentHasAlphaBlendedTexture", &AgentHasAlphaBlendedTexture, ".", ScriptEmptyAnswer::eFalse},
};

} // namespace LuaAgentStateDetail

const ScriptFunctionList gAgentStateFunctions{nullptr, LuaAgentStateDetail::kEntries};
