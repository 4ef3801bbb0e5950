// Referenced scenes and the placements scripts capture into agent records and restore from them.
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>

namespace {

// Unlink removes only the parents whose set carries this bit; parents without it stay on the
// record.
constexpr uint32_t kRecordsSetFlag = 0x1;
// Source chains longer than this are cut: scenes referencing each other in a ring would recurse forever.
constexpr int32_t kRecordsMaxSourceDepth = 64;

// A null agent and an agent with no record in the scene both give null, so callers need one test
// before they touch the record or the agent.
Scene::AgentInfo* RecordOf(Scene& scene, Agent* agent) { return agent ? scene.FindAgentInfo(agent->mNameSymbol) : nullptr; }

Scene* LoadedScene(const Handle<Scene>& handle) { return handle.IsLoaded() ? handle.GetObject() : nullptr; }

// Follows the record of the same name through the source scenes and strips the far end first, then
// this record. Depth starts at 0 and the cut is at depth > 64, so one call handles at most 65
// records.
void Unlink(Scene::AgentInfo* info, int32_t depth) {
    if (depth > kRecordsMaxSourceDepth) return;
    if (Scene* source = LoadedScene(info->mhSourceScene)) {
        Scene::AgentInfo* next = source->FindAgentInfo(info->mNameSymbol);
        // A record that is its own source ends the walk here at once; longer rings end at the
        // depth limit.
        if (next && next != info) Unlink(next, depth + 1);
    }
    // The parents are gathered into a local set first, so RemoveParent can change the record's own
    // parents while the loop runs.
    Set<Handle<PropertySet>> parents;
    info->mAgentSceneProps.GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) {
        PropertySet* set = parent.GetObject();
        if (set && set->HasFlags(kRecordsSetFlag))
            info->mAgentSceneProps.RemoveParent(parent, PropertySet::eKeepKeys, false);
    }
}

// Copies an inherited key into the set itself, so that a change lands there and not in a parent.
void MakeLocal(PropertySet& set, const Symbol& key) { set.MakeKeysLocal(key); }

} // namespace

void Scene::AgentInfo::UnlinkReferencedParents() { Unlink(this, 0); }

void Scene::UnlinkAllReferencedParents() {
    mAgentList.ForEach([](AgentInfo* info) {
        // Records whose source scene isn't loaded are passed over and keep their parents, even
        // flagged ones.
        if (info->mhSourceScene.IsLoaded()) info->UnlinkReferencedParents();
    });
}

// Scenes are matched by their handle record, so adding one twice changes nothing and takes no
// second lock.
void Scene::AddReferencedScene(const Handle<Scene>& scene) {
    HandleObjectInfo* record = scene.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord()) return;
    for (HandleLock<Scene>& existing : mReferencedScenes)
        if (existing.GetHandleObjectInfo() == record) return;
    // A full list grows by its own capacity but by at least 10: 0 becomes 10, 4 becomes 14, 25
    // becomes 50. If Reserve fails, the method leaves before any lock is taken or agent made.
    if (mReferencedScenes.GetSize() == mReferencedScenes.GetCapacity() &&
        !mReferencedScenes.Reserve(mReferencedScenes.GetCapacity() + std::max(mReferencedScenes.GetCapacity(), 10)))
        return;
    if (!mReferencedScenes.Emplace(scene)) return;
    // Locked as opening would have locked it, down its own references: closing gives back that much.
    if (Scene* referenced = LoadedScene(scene); mbActive && referenced) {
        record->ModifyLockCount(+1);
        referenced->LockReferencedScenes();
    }
    // Runs for an inactive scene too, and walks all referenced scenes again, not just the new one;
    // agents that already exist are skipped there.
    AddReferencedSceneAgents();
}

void Scene::AddReferencedSceneAgents() {
    // Records made below are appended to this scene's list, never to the referenced ones walked here.
    const int32_t count = mReferencedScenes.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const Handle<Scene> handle(mReferencedScenes[i]);
        Scene* referenced = LoadedScene(handle);
        // Walking this scene's own list would break the rule above, since new records could land
        // in the list being walked.
        if (!referenced || referenced == this) continue;
        for (AgentInfo* source = referenced->mAgentList.GetHead(); source;
             source = LinkedList<AgentInfo, 0>::Next(source)) {
            AgentInfo::ResolveSourceScene(source, handle, nullptr);
            AgentInfo* info = FindAgentInfo(source->mNameSymbol);
            // Names decide identity across scenes. When two referenced scenes both hold an agent
            // of one name, the earlier in the list supplies the source, and the later one finds
            // that record already there.
            if (!info) {
                info = CreateAgentInfo(source->mAgentName);
                if (!info) continue;
                info->mhSourceScene = handle;
            }
            if (info->mpAgent) continue;
            // A record this scene already had keeps its source if that is loaded; otherwise it
            // takes the current scene. Either way the source is set before the agent is created
            // from the record.
            if (!info->mhSourceScene.IsLoaded()) info->mhSourceScene = handle;
            CreateAgentFromInfo(info);
        }
    }
}

