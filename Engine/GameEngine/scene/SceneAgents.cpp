#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

// The agents of a scene's records: creating them with their four property sets, the records' scene keys,
// and the deletion queue.

namespace {

constexpr const char* kAgentsChannel = "Scene";

constexpr uint32_t kSceneRecordSetFlag = 0x1;
constexpr uint32_t kRedirectingSetFlag = 0x2;
// Source-scene chains deeper than this are cut: scenes that reference each other in a ring would
// otherwise be followed forever.
constexpr int32_t kMaxSourceDepth = 64;

Scene::AgentInfo* FindRecordOf(Scene& scene, Agent* agent) {
    Scene::AgentInfo* info = scene.FindAgentInfo(agent->mNameSymbol);
    if (info && info->mpAgent == agent) return info;
    info = nullptr;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* each) {
        if (!info && each->mpAgent == agent) info = each;
    });
    return info;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Records

void Scene::AgentInfo::SetDefaultSceneKeys() {
    PropertySet& set = mAgentSceneProps;
    set.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(0.0f, 0.0f, 0.0f), true);
    set.SetKeyValue(AgentSceneKeys::StartRotation(), Quaternion(0.0f, 0.0f, 0.0f, 1.0f), true);
    set.SetKeyValue(AgentSceneKeys::StartVisibility(), true, true);
    set.SetKeyValue(AgentSceneKeys::Transient(), false, true);
    set.SetKeyValue(AgentSceneKeys::Attached(), false, true);
    set.SetKeyValue(AgentSceneKeys::AttachAgent(), String(), true);
    set.SetKeyValue(AgentSceneKeys::AttachNode(), Symbol(), true);
}

void Scene::AgentInfo::LinkSourceParents() {
    AgentInfo* info = this;
    for (int32_t depth = 0; info && depth < kMaxSourceDepth; ++depth) {
        Scene* source = info->mhSourceScene.IsLoaded() ? info->mhSourceScene.GetObject() : nullptr;
        if (!source) return;
        AgentInfo* next = source->FindAgentInfo(info->mNameSymbol);
        if (!next || next == info) return;
        next->mAgentSceneProps.AddFlags(kSceneRecordSetFlag);
        info->mAgentSceneProps.AddParent(next->mAgentSceneProps.GetHandleToSelf(), true, true, false, false);
        info = next;
    }
}

void Scene::AgentInfo::ResolveSourceScene(AgentInfo* info, const Handle<Scene>& scene, AgentInfo* target) {
    struct Walk {
        static void Run(AgentInfo* info, const Handle<Scene>& scene, AgentInfo* target, int32_t depth) {
            Scene* object = scene.GetObject();
            if (!info || !object || depth > kMaxSourceDepth) return;
            for (HandleLock<Scene>& referenced : object->mReferencedScenes) {
                Scene* next = referenced.GetObject();
                AgentInfo* found = next ? next->FindAgentInfo(info->mNameSymbol) : nullptr;
                Run(info, referenced, found, depth + 1);
            }
            if (target && object->FindAgentInfo(info->mNameSymbol)) target->mhSourceScene = scene;
        }
    };
    Walk::Run(info, scene, target, 0);
}

void Scene::AgentInfo::ReleaseRuntimeProps(Scene* scene) {
    bool transient = false;
    mAgentSceneProps.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eWithParents);
    PropertySet* runtime = mhRuntimeProps.IsLoaded() ? mhRuntimeProps.GetObject() : nullptr;
    if (!runtime) return;
    if (transient) runtime->ClearKeys(true);
    HandleObjectInfo* record = mhRuntimeProps.GetHandleObjectInfo();
    if (record->GetLockCount() > 0) {
        runtime->ClearParents(); // someone else still uses the set
        return;
    }
    const bool excluded = scene && (scene->mSceneFlags & eExcludeFromSaveGames);
    bool release = transient || excluded;
    if (!release) {
        // Compared while the record set is still a parent: once it is gone nothing is inherited, and no key
        // would ever match its start value.
        runtime->RemoveKeysMatchingParents();
        if (runtime->GetNumKeys(false) == 1) {
            bool visible = false, startVisible = false;
            release = runtime->GetKeyValue(AgentSceneKeys::RuntimeVisible(), visible, PropertySet::eWithParents) &&
                      runtime->GetKeyValue(AgentSceneKeys::StartVisibility(), startVisible,
                                           PropertySet::eWithParents) &&
                      visible == startVisible;
        }
    }
    runtime->ClearParents();
    // Nothing left, or state for a saved game: the set stays.
    if (!release) return;
    runtime->Clear();
    // The saved games let go of the set: the cache may drop it.
    record->ClearFlags(HandleObjectInfo::eNonPurgable);
    mhRuntimeProps.Clear();
}

