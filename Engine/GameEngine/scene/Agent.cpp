#include "GameEngine/scene/Agent.h"

#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/WalkAnimator.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/stream/AsyncStreamManager.h"

#include <lua.hpp>

#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kChannel = "Agent";

// Flags the agent code gives its sets and records; what they mean belongs to the property-set and handle
// layers.
constexpr uint32_t kOwnSetMadeFlags = 0x80;
constexpr uint32_t kOwnSetFlags = 0x28280;
constexpr uint32_t kTransientSetFlags = 0x80000;
constexpr uint32_t kRecordSetFlag = 0x1;
constexpr uint32_t kGeneratedSetFlag = PropertySet::eGeneratedSet;
constexpr uint32_t kRecordsKeptFlags =
    HandleObjectInfo::eNonPurgable | HandleObjectInfo::eTransient | HandleObjectInfo::eLoading;

MemoryPool& AgentPool() {
    // Made and freed by the thousand when a scene opens and closes: cached per thread, off the lock.
    static PersistentMemoryPool pool(TypePoolSettings("Agent", sizeof(Agent)), true);
    return pool.Get();
}

bool& SetupGuard() {
    static bool guard = false;
    return guard;
}

bool IsPending(Agent* agent) {
    const auto* links = static_cast<ListNode<Agent, 1>*>(agent);
    return Agent::PendingAgentList().GetHead() == agent || links->mpPrev || links->mpNext;
}

// The last loaded saved game's placements of the agents that exist now.
void RestoreSavedAgentPlacements() { SaveLoadManager::ApplyAgentPlacements(); }

// A destroyed selectable leaves the triggers that hold it, without any call.
void RemoveSelectableFromTriggers(Agent* agent) { Trigger::ForgetAgent(agent); }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Keys

const Symbol& AgentSceneKeys::StartPosition() {
    static const Symbol key("Scene: Start Position");
    return key;
}
const Symbol& AgentSceneKeys::StartRotation() {
    static const Symbol key("Scene: Start Quaterion");
    return key;
}
const Symbol& AgentSceneKeys::StartVisibility() {
    static const Symbol key("Scene: Start Visibility");
    return key;
}
const Symbol& AgentSceneKeys::Transient() {
    static const Symbol key("Scene: Transient");
    return key;
}
const Symbol& AgentSceneKeys::Attached() {
    static const Symbol key("Scene: Attached");
    return key;
}
const Symbol& AgentSceneKeys::AttachAgent() {
    static const Symbol key("Scene: Attach Agent");
    return key;
}
const Symbol& AgentSceneKeys::AttachNode() {
    static const Symbol key("Scene: Attach Node");
    return key;
}
const Symbol& AgentSceneKeys::RuntimeVisible() {
    static const Symbol key("Runtime: Visible");
    return key;
}

// ---------------------------------------------------------------------------------------------------------
// Lifetime

void* Agent::operator new(std::size_t size) noexcept { return AgentPool().Alloc(uint32_t(size), "Agent"); }

void Agent::operator delete(void* agent) noexcept {
    if (agent) AgentPool().Free(agent);
}

LinkedList<Agent, 0>& Agent::AgentList() {
    static LinkedList<Agent, 0> list;
    return list;
}

LinkedList<Agent, 1>& Agent::PendingAgentList() {
    static LinkedList<Agent, 1> list;
    return list;
}

Agent::NameSet& Agent::AgentNameSet() {
    static NameSet set;
    return set;
}

Agent::Agent() {
    AgentList().PushBack(this);
    PendingAgentList().PushBack(this);
    mAgentTransientProps.AddFlags(kTransientSetFlags);
}

Agent::Agent(const String& name) : Agent() {
    mName = name;
    mNameSymbol = Symbol(name);
}

