// The agent script functions: finding, creating, copying and removing agents, attaching them to each other
// and walking what hangs on them, placing and turning them in world space, and their names.
//
// An agent argument is an agent's name or its table (ScriptManager::GetAgentArgument). Without the agent a
// function does nothing and answers nil (names answer ""). Angles cross to scripts in degrees.

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/AgentScriptSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace LuaAgentDetail {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
const Vector3 kForward(0.0f, 0.0f, 1.0f);
const Vector3 kRight(-1.0f, 0.0f, 0.0f);
const Vector3 kUp(0.0f, 1.0f, 0.0f);

Agent* ReadAgent(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

int PushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

// The agent's table, or nil.
int PushAgent(lua_State* L, Agent* agent) {
    if (!agent) return PushNil(L);
    ScriptManager::PushObject(L, agent, TypeDescriptionOf<Agent>());
    return 1;
}

// A table of agents at keys 1, 2, ...
int PushAgentTable(lua_State* L, const std::vector<Agent*>& agents) {
    lua_createtable(L, int(agents.size()), 0);
    for (size_t i = 0; i < agents.size(); ++i) {
        PushAgent(L, agents[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

Quaternion EulerDegrees(const Vector3& degrees) {
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    q.SetEuler(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
    return q;
}

Agent* OwnerOf(const Node* node) { return node ? node->mpAgent : nullptr; }

// ---- Lookup, creation and duplication ------------------------------------------------------------------

// AgentExists(name) -> whether a live agent carries the name.
int AgentExists(lua_State* L) {
    const bool named = ScriptManager::IsStringArgument(L, 1);
    const Symbol name = named ? Symbol(ScriptManager::GetTextArgument(L, 1)) : Symbol();
    lua_settop(L, 0);
    if (!named) {
        ScriptManager::ReportArgumentError("an agent name was expected", 1);
        return PushBool(L, false);
    }
    return PushBool(L, Agent::FindAgent(name) != nullptr);
}

// AgentFind(name) -> the agent of that name, or nil.
int AgentFind(lua_State* L) {
    const bool named = ScriptManager::IsStringArgument(L, 1);
    const Symbol name = named ? Symbol(ScriptManager::GetTextArgument(L, 1)) : Symbol();
    lua_settop(L, 0);
    if (!named) {
        ConsoleMessage(0, nullptr, "AgentFind: no agent name was given");
        return PushNil(L);
    }
    Agent* agent = Agent::FindAgent(name);
    if (!agent) {
        ScriptManager::ReportArgumentError("no agent carries that name", 1);
        return PushNil(L);
    }
    return PushAgent(L, agent);
}

// AgentCreate(name, props[, position[, angles[, scene[, hidden[, transient]]]]]) -> the agent, or nil.
int AgentCreate(lua_State* L) {
    const int n = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    const Handle<PropertySet> props = ScriptManager::GetHandleArgument<PropertySet>(L, 2);
    Vector3 position(0.0f, 0.0f, 0.0f);
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    bool hidden = false;
    bool transient = true;
    Scene* scene = nullptr;
    // Optional arguments count only up to the seventh; a longer call takes every default.
    if (n >= 3 && n <= 7) {
        if (n >= 7) transient = ScriptManager::GetBoolArgument(L, 7);
        if (n >= 6) hidden = ScriptManager::GetBoolArgument(L, 6);
        if (n >= 5) scene = GetSceneArgument(L, 5);
        if (n >= 4 && ScriptManager::IsVector3Argument(L, 4)) {
            Vector3 angles(0.0f, 0.0f, 0.0f);
            ScriptManager::GetVector3Argument(L, 4, angles);
            rotation = EulerDegrees(angles);
        }
        if (ScriptManager::IsVector3Argument(L, 3)) ScriptManager::GetVector3Argument(L, 3, position);
    }
    lua_settop(L, 0);
    if (!scene) scene = Scene::GetBottomScene();
    if (!scene) {
        ScriptManager::ReportArgumentError("no scene is open to create the agent in", 5);
        return PushNil(L);
    }
    if (!PropertySet::LoadedSet(props)) {
        ScriptManager::ReportArgumentError("the agent's property set does not load", 2);
        return PushNil(L);
    }
    Ptr<Agent> agent = scene->CreateAgent(name, props, position, rotation, transient);
    if (!agent) {
        ScriptManager::ReportArgumentError("the agent could not be made", 1);
        return PushNil(L);
    }
    if (hidden) {
        if (PropertySet* runtime = agent->GetRuntimeProps())
            runtime->SetKeyValue<bool>(AgentSceneKeys::RuntimeVisible(), false, true);
        agent->SetVisible(false);
        scene->CaptureAgentInfo(agent.Get(), Scene::eAgentInfoVisibility);
    }
    return PushAgent(L, agent.Get());
}

// AgentDuplicate(newName, agent[, deep]) -> the copy, or nil.
int AgentDuplicate(lua_State* L) {
    const bool named = ScriptManager::IsStringArgument(L, 1);
    const String newName = ScriptManager::GetTextArgument(L, 1);
    Agent* agent = ReadAgent(L, 2);
    const bool deep = lua_gettop(L) >= 3 && ScriptManager::GetBoolArgument(L, 3);
    lua_settop(L, 0);
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene) {
        ScriptManager::ReportArgumentError("no agent of a scene was given", 2);
        return PushNil(L);
    }
    Agent* copy = nullptr;
    if (deep) {
        const String copyName = DuplicateAgentTree(agent, named ? &newName : nullptr, true);
        copy = copyName.empty() ? nullptr : Agent::FindAgent(Symbol(copyName));
    } else {
        Set<Handle<PropertySet>> classes;
        agent->GetClassPropertySets(classes);
        if (!classes.empty() && PropertySet::LoadedSet(*classes.begin())) {
            const Handle<PropertySet> first = *classes.begin();
            const Vector3 position = agent->GetWorldPosition();
            const Quaternion rotation = agent->GetWorldRotation();
            copy = scene->CreateAgent(newName, first, position, rotation, true).Get();
        }
    }
    if (!copy) {
        ScriptManager::ReportArgumentError("the agent could not be copied", 2);
        return PushNil(L);
    }
    return PushAgent(L, copy);
}

// AgentDestroy(agent): the agent goes at its scene's next step.
int AgentDestroy(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    if (agent && agent->GetScene()) agent->GetScene()->QueueAgentForDeletion(agent);
    return 0;
}

// AgentPreLoad(agent): every attachment of the agent's node is asked to load what it refers to.
int AgentPreLoad(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return 0;
    float delay = 0.0f;
    for (ObjData* data = node->FirstObjData(); data; data = data->mpNext)
        if (data->mpType && data->mpObject)
            MetaPerformOperation(data->mpObject, data->mpType, nullptr, MetaOperation_VisitHandles, &delay);
    return 0;
}

// ---- Attachment and hierarchy --------------------------------------------------------------------------

bool AttachNode(Node* node, Node* parent, bool keepWorld) {
    if (!node || !parent) return false;
    return keepWorld ? node->AttachToKeepingWorld(parent) : node->AttachTo(parent);
}

// AgentAttach(agent, parent[, keepWorld = true])
int AgentAttach(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Agent* parent = ReadAgent(L, 2);
    const bool keep = lua_gettop(L) < 3 || ScriptManager::GetBoolArgument(L, 3);
    lua_settop(L, 0);
    if (agent && parent) AttachNode(agent->GetNode(), parent->GetNode(), keep);
    return 0;
}

// AgentAttachToNode(agent, parent, nodeName[, keepWorld = true])
int AgentAttachToNode(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Agent* parent = ReadAgent(L, 2);
    const Symbol nodeName = ScriptManager::GetSymbolArgument(L, 3);
    const bool keep = lua_gettop(L) < 4 || ScriptManager::GetBoolArgument(L, 4);
    lua_settop(L, 0);
    if (!agent || !parent) return 0;
    Ptr<Node> target;
    Agent::FindSkeletonNode(target, parent, nodeName);
    AttachNode(agent->GetNode(), target.Get(), keep);
    return 0;
}

// AgentDetach(agent[, keepWorld = true])
int AgentDetach(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const bool keep = lua_gettop(L) < 2 || ScriptManager::GetBoolArgument(L, 2);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node && node->mpParent) {
        if (keep)
            node->AttachToKeepingWorld(nullptr);
        else
            node->AttachTo(nullptr);
    }
    return 0;
}

// AgentIsAncestor(agent, candidate) -> whether the candidate carries the agent somewhere above it.
int AgentIsAncestor(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Agent* candidate = ReadAgent(L, 2);
    lua_settop(L, 0);
    if (!agent || !candidate || !agent->GetNode()) return PushNil(L);
    Agent* above = OwnerOf(agent->GetNode()->mpParent);
    // The tree has no rings, but a bound keeps a damaged one from hanging the script.
    for (int steps = 0; above && above != candidate && steps < 100000; ++steps) {
        Node* node = above->GetNode();
        above = node ? OwnerOf(node->mpParent) : nullptr;
    }
    return PushBool(L, above == candidate);
}

// AgentGetParent(agent) -> the agent owning the node the agent hangs on, or nil.
int AgentGetParent(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    return PushAgent(L, node ? OwnerOf(node->mpParent) : nullptr);
}

// AgentGetParentNode(agent) -> the name of the node the agent hangs on, or nil.
int AgentGetParentNode(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node || !node->mpParent) return PushNil(L);
    ScriptManager::PushSymbol(L, node->mpParent->mName);
    return 1;
}

// AgentHasChild(agent) -> whether anything hangs on the agent's node.
int AgentHasChild(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return PushNil(L);
    return PushBool(L, node->mpFirstChild != nullptr);
}

// AgentGetChild(agent) -> the agent of the first node hanging on the agent's node that belongs to an agent
// (nodes of the agent's own, such as its look-at target, are passed over), or nil.
int AgentGetChild(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* child = agent && agent->GetNode() ? agent->GetNode()->mpFirstChild : nullptr;
    while (child && !OwnerOf(child)) child = child->mpNextSibling;
    return PushAgent(L, OwnerOf(child));
}

// AgentGetChildren(agent) -> {agent, ...} of the nodes hanging on the agent's node, or nil without any.
int AgentGetChildren(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    std::vector<Agent*> children;
    for (Node* child = node ? node->mpFirstChild : nullptr; child; child = child->mpNextSibling)
        if (Agent* owner = OwnerOf(child)) children.push_back(owner);
    if (children.empty()) return PushNil(L);
    return PushAgentTable(L, children);
}

// AgentGetAttachments(agent) -> {agent, ...} attached anywhere in the agent's own node tree (bones
// included), nearest first; agents hanging on those are not listed.
int AgentGetAttachments(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Node* root = agent ? agent->GetNode() : nullptr;
    if (!root) return PushNil(L);
    std::vector<Node*> work{root};
    std::vector<Agent*> found;
    for (size_t at = 0; at < work.size(); ++at) {
        Agent* owner = OwnerOf(work[at]);
        if (!owner) continue;
        if (owner != agent) {
            found.push_back(owner);
            continue;
        }
        for (Node* child = work[at]->mpFirstChild; child; child = child->mpNextSibling) work.push_back(child);
    }
    return PushAgentTable(L, found);
}

// ---- World transform, rotation steps and names ---------------------------------------------------------

void SetLocalTransform(Node* node, const Quaternion& rotation, const Vector3& position) {
    node->mLocalXform.mRot = rotation;
    node->mLocalXform.mTrans = position;
    node->Invalidate();
}

// AgentSetPos(agent, position): the position relative to what the agent hangs on.
int AgentSetPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector3 position(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 2, position);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node) SetLocalTransform(node, node->mLocalXform.mRot, position);
    return 0;
}

// AgentSetWorldPos(agent, position)
int AgentSetWorldPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector3 world(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 2, world);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return 0;
    Vector3 local = world;
    if (Node* parent = node->mpParent) {
        const Transform& above = parent->GetGlobalTransform();
        local = above.mRot.Conjugate().Rotate(world - above.mTrans);
    }
    SetLocalTransform(node, node->mLocalXform.mRot, local);
    return 0;
}

void SetWorldRotation(Agent* agent, const Quaternion& world) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    Quaternion local = world;
    if (Node* parent = node->mpParent) local = parent->GetGlobalTransform().mRot.Conjugate() * world;
    SetLocalTransform(node, local, node->mLocalXform.mTrans);
}