Scene::AgentInfo* Scene::GetOrCreateAgentInfo(const String& name, const Handle<PropertySet>& parents,
                                              const Vector3& position, const Quaternion& rotation, bool transient) {
    AgentInfo* info = FindAgentInfo(Symbol(name));
    const bool made = !info;
    if (made) {
        info = CreateAgentInfo(name);
        if (!info) return nullptr;
        info->SetDefaultSceneKeys();
    } else if (!transient) {
        return info;
    }
    PropertySet& set = info->mAgentSceneProps;
    set.SetKeyValue(AgentSceneKeys::StartPosition(), position, true);
    set.SetKeyValue(AgentSceneKeys::StartRotation(), rotation, true);
    set.SetKeyValue(AgentSceneKeys::Transient(), transient, true);
    SetAgentInfoParents(info, parents);
    return info;
}

Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& parents) {
    return GetOrCreateAgentInfo(name, parents, Vector3(0.0f, 0.0f, 0.0f), Quaternion(0.0f, 0.0f, 0.0f, 1.0f), false);
}

void Scene::SetAgentInfoParents(AgentInfo* info, const Handle<PropertySet>& parents) {
    if (!info) return;
    PropertySet& set = info->mAgentSceneProps;
    set.ClearParents();
    PropertySet* given = parents.GetObject();
    if (!given) return;
    if (!given->HasFlags(kRedirectingSetFlag)) {
        set.AddParent(parents, true, true, false, false);
        return;
    }
    const List<Handle<PropertySet>> direct = given->GetParentList();
    for (const Handle<PropertySet>& parent : direct) set.AddParent(parent, true, true, false, false);
}

Ptr<Agent> Scene::CreateAgent(const String& name, const Handle<PropertySet>& parents, const Vector3& position,
                              const Quaternion& rotation, bool transient) {
    ObjectCache::LoadThrottle(false);
    AgentInfo* info = GetOrCreateAgentInfo(name, parents, position, rotation, transient);
    if (!info) return nullptr;
    if (info->mpAgent) {
        ConsoleMessage(1, kAgentsChannel, "Agent %s exists already", name.c_str());
    } else {
        CreateAgentFromInfo(info);
        if (!mbActive) ConsoleMessage(1, kAgentsChannel, "Agent %s waits for scene %s to open", name.c_str(), mName.c_str());
    }
    Agent::SetupPendingAgents();
    return info->mpAgent;
}

String Scene::RuntimePropsName(const AgentInfo* info) const {
    // One allocation: made for every agent an opening scene creates.
    static constexpr std::string_view kTail = "\" Runtime Properties";
    String name;
    name.reserve(1 + info->mAgentName.size() + 1 + mName.size() + kTail.size());
    name += '"';
    name += info->mAgentName;
    name += ':';
    name += mName;
    name.append(kTail.data(), kTail.size());
    return name;
}

Symbol Scene::RuntimePropsSymbol(const AgentInfo* info) const {
    // A name with a 0 byte inside ends there in the joined text too: made the long way.
    if (std::strlen(info->mAgentName.c_str()) != info->mAgentName.size() || std::strlen(mName.c_str()) != mName.size())
        return Symbol(RuntimePropsName(info));
    const std::string_view pieces[] = {"\"", std::string_view(info->mAgentName.c_str(), info->mAgentName.size()), ":",
                                       std::string_view(mName.c_str(), mName.size()), "\" Runtime Properties"};
    return Symbol::FromPieces(pieces, std::size(pieces));
}