// Writes the agent's present state into the record's own scene properties, or into a parent of
// them when eAgentInfoSourceSets is given. Placement and visibility are captured independently, by
// flag.
void Scene::CaptureAgentInfo(Agent* agent, uint32_t flags) {
    AgentInfo* info = RecordOf(*this, agent);
    if (!info) return;
    PropertySet* target = &info->mAgentSceneProps;
    Handle<PropertySet> parentHandle;
    if (flags & eAgentInfoSourceSets) {
        Set<Handle<PropertySet>> parents;
        info->mAgentSceneProps.GetParents(parents, false);
        if (parents.empty()) return;
        // Only the first parent in the set's order receives the values. With no parents, nothing
        // is captured, rather than falling back to the record's own set.
        parentHandle = *parents.begin();
        target = parentHandle.GetObject();
        if (!target) return;
    }
    Node* node = agent->GetNode();
    if ((flags & eAgentInfoPlacement) && node) {
        for (const Symbol* key : {&AgentSceneKeys::StartPosition(), &AgentSceneKeys::StartRotation(),
                                  &AgentSceneKeys::Attached(), &AgentSceneKeys::AttachAgent(),
                                  &AgentSceneKeys::AttachNode()})
            MakeLocal(*target, *key);
        target->SetKeyValue(AgentSceneKeys::StartPosition(), node->mLocalXform.mTrans, true);
        target->SetKeyValue(AgentSceneKeys::StartRotation(), node->mLocalXform.mRot, true);
        Node* parent = node->mpParent;
        // Written for unparented nodes as well, so an earlier true is replaced. The agent and node
        // names are then left as they were, which is harmless because RestoreAgentInfo reads them
        // only when this is true.
        target->SetKeyValue(AgentSceneKeys::Attached(), parent != nullptr, true);
        if (parent) {
            target->SetKeyValue(AgentSceneKeys::AttachAgent(),
                                parent->mpAgent ? parent->mpAgent->GetName() : String(), true);
            target->SetKeyValue(AgentSceneKeys::AttachNode(), parent->mName, true);
        }
    }
    if (flags & eAgentInfoVisibility) {
        MakeLocal(*target, AgentSceneKeys::StartVisibility());
        target->SetKeyValue(AgentSceneKeys::StartVisibility(), !agent->IsHidden(), true);
    }
}

// Counterpart of CaptureAgentInfo, with reads that also search parent sets. It starts from the
// runtime properties; eAgentInfoSourceSets switches to the source scene's record if that scene is
// loaded, and otherwise the runtime properties are still used.
void Scene::RestoreAgentInfo(Agent* agent, uint32_t flags) {
    AgentInfo* info = RecordOf(*this, agent);
    if (!info) return;
    PropertySet* source = info->mhRuntimeProps.GetObject();
    if (flags & eAgentInfoSourceSets) {
        if (Scene* sourceScene = LoadedScene(info->mhSourceScene)) {
            AgentInfo* sourceInfo = sourceScene->FindAgentInfo(info->mNameSymbol);
            // A loaded source scene without a record of this name leaves the agent untouched, with
            // no fallback.
            if (!sourceInfo) return;
            source = &sourceInfo->mAgentSceneProps;
        }
    }
    if (!source) return;
    Node* node = agent->GetNode();
    if ((flags & eAgentInfoPlacement) && node) {
        // These values stand in for missing keys: such an agent goes to the local origin with no
        // rotation instead of keeping its place.
        Vector3 position(0.0f, 0.0f, 0.0f);
        Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
        source->GetKeyValue(AgentSceneKeys::StartPosition(), position, PropertySet::eWithParents);
        source->GetKeyValue(AgentSceneKeys::StartRotation(), rotation, PropertySet::eWithParents);
        node->SetLocalTransform(Transform(rotation, position));
        bool attached = false;
        source->GetKeyValue(AgentSceneKeys::Attached(), attached, PropertySet::eWithParents);
        if (attached) {
            String attachAgent;
            source->GetKeyValue(AgentSceneKeys::AttachAgent(), attachAgent, PropertySet::eWithParents);
            // If the host agent, its node or the named node can't be found, the node keeps its
            // current parent.
            if (Agent* host = Agent::FindAgent(Symbol(attachAgent)); host && host->GetNode()) {
                Symbol attachNode;
                source->GetKeyValue(AgentSceneKeys::AttachNode(), attachNode, PropertySet::eWithParents);
                if (Node* parent = host->GetNode()->FindNode(attachNode)) node->AttachTo(parent);
            }
        } else {
            // Also reached when the source has no attachment key, so a currently attached node is
            // detached.
            node->AttachTo(nullptr);
        }
    }
    if (flags & eAgentInfoVisibility) {
        // A source without the key shows the agent.
        bool visible = true;
        source->GetKeyValue(AgentSceneKeys::StartVisibility(), visible, PropertySet::eWithParents);
        // The result goes to the runtime properties when the agent has them, else to its own
        // properties. An agent captured while hidden has false stored, and that false is written
        // here.
        if (PropertySet* runtime = agent->GetRuntimeProps())
            runtime->SetKeyValue(AgentSceneKeys::RuntimeVisible(), visible, true);
        else if (PropertySet* own = agent->GetAgentProps())
            own->SetKeyValue(AgentSceneKeys::RuntimeVisible(), visible, true);
    }
}

void Scene::RestoreAllAgents(uint32_t flags) {
    mAgentList.ForEach([&](AgentInfo* info) {
        // Records without a live agent are skipped; no agent is created for them.
        if (Agent* agent = info->mpAgent.Get()) RestoreAgentInfo(agent, flags);
    });
}