// AgentSetWorldRot(agent, angles): Euler angles in degrees.
int AgentSetWorldRot(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector3 angles(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 2, angles);
    lua_settop(L, 0);
    SetWorldRotation(agent, EulerDegrees(angles));
    return 0;
}

// AgentSetWorldRotFromQuat(agent, quaternion)
int AgentSetWorldRotFromQuat(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    if (!ScriptManager::ReadQuaternion(L, 2, q)) q = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    lua_settop(L, 0);
    SetWorldRotation(agent, q);
    return 0;
}

// AgentGetWorldRot(agent) -> Euler angles in degrees, or nil.
int AgentGetWorldRot(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    if (!agent || !agent->GetNode()) return PushNil(L);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    agent->GetWorldRotation().GetEuler(x, y, z);
    ScriptManager::PushVector3(L, Vector3(x * kRadiansToDegrees, y * kRadiansToDegrees, z * kRadiansToDegrees));
    return 1;
}

// AgentGetWorldRotQuat(agent) -> the world orientation, or nil.
int AgentGetWorldRotQuat(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    if (!agent || !agent->GetNode()) return PushNil(L);
    ScriptManager::PushQuaternion(L, agent->GetWorldRotation());
    return 1;
}

void TurnAbout(Agent* agent, const Vector3& axis, float degrees) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    const float half = degrees * kDegreesToRadians * 0.5f;
    const float s = std::sin(half);
    Quaternion step(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
    const float lengthSquared = step.LengthSquared();
    if (!(lengthSquared >= 1e-20f) || !std::isfinite(lengthSquared)) {
        step = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    } else {
        const float length = std::sqrt(lengthSquared);
        step = Quaternion(step.x / length, step.y / length, step.z / length, step.w / length);
    }
    SetLocalTransform(node, node->mLocalXform.mRot * step, node->mLocalXform.mTrans);
}