Handle<PropertySet> Scene::GetAgentInfoScenePropsHandle(const String& agentName) {
    AgentInfo* info = FindAgentInfo(Symbol(agentName));
    return info ? info->mAgentSceneProps.GetHandleToSelf() : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentInfoRuntimePropsHandle(const String& agentName) {
    AgentInfo* info = FindAgentInfo(Symbol(agentName));
    return info ? info->mhRuntimeProps : Handle<PropertySet>();
}

Agent* Scene::GetSceneAgent() const {
    AgentInfo* info = FindAgentInfo(Symbol(mName));
    return info ? info->mpAgent.Get() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Creating an agent

Ptr<Agent> Scene::CreateAgentFromInfo(AgentInfo* info) {
    if (!info) return nullptr;
    Ptr<Agent> agent;
    if (!Agent::Create(agent, info->mAgentName, info->mNameSymbol, this)) {
        ConsoleMessage(1, kAgentsChannel, "Agent %s could not be made", info->mAgentName.c_str());
        return nullptr;
    }
    info->mpAgent = agent;
    PropertySet& recordSet = info->mAgentSceneProps;
    recordSet.AddFlags(kSceneRecordSetFlag);

    Handle<PropertySet> own;
    Agent::CreateAgentPropertySet(own, info->mAgentName);
    if (PropertySet* ownSet = own.GetObject())
        ownSet->AddParent(agent->mAgentTransientProps.GetHandleToSelf(), true, true, false, false);

    if (!info->mhRuntimeProps.IsLoaded()) info->mhRuntimeProps = GetOrCreateCachePropertySet(RuntimePropsSymbol(info));
    if (PropertySet* runtime = info->mhRuntimeProps.GetObject()) {
        runtime->ClearParents();
        agent->mAgentTransientProps.AddParent(info->mhRuntimeProps, true, true, false, false);
        runtime->AddParent(recordSet.GetHandleToSelf(), true, true, false, false);
    }
    if (info->mhSourceScene.IsLoaded()) {
        info->LinkSourceParents();
        agent->mbReferenced = true;
    }
    bool transient = false;
    recordSet.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eWithParents);
    PropertySet* runtime = info->mhRuntimeProps.GetObject();
    if (runtime && (transient || (mSceneFlags & eExcludeFromSaveGames)))
        runtime->AddFlags(PropertySet::eDontSaveInSaveGames);
    agent->SetPropertySets(own, info->mhRuntimeProps);

    // Read through the runtime set, so that a saved runtime value overrides the scene file's.
    Vector3 position(0.0f, 0.0f, 0.0f);
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (runtime) {
        runtime->GetKeyValue(AgentSceneKeys::StartPosition(), position, PropertySet::eWithParents);
        runtime->GetKeyValue(AgentSceneKeys::StartRotation(), rotation, PropertySet::eWithParents);
    }
    Node* node = agent->GetNode();
    node->mLocalXform.mTrans = position;
    node->Invalidate();
    node->mLocalXform.mRot = rotation;
    node->Invalidate();
    return agent;
}

// ---------------------------------------------------------------------------------------------------------
// The deletion queue

void Scene::QueueAgentForDeletion(Agent* agent) {
    // The close destroys every agent anyway.
    if (mbClosing || !agent) return;
    for (const WeakPtr<Agent>& queued : mAgentsToDelete)
        if (queued.Get() == agent) return;
    if (WeakPtr<Agent>* slot = mAgentsToDelete.AddElement()) *slot = agent;
}

void Scene::DeleteQueuedAgents() {
    if (mAgentsToDelete.GetSize() == 0) return;
    // Destroying an agent runs callbacks that may queue more: those wait for the next step.
    std::vector<WeakPtr<Agent>> queued;
    queued.reserve(size_t(mAgentsToDelete.GetSize()));
    for (WeakPtr<Agent>& slot : mAgentsToDelete) queued.push_back(std::move(slot));
    mAgentsToDelete.Clear();

    for (WeakPtr<Agent>& weak : queued) {
        // An agent destroyed by another path meanwhile is simply gone.
        Agent* agent = weak.Get();
        weak = nullptr;
        if (!agent) continue;
        AgentInfo* info = FindRecordOf(*this, agent);
        if (!info) {
            // No record holds it (it was never one of this scene's): the agent goes alone.
            Ptr<Agent> p(agent);
            Agent::Destroy(p);
            continue;
        }
        DeleteAgentAndInfo(info);
    }
}

bool Scene::DestroyAgentOfInfo(AgentInfo* info, bool release) {
    // Reached again from one of its agent's destroy callbacks: the destroy under way finishes the record.
    if (info->mbAgentDestroying) return true;
    if (Agent* agent = info->mpAgent.Get()) {
        // Destroyed by another path further up the stack, which finishes it.
        if (agent->IsBeingDestroyed()) return true;
        info->mbAgentDestroying = true;
        agent->DetachNodeForDestroy();
        Agent::Destroy(info->mpAgent);
        info->mbAgentDestroying = false;
    }
    if (release) info->ReleaseRuntimeProps(this);
    if (!info->mbDeleted) return true;
    // A destroy callback deleted the record: it is out of the list and the index already.
    delete info;
    return false;
}

void Scene::DeleteAgentAndInfo(AgentInfo* info) {
    if (info && DestroyAgentOfInfo(info, true)) DeleteAgentInfo(info);
}

void Scene::DestroyAllAgents(bool closing) {
    // Destroy callbacks may delete any record, the next one or their own: a record's successor is taken only
    // once its agent is gone, and the walk starts over when the record itself went (the records done by then
    // have no agent).
    AgentInfo* info = mAgentList.GetHead();
    while (info) {
        if (!info->mpAgent || info->mbAgentDestroying) {
            info = LinkedList<AgentInfo, 0>::Next(info);
            continue;
        }
        if (!DestroyAgentOfInfo(info, closing)) {
            info = mAgentList.GetHead();
            continue;
        }
        AgentInfo* next = LinkedList<AgentInfo, 0>::Next(info);
        if (closing) {
            bool transient = false;
            info->mAgentSceneProps.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eWithParents);
            if (transient) DeleteAgentInfo(info);
        }
        info = next;
    }
}

void Scene::PreloadAgentResources() {
    if (!mbPreloadable) return;
    float hint = 1.0f;
    mAgentList.ForEach([&](AgentInfo* info) {
        Agent* agent = info->mpAgent.Get();
        Node* node = agent ? agent->GetNode() : nullptr;
        if (!node) return;
        for (ObjData* data = node->FirstObjData(); data; data = data->mpNext)
            if (data->mpType && data->mpObject)
                MetaPerformOperation(data->mpObject, data->mpType, nullptr, MetaOpId::MetaOperation_VisitHandles,
                                     &hint);
    });
}