Agent::~Agent() {
    if (Node* node = mpNode.Get()) {
        // An agent deleted without Destroy: its selectables still leave the triggers.
        RemoveSelectableFromTriggers(this);
        node->RemoveAllObjData();
        if (node->mpAgent == this) node->mpAgent = nullptr;
    }
    AgentList().Remove(this);
    if (IsPending(this)) PendingAgentList().Remove(this);
    // Nothing the scene keeps may point at a dead agent: the record (looked up by name, then by walking the
    // records when a rename put it out of the index) and the scene's own agent slots.
    if (Scene* scene = mpScene.Get()) {
        Scene::AgentInfo* info = scene->FindAgentInfo(mNameSymbol);
        if (!info || info->mpAgent != this) {
            info = nullptr;
            scene->mAgentList.ForEach([&](Scene::AgentInfo* each) {
                if (each->mpAgent == this) info = each;
            });
        }
        if (info) info->mpAgent = nullptr;
        if (scene->mpSceneAgent == this) scene->mpSceneAgent = nullptr;
        if (scene->mpAudioListener == this) scene->mpAudioListener = nullptr;
        if (scene->mpAudioPlayerOrigin == this) scene->mpAudioPlayerOrigin = nullptr;
    }
    // Script tables of the agent forget it, and so does a shared own set that still holds its callbacks
    // (an agent deleted without Agent::Destroy).
    if (IsMainThread()) ScriptObject::ObjectDestroyed(this);
    if (PropertySet* own = GetAgentProps()) own->RemoveAllKeyCallbacks(this);
    mhRuntimeProps.Clear();
}

bool Agent::Create(Ptr<Agent>& out, const String& name, Scene* scene) {
    return Create(out, name, Symbol(name), scene);
}

bool Agent::Create(Ptr<Agent>& out, const String& name, const Symbol& nameSymbol, Scene* scene) {
    out = nullptr;
    Agent* agent = new Agent();
    if (!agent) return false;
    agent->mName = name;
    agent->mNameSymbol = nameSymbol;
    agent->mpScene = scene;
    Ptr<Node> node;
    if (!Node::Create(node)) {
        delete agent;
        return false;
    }
    agent->mpNode = node;
    node->mpAgent = agent;
    node->mName = agent->mNameSymbol;
    // A name already held leaves the set as it is: lookups keep finding the earlier agent.
    AgentNameSet().insert_unique(*agent);
    out = agent;
    return true;
}

void Agent::Setup(Agent* agent) {
    if (!agent) return;
    InitVisibleKey(agent);
    if (PropertySet* own = agent->GetAgentProps()) {
        own->AddKeyCallback(AgentSceneKeys::RuntimeVisible(), NewMethod(agent, &Agent::OnRuntimeVisibleChanged));
        own->CallAllKeyCallbacks(static_cast<const void*>(agent));
    }
    AttachModules(agent);

    lua_State* L = ScriptManager::GetState();
    if (!agent->mpScene || !L) return;
    // A callback may destroy the agent: the weak pointer tells.
    WeakPtr<Agent> alive(agent);
    const std::vector<int32_t> callbacks = ScriptManager::GetAgentSetupCallbacks();
    for (int32_t reference : callbacks) {
        if (reference == -1) continue;
        Agent* current = alive.Get();
        if (!current) break;
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        Ptr<ScriptObject> object = ScriptManager::GetScriptObject(current, TypeDescriptionOf<Agent>());
        if (object)
            object->PushTable(L);
        else
            lua_pushnil(L);
        ScriptManager::ProtectedCall(L, 1, 0);
        lua_settop(L, top);
    }
}

// Agents get their modules from the module property sets; the modules come with their own code.
void Agent::AttachModules(Agent* agent) { AgentModules::AttachModules(agent); }