// AgentIncYRot(agent, degrees): a turn about the vertical axis, in the agent's own frame.
int AgentIncYRot(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const float degrees = ScriptManager::GetNumberArgument(L, 2);
    lua_settop(L, 0);
    TurnAbout(agent, kUp, degrees);
    return 0;
}

// AgentIncRot(agent, axis, degrees): a turn about the axis, taken in the agent's own frame.
int AgentIncRot(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector3 axis(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 2, axis);
    const float degrees = ScriptManager::GetNumberArgument(L, 3);
    lua_settop(L, 0);
    TurnAbout(agent, axis, degrees);
    return 0;
}

int PushDirection(lua_State* L, const Vector3& axis) {
    Agent* agent = ReadAgent(L, 1);
    // The world flag counts only in a call of exactly two arguments.
    const bool world = lua_gettop(L) == 2 && ScriptManager::GetBoolArgument(L, 2);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return PushNil(L);
    const Quaternion& rotation = world ? agent->GetWorldRotation() : node->mLocalXform.mRot;
    ScriptManager::PushVector3(L, rotation.Rotate(axis));
    return 1;
}

// AgentGetForwardVec(agent[, world]) and AgentGetRightVec(agent[, world])
int AgentGetForwardVec(lua_State* L) { return PushDirection(L, kForward); }
int AgentGetRightVec(lua_State* L) { return PushDirection(L, kRight); }

