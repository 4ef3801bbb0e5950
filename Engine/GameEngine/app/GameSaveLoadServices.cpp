/*
 * Connects saving and loading to the running engine through one static services object. Most
 * overrides forward to a single engine system, while agent placement is worked out here.
 * RecordAgentPlacements keeps the agents that stand away from their start, and PlaceAgent applies
 * such a record to the agent of the same name. Both work in the node's local space, so a recorded
 * position has meaning only together with the recorded parent.
 */
#include "GameEngine/app/GameSaveLoadServices.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveLoadServices.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/sound/SoundSystem.h"

#include <cmath>

namespace {

// A component of an orientation may drift this far from the start before the agent counts as turned.
constexpr float kOrientationTolerance = 0.001f;
// Compared with a squared distance, so the limit is 0.000001 units: a shift of 0.001 along one
// axis gives 0.000001 squared, well above 1e-12, and counts as moved.
constexpr float kPositionToleranceSquared = 1e-12f;

// Starting from the identity, a turn about one axis passes the limit at roughly 0.11 degrees,
// where the sine of half the angle reaches 0.001.
bool SameOrientation(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) <= kOrientationTolerance && std::fabs(a.y - b.y) <= kOrientationTolerance &&
           std::fabs(a.z - b.z) <= kOrientationTolerance && std::fabs(a.w - b.w) <= kOrientationTolerance;
}

bool SamePosition(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < kPositionToleranceSquared;
}

// The placement of one agent when it stands away from its start; false when it is not to be recorded.
bool RecordAgent(Agent* agent, SaveGame::AgentInfo& info) {
    Node* node = agent->GetNode();
    if (!node) return false;
    // A mover's base is where the node stands without this frame's layered values.
    Transform current = node->mLocalXform;
    if (const Mover* mover = node->FindObjData<Mover>(Symbol())) mover->GetSavedTransform(current);
    PropertySet* props = agent->GetAgentProps();
    if (Scene* scene = agent->GetScene()) {
        // An agent that its scene holds no info for leaves here, before its runtime flags are
        // touched. An agent without a scene skips this whole block and can still be recorded.
        if (!scene->FindAgentInfo(agent->mNameSymbol)) return false;
        bool transient = false;
        if (props) props->GetKeyValue<bool>(AgentSceneKeys::Transient(), transient, PropertySet::eWithParents);
        if ((scene->mSceneFlags & Scene::eExcludeFromSaveGames) || transient) {
            // Leaving out the placement is not enough: the runtime properties carry their own
            // flag, which keeps them out of the save as well.
            if (PropertySet* runtime = agent->GetRuntimeProps()) runtime->AddFlags(PropertySet::eDontSaveInSaveGames);
            return false;
        }
    }
    Vector3 startPosition(0.0f, 0.0f, 0.0f);
    Quaternion startRotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (props) {
        // An agent without start keys is measured against the origin and no rotation, so it is
        // recorded as soon as it stands anywhere else.
        if (!props->GetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), startPosition, PropertySet::eWithParents))
            startPosition = Vector3(0.0f, 0.0f, 0.0f);
        if (!props->GetKeyValue<Quaternion>(AgentSceneKeys::StartRotation(), startRotation, PropertySet::eWithParents))
            startRotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (SamePosition(startPosition, current.mTrans) && SameOrientation(startRotation, current.mRot)) return false;

    // A recorded agent's runtime properties must be saved too, so a flag left from an earlier pass
    // is lifted. An agent still at its start returns above with its flag unchanged.
    if (PropertySet* runtime = agent->GetRuntimeProps()) runtime->ClearFlags(PropertySet::eDontSaveInSaveGames);
    info = SaveGame::AgentInfo();
    info.mAgentName = agent->mNameSymbol;
    info.mPosition = current.mTrans;
    info.mQuaternion = current.mRot;
    if (Node* parent = node->mpParent) {
        info.mbAttached = true;
        if (Agent* owner = parent->mpAgent) {
            info.mAttachedToAgent = owner->mNameSymbol;
            // The node is named only when it is not the owner's own node; PlaceAgent takes an
            // empty name to mean the holder's node.
            if (parent != owner->GetNode()) info.mAttachedToNode = parent->mName;
        }
    }
    return true;
}