void Agent::SetupPendingAgents() {
    bool& guard = SetupGuard();
    if (guard || PendingAgentList().IsEmpty()) return;
    guard = true;

    // Set-up runs scripts, which may create and destroy agents: the walk holds weak pointers.
    std::vector<WeakPtr<Agent>> pending;
    pending.reserve(size_t(PendingAgentList().GetCount()));
    PendingAgentList().ForEach([&](Agent* agent) { pending.emplace_back(agent); });
    for (const WeakPtr<Agent>& agent : pending)
        if (agent) InitVisibleKey(agent.Get());

    std::vector<WeakPtr<Agent>> setUp;
    setUp.reserve(pending.size());
    AsyncStreamManager* streams = GetAsyncStreamManager();
    for (const WeakPtr<Agent>& weak : pending) {
        Agent* agent = weak.Get();
        if (agent && IsPending(agent) && agent->mpScene && agent->mpScene->mbActive) {
            PendingAgentList().Remove(agent);
            Setup(agent);
            setUp.push_back(weak);
        }
        // Streams progress while many agents are set up.
        if (streams) streams->Update(0);
    }

    for (const WeakPtr<Agent>& weak : setUp)
        if (Agent* agent = weak.Get()) agent->ApplyStartAttachment();

    RestoreSavedAgentPlacements();
    PropertySet::FlushPendingCallbacks();
    guard = false;
}

void Agent::ApplyStartAttachment() {
    // Read through the runtime set's first parent in place: nothing runs before the keys are read, and most
    // agents hang on nothing, so the handle is neither copied nor the transient key read for them.
    PropertySet* runtime = GetRuntimeProps();
    if (!runtime || runtime->GetParentList().empty()) return;
    PropertySet* set = runtime->GetParentList().front().GetObject();
    if (!set) return;
    bool attached = false;
    set->GetKeyValue(AgentSceneKeys::Attached(), attached, PropertySet::eWithParents);
    if (!attached) return;
    bool transient = false;
    set->GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eWithParents);
    if (transient) return;

    String targetName;
    set->GetKeyValue(AgentSceneKeys::AttachAgent(), targetName, PropertySet::eWithParents);
    Symbol nodeName;
    set->GetKeyValue(AgentSceneKeys::AttachNode(), nodeName, PropertySet::eWithParents);
    Agent* target = FindAgent(Symbol(targetName));
    if (!target) return;
    Ptr<Node> node;
    FindSkeletonNode(node, target, nodeName);
    if (!node) return;
    if (node == mpNode) {
        // An agent attached to itself: the keys are undone.
        set->SetKeyValue(AgentSceneKeys::AttachAgent(), String(), true);
        set->SetKeyValue(AgentSceneKeys::AttachNode(), Symbol(), true);
        return;
    }
    // A node below the agent's own (its bones, agents hanging on it) would close a loop in the tree.
    if (!mpNode->AttachTo(node.Get()))
        ConsoleMessage(1, kChannel, "Agent %s cannot be attached to %s: it would hang below itself", mName.c_str(),
                       targetName.c_str());
}

void Agent::DetachNodeForDestroy() {
    Node* node = mpNode.Get();
    if (!node) return;
    while (Node* child = node->mpFirstChild) {
        const bool otherAgent = child->mpAgent && child->mpAgent != this;
        child->AttachToKeepingWorld(node->mpParent && otherAgent ? node->mpParent : nullptr);
    }
    if (node->mpParent) node->AttachToKeepingWorld(nullptr);
}