// AgentGetName(agent) -> the name, "" without an agent.
int AgentGetName(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushText(L, agent ? agent->GetName() : String());
    return 1;
}

// AgentSetName(agent, name): its scene record follows; the scene's own agent renames the scene.
int AgentSetName(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    if (!agent) {
        ScriptManager::ReportArgumentError("no agent was given", 1);
        return 0;
    }
    agent->SetName(name);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentExists", &AgentExists, "s", ScriptEmptyAnswer::eFalse},
    {"AgentFind", &AgentFind, "s", ScriptEmptyAnswer::eNil},
    {"AgentCreate", &AgentCreate, "s.|....bb", ScriptEmptyAnswer::eNil},
    {"AgentDuplicate", &AgentDuplicate, "s.|b", ScriptEmptyAnswer::eNil},
    {"AgentDestroy", &AgentDestroy, ".", ScriptEmptyAnswer::eNothing},
    {"AgentPreLoad", &AgentPreLoad, ".", ScriptEmptyAnswer::eNothing},
    {"AgentAttach", &AgentAttach, "..|b", ScriptEmptyAnswer::eNothing},
    {"AgentAttachToNode", &AgentAttachToNode, "..y|b", ScriptEmptyAnswer::eNothing},
    {"AgentDetach", &AgentDetach, ".|b", ScriptEmptyAnswer::eNothing},
    {"AgentIsAncestor", &AgentIsAncestor, "..", ScriptEmptyAnswer::eNil},
    {"AgentGetParent", &AgentGetParent, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetParentNode", &AgentGetParentNode, ".", ScriptEmptyAnswer::eNil},
    {"AgentHasChild", &AgentHasChild, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetChild", &AgentGetChild, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetChildren", &AgentGetChildren, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetAttachments", &AgentGetAttachments, ".", ScriptEmptyAnswer::eNil},
    {"AgentSetPos", &AgentSetPos, ".v", ScriptEmptyAnswer::eNothing},
    {"AgentSetWorldPos", &AgentSetWorldPos, ".v", ScriptEmptyAnswer::eNothing},
    {"AgentSetWorldRot", &AgentSetWorldRot, ".v", ScriptEmptyAnswer::eNothing},
    {"AgentSetWorldRotFromQuat", &AgentSetWorldRotFromQuat, ".q", ScriptEmptyAnswer::eNothing},
    {"AgentGetWorldRot", &AgentGetWorldRot, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetWorldRotQuat", &AgentGetWorldRotQuat, ".", ScriptEmptyAnswer::eNil},
    {"AgentIncYRot", &AgentIncYRot, ".n", ScriptEmptyAnswer::eNothing},
    {"AgentIncRot", &AgentIncRot, ".vn", ScriptEmptyAnswer::eNothing},
    {"AgentGetForwardVec", &AgentGetForwardVec, ".|b", ScriptEmptyAnswer::eNil},
    {"AgentGetRightVec", &AgentGetRightVec, ".|b", ScriptEmptyAnswer::eNil},
    {"AgentGetName", &AgentGetName, ".", ScriptEmptyAnswer::eEmptyText},
    {"AgentSetName", &AgentSetName, ".s", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaAgentDetail

// ---- Shared routines -----------------------------------------------------------------------------------

String MakeUniqueAgentName(const String& base) {
    // Names past this length could not carry their digits.
    if (base.size() >= 240) return String();
    char candidate[256];
    for (uint32_t counter = 1; counter != 0; ++counter) {
        std::snprintf(candidate, sizeof candidate, "%s%u", base.c_str(), counter);
        if (!Agent::FindAgent(Symbol(candidate))) return String(candidate);
    }
    return String();
}

namespace {

// One agent of a copied tree: made at the source's world place with its classes and own keys, hanging where
// the source hangs. Null on failure.
Agent* CopyOneAgent(Agent* source, const String* name) {
    Scene* scene = source ? source->GetScene() : nullptr;
    if (!scene) return nullptr;
    const String copyName = name ? *name : MakeUniqueAgentName(source->GetName());
    if (copyName.empty() && !name) return nullptr;

    Set<Handle<PropertySet>> classes;
    source->GetClassPropertySets(classes);
    Handle<PropertySet> chosen;
    if (source->mbReferenced && !classes.empty()) {
        // A referenced agent's first class is the record set it came from: its own classes lie behind it.
        if (PropertySet* first = PropertySet::LoadedSet(*classes.begin())) first->GetParents(classes, false);
        for (const Handle<PropertySet>& set : classes) {
            PropertySet* loaded = PropertySet::LoadedSet(set);
            if (loaded && !(loaded->mPropertyFlags & 0x1)) {
                chosen = set;
                break;
            }
        }
    } else if (!classes.empty()) {
        chosen = *classes.begin();
    }
    if (!PropertySet::LoadedSet(chosen)) return nullptr;

    const Vector3 position = source->GetWorldPosition();
    const Quaternion rotation = source->GetWorldRotation();
    Ptr<Agent> copy = scene->CreateAgent(copyName, chosen, position, rotation, false);
    if (!copy) return nullptr;

    PropertySet* copyProps = copy->GetAgentProps();
    PropertySet* sourceProps = source->GetAgentProps();
    if (copyProps && sourceProps && copyProps != sourceProps) {
        copyProps->ImportKeysValuesAndParents(*sourceProps, false, true, Handle<PropertySet>(), true);
        Set<Handle<PropertySet>> fresh;
        source->GetClassPropertySets(fresh);
        for (const Handle<PropertySet>& set : fresh) {
            PropertySet* loaded = PropertySet::LoadedSet(set);
            if (set == chosen || !loaded || (loaded->mPropertyFlags & 0x1) || copyProps->HasParent(set, true))
                continue;
            copyProps->AddParent(set, false, true, false, false);
        }
    }
    Node* sourceNode = source->GetNode();
    Node* copyNode = copy->GetNode();
    if (sourceNode && copyNode && sourceNode->mpParent) copyNode->AttachToKeepingWorld(sourceNode->mpParent);
    return copy.Get();
}

// The agents hanging directly on the agent's own node.
std::vector<Agent*> AttachedAgents(Agent* agent) {
    std::vector<Agent*> attached;
    Node* node = agent ? agent->GetNode() : nullptr;
    for (Node* child = node ? node->mpFirstChild : nullptr; child; child = child->mpNextSibling)
        if (child->mpAgent && child->mpAgent != agent) attached.push_back(child->mpAgent);
    return attached;
}

} // namespace

String DuplicateAgentTree(Agent* source, const String* name, bool recurse) {
    Agent* copy = CopyOneAgent(source, name);
    if (!copy) return String();
    const String copyName = copy->GetName();
    if (!recurse) return copyName;

    // Depth first, as a recursion would go, but on a list of our own: chains of attached agents may be far
    // deeper than the stack. The agents on each source are gathered before any copy hangs new nodes there.
    struct Pending {
        std::vector<Agent*> mSources;
        size_t mNext = 0;
        Agent* mpCopy = nullptr;
    };
    std::vector<Pending> stack;
    stack.push_back({AttachedAgents(source), 0, copy});
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.mNext == top.mSources.size()) {
            stack.pop_back();
            continue;
        }
        Agent* child = top.mSources[top.mNext++];
        Agent* parentCopy = top.mpCopy;
        Agent* made = CopyOneAgent(child, nullptr);
        // A failed copy ends the walk; the copies made so far stay.
        if (!made) return String();
        // The copy of what hung on the source hangs on the source's copy, where it was on the source.
        if (made->GetNode() && parentCopy->GetNode()) made->GetNode()->AttachToKeepingWorld(parentCopy->GetNode());
        stack.push_back({AttachedAgents(child), 0, made});
    }
    return copyName;
}

void ProjectBoxEdgeToScreen(Vector3& sum, const Vector3 cameraCorners[8], const Vector3 screenCorners[8],
                            const Camera& camera, int32_t a, int32_t b, int32_t& count, Vector3* points,
                            int32_t capacity) {
    constexpr float kNearDepth = 0.001f;
    if (a < 0 || a > 7 || b < 0 || b > 7) return;
    auto add = [&](const Vector3& point) {
        sum = sum + point;
        if (points && count >= 0 && count < capacity) points[count++] = point;
    };
    const bool aInFront = cameraCorners[a].z > kNearDepth;
    const bool bInFront = cameraCorners[b].z > kNearDepth;
    if (aInFront && bInFront) {
        add(screenCorners[a]);
        add(screenCorners[b]);
        return;
    }
    if (!aInFront && !bInFront) return;
    const int32_t front = aInFront ? a : b;
    const int32_t back = aInFront ? b : a;
    const Vector3& f = cameraCorners[front];
    const Vector3& k = cameraCorners[back];
    const float t = (f.z - kNearDepth) / (f.z - k.z);
    const Vector3 crossing = f + (k - f) * t;
    const Transform& view = camera.GetTransform();
    Vector3 onScreen = camera.WorldToScreen(view.mRot.Rotate(crossing) + view.mTrans);
    onScreen.z = 0.0f;
    add(screenCorners[front]);
    add(onScreen);
}

const ScriptFunctionList gAgentScriptFunctions{nullptr, LuaAgentDetail::kEntries};