// A runtime set whose only key is its visibility, equal to the visibility it starts with, is not saved.
bool OnlyStartVisibility(PropertySet& set) {
    // A second key in the set ends the test at once. With one key, both values must be readable:
    // visible false against a start of true gives false, so the set is still worth saving.
    if (set.GetNumKeys(false) != 1) return false;
    bool visible = false, start = false;
    return set.GetKeyValue<bool>(AgentSceneKeys::RuntimeVisible(), visible, PropertySet::eWithParents) &&
           set.GetKeyValue<bool>(AgentSceneKeys::StartVisibility(), start, PropertySet::eWithParents) &&
           visible == start;
}

class GameSaveLoadServices final : public SaveLoadServices {
public:
    String CurrentScriptName() override { return ScriptManager::GetCurrentScriptName(); }
    void SetPendingScript(const String& name, bool loaded) override { ScriptManager::SetPendingScript(name, loaded); }

    void ResetDialogs() override {
        if (IsDlg20SystemEnabled()) {
            DlgManager::ResetRunningDialogs();
        } else {
            DialogUI::Reset();
            DialogManager::DeleteAllInstances();
        }
    }
    void CollectScriptGarbage() override { ScriptManager::CollectGarbage(1); }
    void ResetAudioBuses() override { SoundSystem::BindAudioBusesAgent(); }
    void RemoveAllScenes() override { Scene::RemoveAllScenes(); }
    void ShutdownScripts() override { ScriptManager::Shutdown(); }
    void DeactivateInputMappers() override { InputMapper::DeactivateEveryMapper(); }
    void ResetLanguageSearches() override { LanguageDB::ForgetFormedResNamePattern(); }
    void StopAllPlayback() override {
        // Stopping comes first, so the update without time runs over controllers that have already
        // been told to stop.
        PlaybackController::StopAll();
        PlaybackController::UpdateAllNoTime();
    }

    void UnloadUnusedScenesAndDialogs() override {
        ObjectCache::UnloadUnused(TypeDescriptionOf<Scene>());
        ObjectCache::UnloadUnused(TypeDescriptionOf<Dlg>());
    }

    void RecordAgentPlacements(DCArray<SaveGame::AgentInfo>& out) override {
        // Entries already in the array stay and new ones follow them: 2 entries and 50 agents
        // reserve 52, enough even if every agent has moved.
        out.Reserve(out.GetSize() + Agent::AgentList().GetCount());
        Agent::AgentList().ForEach([&](Agent* agent) {
            SaveGame::AgentInfo info;
            if (RecordAgent(agent, info)) out.Push(info);
        });
    }

    // False means that the agent or its node was not found and nothing changed. A missing holder
    // or parent node does not count as failure, because the transform has been applied by then.
    bool PlaceAgent(const SaveGame::AgentInfo& info) override {
        Agent* agent = Agent::FindAgent(info.mAgentName);
        Node* node = agent ? agent->GetNode() : nullptr;
        if (!node) return false;
        Transform local = node->mLocalXform;
        local.mTrans = info.mPosition;
        node->SetLocalTransform(local);
        local.mRot = info.mQuaternion;
        // The local copy still holds the new position, so this second call sets the rotation
        // without undoing the first.
        node->SetLocalTransform(local);
        if (info.mbAttached) {
            if (Agent* holder = Agent::FindAgent(info.mAttachedToAgent)) {
                Ptr<Node> parent;
                if (info.mAttachedToNode.IsEmpty())
                    parent = holder->mpNode;
                else
                    Agent::FindSkeletonNode(parent, holder, info.mAttachedToNode);
                // The saved transform is a local one: neither move keeps the world place.
                node->AttachTo(nullptr);
                // If the holder has no skeleton node of that name, the node stays detached and
                // keeps the saved local values.
                if (parent) node->AttachTo(parent.Get());
            }
        }
        return true;
    }

    bool HoldsOnlyStartVisibility(PropertySet& set) override { return OnlyStartVisibility(set); }

    void SavePreferences() override {
        // Both the handle and the object behind it must exist; otherwise the request does nothing
        // and reports nothing.
        if (GameEngine::GetPreferences() && GameEngine::GetPreferences()->GetObject()) GameEngine::SavePreferences();
    }
};

GameSaveLoadServices& InstalledGameSaveLoad() {
    static GameSaveLoadServices sServices;
    return sServices;
}

} // namespace

void InstallGameSaveLoadServices() { SaveLoadServices::Install(&InstalledGameSaveLoad()); }

void RemoveGameSaveLoadServices() {
    // Services installed by someone else in the meantime stay in place.
    if (&SaveLoadServices::Get() == &InstalledGameSaveLoad()) SaveLoadServices::Install(nullptr);
}
