#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Chore;
class ChoreAgent;
class ChoreInst;
class ChoreResource;
class PlaybackController;
class Scene;
class Skeleton;
class TransitionMap;
template <class T>
class KeyframedValue;

// The part of a playing chore that belongs to one chore agent: a controller per enabled resource under the
// chore's controller, driven each frame by the resource's control curves, and one combined animation whose
// values are mixers of every resource's values. It also attaches its agent while the chore is active.
class ChoreAgentInst : public ListNode<ChoreAgentInst, 0> {
public:
    // A control curve pushed into a resource controller each frame.
    struct SyncValue {
        Ptr<PlaybackController> mpController;
        AnimationValueInterfaceBase* mpValue = nullptr;
        bool mbFloat = false; // curves of other types are kept but never pushed
        // The same curve when it is a plain float track: read without the virtual call.
        const KeyframedValue<float>* mpKeys = nullptr;
    };
    // The weights one value plays with under the resource's groups; one weight, or one per bone (padded to a
    // multiple of four, since the pose mixer reads four bones at a time).
    struct ResourceGroupEntry {
        float mWeight = 1.0f;
        std::vector<float> mBoneWeights;
        const float* GetWeights() const { return mBoneWeights.empty() ? &mWeight : mBoneWeights.data(); }
    };

    ChoreAgentInst() = default;
    // A copy plays nothing of its own: the source keeps its combined animation and callbacks.
    ChoreAgentInst(const ChoreAgentInst& other);
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
    ~ChoreAgentInst();

    // Made for one chore agent; null when the record cannot be had. The owner may be null (a camera playing
    // one agent of a chore).
    static ChoreAgentInst* Create(Chore* chore, ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller,
                                  ChoreInst* owner);
    // A controller per enabled resource, and their values into the mixers.
    void SetupResources(Chore* chore, ChoreAgent* choreAgent, PlaybackController* controller);
    void SetController(PlaybackController* controller);
    void Update();
    void UpdateAtTime(float time);
    bool AddAnimatedValue(ChorePlayContext& context, AnimationValueInterfaceBase* value);
    static bool AddAnimatedValueHook(ChorePlayContext& context, AnimationValueInterfaceBase* value);

    ChoreInst* GetOwner() const { return mpOwner; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    ChoreAgent* GetChoreAgent() const { return mpChoreAgent; }
    PlaybackController* GetController() const { return mpController.Get(); }
    Animation& GetAnimation() { return mAnimation; }
    int32_t GetSyncCount() const { return int32_t(mTimeSync.size() + mContributionSync.size() + mAdditiveSync.size()); }
    int32_t GetResourceGroupEntryCount() const { return int32_t(mGroupEntries.size()); }

    // Callbacks on the chore's controller.
    void OnControllerActiveChanged(PlaybackController*& controller);
    void OnControllerStopped(PlaybackController*& controller);

private:
    void Attach(bool active);
    void ReleaseSync();
    // The weights a value plays with under the resource's groups: false when it does not play.
    bool GroupWeights(const ChoreResource& resource, AnimationValueInterfaceBase* value, const float*& weights,
                      int32_t& count);

    // The resource's "Transition Map- Map", searched once per resource while its values are collected.
    const Handle<TransitionMap>& TransitionMapOf(ChoreResource& resource);

    ChoreInst* mpOwner = nullptr;
    ChoreAgent* mpChoreAgent = nullptr;
    // The agent may go while the chore plays: the instance then plays for nobody.
    WeakPtr<Agent> mpAgent;
    bool mbHadAgent = false;
    Ptr<PlaybackController> mpController;
    HandleLock<Skeleton> mhSkeleton;
    WeakPtr<Scene> mpCameraLayerScene;
    int32_t mCameraLayerId = 0;
    String mChoreName;
    std::vector<SyncValue> mTimeSync;
    std::vector<SyncValue> mContributionSync;
    std::vector<SyncValue> mAdditiveSync;
    // Declared before the animation: its mixers read these weights until they go.
    std::vector<std::unique_ptr<ResourceGroupEntry>> mGroupEntries;
    Animation mAnimation;
    ChoreResource* mpTransitionMapResource = nullptr; // whose map mTransitionMap holds, while collecting
    Handle<TransitionMap> mTransitionMap;
    // While a set-up collects: a bit per name (of 64) of the combined animation's values, so a value whose
    // name is new (most are) makes its mixer without a search through the others.
    uint64_t mMixerNameBits = 0;
    bool mbMixerNameBits = false;
};

// One playing copy of a chore under one controller. The controller owns it (as its attachment); every
// instance stands on one global list, which the frame step walks.
class ChoreInst : public ListNode<ChoreInst, 0> {
public:
    ChoreInst();
    // Instances share nothing safely: copies are refused.
    ChoreInst(const ChoreInst&) = delete;
    ChoreInst& operator=(const ChoreInst&) = delete;
    ~ChoreInst();

    // The chore by its handle record; a chore that has none (built in memory) is held by address only.
    void SetChore(Chore* chore);
    void SetController(PlaybackController* controller);
    void Start(const Map<String, String>* remap, bool playMissingAgents);
    ChoreAgentInst* AddAgentInst(ChoreAgent* choreAgent, Agent* agent, const Map<String, String>* extraRemap);
    ChoreAgentInst* FindAgentInst(const Agent* agent) const;
    ChoreAgentInst* FindAgentInstByName(const String& agentName) const;
    String RemapAgentName(const String& name) const;

    Chore* GetChore() const { return mpChore; }
    const Handle<Chore>& GetChoreHandle() const { return mhChore; }
    PlaybackController* GetController() const { return mpController.Get(); }
    const Map<String, String>& GetRemap() const { return mAgentRemap; }
    LinkedList<ChoreAgentInst, 0>& GetAgentInsts() { return mAgentInsts; }
    bool IsOnList() const { return mbOnList; }

    // The end callback on the controller's stopped list.
    void OnControllerStopped(PlaybackController*& controller);

    // Every frame: the agent instances of every active chore evaluate their control curves.
    static void UpdateAll();
    static LinkedList<ChoreInst, 0>& List();
    // The remap used when a caller gives none (ChoreSetAgentRemap).
    static Map<String, String>& DefaultRemap();

private:
    void LeaveList();

    HandleLock<Chore> mhChore;
    Chore* mpChore = nullptr;
    Ptr<PlaybackController> mpController;
    Map<String, String> mAgentRemap;
    LinkedList<ChoreAgentInst, 0> mAgentInsts;
    bool mbOnList = false;
};

template <>
struct MetaTypeName<ChoreInst> {
    static constexpr auto kName = MetaName("ChoreInst");
};
template <>
struct MetaTypeSetUp<ChoreInst> {
    static void Describe(MetaTypeBuilder<ChoreInst>& b);
};
template <>
struct MetaTypeName<ChoreAgentInst> {
    static constexpr auto kName = MetaName("ChoreAgentInst");
};
template <>
struct MetaTypeSetUp<ChoreAgentInst> {
    static void Describe(MetaTypeBuilder<ChoreAgentInst>& b);
};