void Agent::Destroy(Ptr<Agent>& p) {
    Agent* agent = p.Get();
    if (!agent || agent->mbBeingDestroyed) return;
    agent->mbBeingDestroyed = true;
    WeakPtr<Agent> alive(agent);
    agent->DetachNodeForDestroy();
    agent->mOnDestroyCallbacks.Call(agent, TypeDescriptionOf<Agent>());
    // A callback may have destroyed the agent already.
    if (!alive) {
        p = nullptr;
        return;
    }
    RemoveSelectableFromTriggers(agent);
    if (Node* node = agent->mpNode.Get()) node->RemoveAllObjData();
    if (agent->mScriptLockCount > 0 && IsMainThread()) ScriptObject::ObjectDestroyed(agent);
    Handle<PropertySet> own(agent->mhAgentProps);
    agent->mhAgentProps.Clear();
    ReleaseAgentPropertySet(own);
    delete agent;
    p = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Names

Agent* Agent::FindAgent(const Symbol& name) {
    return AgentNameSet().find(name.GetCRC());
}

void Agent::SetName(const String& name) {
    Scene* scene = mpScene.Get();
    if (!scene) {
        Rename(name);
        return;
    }
    if (scene->GetSceneAgent() == this)
        scene->SetName(name);
    else
        scene->RenameAgentInfo(mNameSymbol, name);
}

void Agent::Rename(const String& name) {
    if (AgentSetHook::is_linked()) AgentSetHook::unlink();
    mName = name;
    mNameSymbol = Symbol(name);
    if (mpNode) mpNode->mName = mNameSymbol;
    AgentNameSet().insert_unique(*this);
    if (!mpNode) return;
    // Agents hanging directly on this agent's node follow the rename at their next start attachment.
    for (Node* child = mpNode->mpFirstChild; child; child = child->mpNextSibling) {
        Agent* other = child->mpAgent;
        if (!other || other == this) continue;
        Handle<PropertySet> props;
        other->GetScenePropsHandle(props);
        if (PropertySet* set = props.GetObject()) {
            set->SetKeyValue(AgentSceneKeys::AttachAgent(), name, true);
            set->SetKeyValue(AgentSceneKeys::AttachNode(), mNameSymbol, true);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Visibility

void Agent::SetVisible(bool visible) {
    const bool hidden = !visible;
    if (mbHidden == hidden) return;
    mbHidden = hidden;
    if (mpNode)
        if (WalkAnimator* walker = mpNode->FindObjData<WalkAnimator>(Symbol())) walker->SetHidden(hidden);
    if (Scene* scene = mpScene.Get())
        if (scene->GetSceneAgent() == this) scene->SetHidden(hidden);
}

void Agent::PropagateHidden(bool hidden, Node* start) {
    // The node tree is walked with a work list rather than recursion: chains of attached agents cost no
    // stack.
    struct Step {
        Agent* mpOwner;
        Node* mpStart;
    };
    std::vector<Step> work{{this, start ? start : mpNode.Get()}};
    while (!work.empty()) {
        const Step step = work.back();
        work.pop_back();
        if (!step.mpStart) continue;
        for (Node* child = step.mpStart->mpFirstChild; child; child = child->mpNextSibling) {
            Agent* other = child->mpAgent;
            if (!other) continue;
            if (other == step.mpOwner) {
                work.push_back({step.mpOwner, child});
                continue;
            }
            if (other->mbHidden != hidden) {
                other->SetVisible(!hidden);
                if (PropertySet* runtime = other->GetRuntimeProps())
                    runtime->SetKeyValue(AgentSceneKeys::RuntimeVisible(), !hidden, true);
            }
            work.push_back({other, other->mpNode.Get()});
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Placement

const Vector3& Agent::GetWorldPosition() { return mpNode->GetGlobalTransform().mTrans; }

const Quaternion& Agent::GetWorldRotation() { return mpNode->GetGlobalTransform().mRot; }

const Transform& Agent::GetWorldTransform() { return mpNode->GetGlobalTransform(); }

bool AgentDistanceOrder::operator()(Agent* first, Agent* second) const {
    const Vector3& reference = mpReference->GetWorldPosition();
    return (first->GetWorldPosition() - reference).Length() < (second->GetWorldPosition() - reference).Length();
}

Camera* Agent::GetCamera() const {
    Scene* scene = GetScene();
    return scene ? scene->GetActiveCamera() : nullptr;
}

void Agent::FindSkeletonNode(Ptr<Node>& out, Agent* agent, const Symbol& name) {
    out = nullptr;
    if (!agent || !agent->mpNode) return;
    // The skeleton's bones and extra nodes first, then the agent's own node tree.
    if (SkeletonInstance* skeleton = FindSkeletonInstance(agent))
        if (SklNodeData* node = skeleton->FindAnyNode(name)) {
            out = node->mpNode;
            return;
        }
    out = agent->mpNode->FindNode(name);
}

// ---------------------------------------------------------------------------------------------------------
// Property sets

String Agent::AgentPropsName(const String& agentName) {
    // One allocation: made for every agent an opening scene creates.
    static constexpr std::string_view kTail = "\" Agent Properties";
    String name;
    name.reserve(1 + agentName.size() * 2 + 1 + kTail.size());
    name += '"';
    name += agentName;
    name += ':';
    name += agentName;
    name.append(kTail.data(), kTail.size());
    return name;
}

Symbol Agent::AgentPropsSymbol(const String& agentName) {
    // A name with a 0 byte inside ends there in the joined text too: made the long way.
    if (std::strlen(agentName.c_str()) != agentName.size()) return Symbol(AgentPropsName(agentName));
    const std::string_view name(agentName.c_str(), agentName.size());
    const std::string_view pieces[] = {"\"", name, ":", name, "\" Agent Properties"};
    return Symbol::FromPieces(pieces, std::size(pieces));
}

void Agent::CreateAgentPropertySet(Handle<PropertySet>& out, const String& agentName) {
    out.Clear();
    const ResourceAddress address(AgentPropsSymbol(agentName), eResourceScheme_OxCache);
    HandleBase found;
    HandleObjectInfo* record = nullptr;
    PropertySet* set = nullptr;
    {
        // One look-up: a set made for a name without a record gets its record before the bucket is let go.
        HandleObjectInfoTable::BucketLockGuard lock = HandleObjectInfoTable::LockBucket(address.GetName());
        if (!lock.owns_lock()) return;
        record = HandleObjectInfoTable::FindInBucket(address);
        found = HandleBase(record);
        if (record == HandleObjectInfo::EmptyRecord()) {
            set = new PropertySet();
            if (!set) return;
            set->AddFlags(kOwnSetMadeFlags);
            record = HandleObjectInfoTable::CreateEntry(address, set, TypeDescriptionOf<PropertySet>(), 0);
            found = HandleBase(record);
            if (!record || record->GetObject() != set) {
                delete set;
                return;
            }
            record->AddFlags(HandleObjectInfo::eLoaded);
        } else if (record) {
            set = static_cast<PropertySet*>(record->GetObject());
        }
    }
    if (!record) return;
    if (!set || !record->IsLoaded()) {
        set = new PropertySet();
        if (!set) return;
        set->AddFlags(kOwnSetMadeFlags);
        record->MarkForLoad();
        record->ClearFlags(HandleObjectInfo::eLoadOnDemand);
        record->AddFlags(HandleObjectInfo::eLoaded);
        if (record->SetObject(set) == 0 && record->GetObject() != set) {
            delete set;
            return;
        }
    }
    set->AddFlags(kOwnSetFlags);
    // A set shared with a live agent of the same name still redirects to that agent's runtime set:
    // clearing through the redirect would empty the other agent's runtime keys.
    set->SetRedirect(Handle<PropertySet>());
    set->Clear();
    record->AddFlags(HandleObjectInfo::eNonPurgable);
    // The answer takes over the look-up's reference: no count and release of a copy.
    static_cast<HandleBase&>(out) = std::move(found);
}

void Agent::SetPropertySets(const Handle<PropertySet>& own, const Handle<PropertySet>& runtime) {
    mhAgentProps = own;
    mhRuntimeProps = runtime;
    if (PropertySet* set = own.GetObject()) set->SetRedirect(runtime);
}

void Agent::InitVisibleKey(Agent* agent) {
    PropertySet* runtime = agent ? agent->GetRuntimeProps() : nullptr;
    // Any record of the key along the chains counts; the record walk takes the runtime set's single line of
    // parents in a loop.
    if (!runtime || runtime->FindKeyInfo(AgentSceneKeys::RuntimeVisible(), PropertySet::eSearchParents)) return;
    bool visible = true;
    runtime->GetKeyValue(AgentSceneKeys::StartVisibility(), visible, PropertySet::eWithParents);
    runtime->SetKeyValue(AgentSceneKeys::RuntimeVisible(), visible, true);
}

void Agent::ReleaseAgentPropertySet(Handle<PropertySet>& own) {
    HandleObjectInfo* record = own.GetHandleObjectInfo();
    if (!record) return;
    if (PropertySet* set = static_cast<PropertySet*>(record->GetObject())) {
        set->SetRedirect(Handle<PropertySet>());
        set->Clear();
    }
    record->ClearFlags(HandleObjectInfo::eNonPurgable);
    if (record->HasAnyFlag(kRecordsKeptFlags) || record->GetLockCount() > 0 || !record->GetObject() ||
        record->GetFrameUsed() == EngineCounters::FrameCounter())
        return;
    ObjectCache::UnloadObject(own);
    // Empties the handle and forgets the record when nothing else refers to it.
    ObjectCache::DiscardHandle(own);
}

void Agent::GetScenePropsHandle(Handle<PropertySet>& out) const {
    out.Clear();
    PropertySet* runtime = GetRuntimeProps();
    if (!runtime || runtime->GetParentList().empty()) return;
    out = runtime->GetParentList().front();
}

void Agent::GetClassPropertySets(Set<Handle<PropertySet>>& out) const {
    Handle<PropertySet> sceneProps;
    GetScenePropsHandle(sceneProps);
    PropertySet* set = sceneProps.GetObject();
    if (!set) return;
    for (const Handle<PropertySet>& parent : set->GetParentList()) {
        PropertySet* loaded = parent.IsLoaded() ? parent.GetObject() : nullptr;
        if (loaded && loaded->HasFlags(kGeneratedSetFlag)) continue;
        out.insert(parent);
    }
}

void Agent::FindScenePropertySet(Handle<PropertySet>& out) const {
    out.Clear();
    PropertySet* runtime = GetRuntimeProps();
    if (!runtime) return;
    // Breadth first; a bound on the sets visited ends chains read from files that name one another.
    std::vector<PropertySet*> queue{runtime};
    for (size_t i = 0; i < queue.size() && i < 4096; ++i)
        for (const Handle<PropertySet>& parent : queue[i]->GetParentList()) {
            PropertySet* set = parent.IsLoaded() ? parent.GetObject() : nullptr;
            if (!set) continue;
            if (set->HasFlags(kRecordSetFlag)) out = parent;
            queue.push_back(set);
        }
}

// ---------------------------------------------------------------------------------------------------------
// Description

int32_t Agent::MetaScriptRefAdd(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    if (!object) return eMetaOp_Fail;
    ++static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOp_Succeed;
}

int32_t Agent::MetaScriptRefRelease(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    if (!object) return eMetaOp_Fail;
    --static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOp_Succeed;
}

int32_t Agent::MetaQueryName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = "Agent: " + static_cast<Agent*>(object)->mName;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<Agent>::Describe(MetaTypeBuilder<Agent>& b) {
    b.Member("mName", &Agent::mName);
    b.Member("mNameSymbol", &Agent::mNameSymbol);
    b.Member("mpNode", MetaFieldOffset(&Agent::mpNode), MetaCountedPtrDescription());
    b.Member("mpScene", MetaFieldOffset(&Agent::mpScene), MetaCountedPtrDescription());
    b.Member("mhAgentProps", &Agent::mhAgentProps);
    b.Member("mAgentTransientProps", &Agent::mAgentTransientProps);
    b.Member("mhRuntimeProps", &Agent::mhRuntimeProps);
    b.Member("mbHidden", &Agent::mbHidden);
    b.Member("mbReferenced", &Agent::mbReferenced);
    b.Member("mScriptLockCount", &Agent::mScriptLockCount);
    b.Operation(MetaOpId::MetaOperation_ScriptRefAdd, &Agent::MetaScriptRefAdd)
        .Operation(MetaOpId::MetaOperation_ScriptRefRelease, &Agent::MetaScriptRefRelease)
        .Operation(MetaOpId::MetaOperation_QueryName, &Agent::MetaQueryName);
}

void MetaTypeSetUp<WeakPtr<Agent>>::Describe(MetaTypeBuilder<WeakPtr<Agent>>& b) { b.AddFlags(MetaFlag_NotSerialized); }

template MetaClassDescription* TypeDescriptionOf<WeakPtr<Agent>>();
