#include "GameEngine/chore/ChoreInst.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/BlockingValue.h"
#include "GameEngine/animation/CompressedPathBlockingValue.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Key64Map.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

constexpr int8_t kKindBone = 3;
constexpr int8_t kKindMover = 4;
constexpr int8_t kKindControl = 7;
constexpr int8_t kKindPose = 8;
constexpr int8_t kKindRootBone = 9;
// Values the agent's mesh takes (vertex and texture animation).
constexpr int32_t kKindMeshFirst = 64;
constexpr int32_t kKindMeshLast = 96;

struct ControlNames {
    Symbol mTime{"time"};
    Symbol mContribution{"contribution"};
    Symbol mAdditive{"additive"};
    Symbol mAbsoluteNode{"absoluteNode"};
    Symbol mPathDistanceNode{"pathDistanceNode"};
    Symbol mTransitionMap{"Transition Map- Map"};
    Symbol mGroupFilterPreference{"Chore Agent Group Filter Includes Nonskeleton"};
    Symbol mMovieName{"Movie name"};
    Symbol mMoviePlaying{"Movie playing"};
};
const ControlNames& Names() {
    static const ControlNames names;
    return names;
}

// Camera layers of scene agents are told apart by an id per agent instance.
int32_t NextCameraLayerId() {
    static int32_t next = 0x43480000;
    return ++next;
}

float GroupWeight(const Map<String, float>& include, const Map<String, float>& membership) {
    float weight = 0.0f;
    for (const auto& [group, w] : include)
        if (auto found = membership.find(group); found != membership.end()) weight += w * found->second;
    return weight;
}

// A mesh keeps its memberships by group Symbol.
float GroupWeight(const Map<String, float>& include, const Map<Symbol, float>& membership) {
    float weight = 0.0f;
    for (const auto& [group, w] : include)
        if (const float* found = Key64Map::FindValue(membership, Symbol(group))) weight += w * *found;
    return weight;
}

ChoreAgentInst::SyncValue MakeSync(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    ChoreAgentInst::SyncValue sync{Ptr<PlaybackController>(controller), value, value->GetValueType() == TypeDescriptionOf<float>()};
    // Only the track type itself: a type derived from it may compute otherwise.
    if (typeid(*value) == typeid(KeyframedValue<float>)) sync.mpKeys = static_cast<KeyframedValue<float>*>(value);
    return sync;
}

// A float curve's value at a time, or false for a curve of another type or a result that is no number.
// Runs for every control curve of every playing chore each frame, hence the type tested once at set-up.
bool ComputeFloat(const ChoreAgentInst::SyncValue& sync, float time, float& out) {
    if (!sync.mbFloat) return false;
    // A keyframed track at full weight leaves its interpolated value in one of the two slots, the other 0;
    // the sum is kept as the general road makes it (a -0 comes out +0).
    if (const KeyframedValue<float>* keys = sync.mpKeys; keys && keys->mSamples.mSize > 0) [[likely]] {
        out = 0.0f + KeyframedInterpolate(keys->mSamples.mpStorage, keys->mSamples.mSize, time);
        return std::isfinite(out);
    }
    ComputedValue<float> result;
    result.mValue = 0.0f;
    result.mAdditiveValue = 0.0f;
    result.mContribution = 0.0f;
    static const float kFullWeights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    sync.mpValue->ComputeValue(&result, nullptr, time, kFullWeights);
    out = result.mValue + result.mAdditiveValue;
    return std::isfinite(out);
}

uint64_t MixerNameBit(const Symbol& name) { return uint64_t(1) << (name.GetCRC() & 63); }

bool IsAttachedMover(const ChoreAgent* choreAgent) {
    return choreAgent && choreAgent->mAttachment.mbDoAttach && !choreAgent->mAttachment.mAttachTo.EqualsNoCase("nothing");
}

// The resource controllers of a set-up join the chore's controller (their parent and master) as a group of up to
// kGroupSize: one entry on each of its lists relays its stop and active changes to every member, where each
// member had three entries of its own (a start made and freed over a hundred). Members hear in the order they
// were made, as the separate entries were called.
constexpr int32_t kGroupSize = 16;

class ResourceActiveRelay;

// The stopped list's entry: each member still in the group leaves the master (OnParentStopped), then each
// member finishes once (OnMasterStopped), whether it left before or not. Afterwards both entries leave the
// lists, unless the set-up is still adding members.
class ResourceStopRelay final : public FunctionBase {
public:
    static constexpr const char* kPoolTag = "ResourceStopRelay";
    ResourceStopRelay(PlaybackController* master, uint32_t group) : mpMaster(master), mGroup(group) {}
    ~ResourceStopRelay() override;

    bool IsFull() const { return mCount == kGroupSize; }
    void AddMember(PlaybackController* member) {
        mpMembers[mCount] = member;
        mPending |= 1u << mCount;
        ++mCount;
    }
    void Close();

    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void* a, void*, void*, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*) override { Call(a, nullptr); }
    void Call(const void* value, MetaClassDescription*) override;

    PlaybackController* const mpMaster; // holds this entry in its list
    const uint32_t mGroup;
    ResourceActiveRelay* mpActive = nullptr;
    bool mbOpen = true;    // the set-up may still add members
    uint32_t mPending = 0; // members whose finish is still due
    int32_t mCount = 0;
    // Held as the separate entries held them: a member lives until the master stops.
    PlaybackController* mpMembers[kGroupSize];
};

// The active list's entry: every member still in the group takes the master's active state
// (OnMasterActiveChanged). The members are found among the master's children, so one that left and went is
// never touched.
class ResourceActiveRelay final : public FunctionBase {
public:
    static constexpr const char* kPoolTag = "ResourceActiveRelay";
    ResourceActiveRelay(PlaybackController* master, uint32_t group) : mpMaster(master), mGroup(group) {}
    ~ResourceActiveRelay() override {
        if (mpStop) mpStop->mpActive = nullptr;
    }

    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void* a, void*, void*, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*) override { Call(a, nullptr); }
    void Call(const void* value, MetaClassDescription*) override {
        if (!value) return;
        PlaybackController* master = *static_cast<PlaybackController* const*>(value);
        if (!master) return;
        // Children stand newest first; held, as a member's callbacks may let another go.
        Ptr<PlaybackController> members[kGroupSize];
        int32_t count = 0;
        for (PlaybackController* child = mpMaster->mpFirstChild.Get(); child && count < kGroupSize;
             child = child->mpNextSibling.Get())
            if (child->GetParentGroup() == mGroup) members[count++] = child;
        while (count > 0) {
            PlaybackController* member = members[--count].Get();
            // One that left meanwhile has lost its binding.
            if (member->GetParentGroup() == mGroup) member->OnMasterActiveChanged(master);
        }
    }

    PlaybackController* const mpMaster;
    const uint32_t mGroup;
    ResourceStopRelay* mpStop = nullptr;
};

ResourceStopRelay::~ResourceStopRelay() {
    if (mpActive) mpActive->mpStop = nullptr;
}

void ResourceStopRelay::Call(const void* value, MetaClassDescription*) {
    if (!value) return;
    PlaybackController* master = *static_cast<PlaybackController* const*>(value);
    for (int32_t i = 0; i < mCount; ++i) {
        const uint32_t bit = 1u << i;
        if (!(mPending & bit)) continue;
        PlaybackController* member = mpMembers[i];
        if (member->GetParentGroup() == mGroup) member->OnParentStopped(master);
        mPending &= ~bit;
        member->Finish();
    }
    if (!mbOpen && !mPending) Close();
}

void ResourceStopRelay::Close() {
    mbOpen = false;
    if (mPending) return;
    // Every member has finished and left: nothing is bound any more. The entries are deleted when the walks
    // over their lists end.
    if (ResourceActiveRelay* active = mpActive) {
        mpActive = nullptr;
        active->mpStop = nullptr;
        mpMaster->mActiveCallbacks.RemoveEntry(active);
    }
    mpMaster->mStoppedCallbacks.RemoveEntry(this);
}

} // namespace

ChoreAgentInst::ChoreAgentInst(const ChoreAgentInst& other)
    : ListNode<ChoreAgentInst, 0>(), mpChoreAgent(other.mpChoreAgent), mpAgent(other.mpAgent),
      mbHadAgent(other.mbHadAgent), mpController(other.mpController), mhSkeleton(other.mhSkeleton),
      mChoreName(other.mChoreName) {
    mAnimation.mLength = other.mAnimation.mLength;
}

ChoreAgentInst::~ChoreAgentInst() {
    ReleaseSync();
    SetController(nullptr);
    if (Scene* scene = mpCameraLayerScene.Get()) scene->PopCameraLayer(mChoreName, mCameraLayerId);
    // The mixers go before the weights they read.
    mAnimation.ClearValues();
    mGroupEntries.clear();
}

ChoreAgentInst* ChoreAgentInst::Create(Chore* chore, ChoreAgent* choreAgent, Agent* agent,
                                       PlaybackController* controller, ChoreInst* owner) {
    if (!chore || !choreAgent) return nullptr;
    auto* inst = EngineNew<ChoreAgentInst>();
    if (!inst) return nullptr;
    inst->mAnimation.mLength = chore->mLength;
    inst->mpChoreAgent = choreAgent;
    inst->mpAgent = agent;
    inst->mbHadAgent = agent != nullptr;
    inst->mChoreName = chore->mName;
    if (agent) {
        Scene* scene = agent->GetScene();
        if (scene && scene->GetSceneAgent() == agent) {
            inst->mCameraLayerId = NextCameraLayerId();
            if (scene->PushCameraLayer(chore->mName, inst->mCameraLayerId)) inst->mpCameraLayerScene = scene;
        }
        if (Node* node = agent->GetNode())
            if (auto* skeleton = node->FindObjData<SkeletonInstance>(Symbol())) inst->mhSkeleton = skeleton->mhSkeleton;
    }
    inst->mpOwner = owner;
    inst->SetupResources(chore, choreAgent, controller);
    return inst;
}

void ChoreAgentInst::SetupResources(Chore* chore, ChoreAgent* choreAgent, PlaybackController* controller) {
    if (!chore || !choreAgent || !controller) return;
    const ControlNames& names = Names();
    // Room for every control value at once: the combined animation would otherwise grow several times
    // per agent.
    int32_t expected = mAnimation.mValues.GetSize();
    for (int32_t r = 0; r < choreAgent->GetNumResources(); ++r) {
        const int32_t index = choreAgent->GetResourceIndex(r);
        if (index < 0 || index >= chore->GetNumResources()) continue;
        const ChoreResource* resource = chore->GetResource(index).Get();
        expected += resource->mControlAnimation.mValues.GetSize();
        // What the set-up reads of a resource lies on several lines, apart from where the next allocations
        // go: asked for together here rather than missed one after another below.
        __builtin_prefetch(&resource->mResName);
        __builtin_prefetch(&resource->mControlAnimation.mValues.mpStorage);
        __builtin_prefetch(&resource->mbEnabled);
        __builtin_prefetch(&resource->mResourceProperties);
        __builtin_prefetch(&resource->mResourceGroupInclude);
    }
    mAnimation.mValues.Reserve(expected);
    // Values only come through AddAnimatedValue while the resources are collected.
    const bool outerBits = mbMixerNameBits;
    if (!outerBits) {
        mMixerNameBits = 0;
        for (int32_t v = 0; v < mAnimation.mValues.GetSize(); ++v)
            if (const AnimationValueInterfaceBase* value = mAnimation.mValues[v].Get())
                mMixerNameBits |= MixerNameBit(value->mName);
        mbMixerNameBits = true;
    }
    ResourceStopRelay* stops = nullptr;
    ResourceActiveRelay* actives = nullptr;
    for (int32_t r = 0; r < choreAgent->GetNumResources(); ++r) {
        const int32_t index = choreAgent->GetResourceIndex(r);
        if (index < 0 || index >= chore->GetNumResources()) continue;
        ChoreResource* resource = chore->GetResource(index).Get();
        // The next resource's first control values, while this one is set up.
        if (r + 1 < choreAgent->GetNumResources()) {
            const int32_t following = choreAgent->GetResourceIndex(r + 1);
            if (following >= 0 && following < chore->GetNumResources()) {
                const auto& values = chore->GetResource(following)->mControlAnimation.mValues;
                for (int32_t v = 0; v < values.GetSize() && v < 4; ++v) __builtin_prefetch(values[v].Get());
            }
        }
        if (!resource->mbEnabled) continue;
        // Held by its parent's child links from the join on, as long as it is collected: no count of its own.
        PlaybackController* rc = new PlaybackController();
        if (!rc) continue;
        rc->mFlags |= PlaybackController::eFlagExternalClock;
        // The stop entry stands where the first member's own parent entry stood.
        if (!stops || stops->IsFull()) {
            if (stops) stops->Close();
            stops = NewCallbackEntry<ResourceStopRelay>(controller, PlaybackController::NewParentGroup());
            actives = nullptr;
            if (stops) controller->mStoppedCallbacks.Add(stops);
        }
        if (stops) {
            rc->SetParentInGroup(controller, stops->mGroup);
            stops->AddMember(rc);
        } else {
            rc->SetParent(controller);
        }
        rc->SetLength(resource->mResLength);
        rc->SetPriority(resource->mPriority);
        if (resource->mbNoPose) rc->mFlags |= PlaybackController::eFlagSkipStaticValues;
        rc->SetName(resource->mResName);
        if (resource->mFlags.Test(ChoreResource::eMusic)) rc->mFlags |= PlaybackController::eFlagMusic;

        Animation& control = resource->mControlAnimation;
        // The first value of each name, in one pass over the control values.
        AnimationValueInterfaceBase* time = nullptr;
        AnimationValueInterfaceBase* contribution = nullptr;
        AnimationValueInterfaceBase* additive = nullptr;
        AnimationValueInterfaceBase* absoluteNode = nullptr;
        for (int32_t v = 0; v < control.mValues.GetSize(); ++v) {
            AnimationValueInterfaceBase* value = control.mValues[v].Get();
            if (!value) continue;
            if (value->mName == names.mTime) {
                if (!time) time = value;
            } else if (value->mName == names.mContribution) {
                if (!contribution) contribution = value;
            } else if (value->mName == names.mAdditive) {
                if (!additive) additive = value;
            } else if (value->mName == names.mAbsoluteNode && !absoluteNode &&
                       value->GetValueType() == TypeDescriptionOf<Transform>() && value->GetValueKind() == kKindControl) {
                absoluteNode = value;
            }
        }
        if (time)
            mTimeSync.insert(mTimeSync.begin(), MakeSync(rc, time));
        else
            rc->SyncToParentTime();
        if (contribution) mContributionSync.push_back(MakeSync(rc, contribution));
        if (additive) mAdditiveSync.push_back(MakeSync(rc, additive));

        ChorePlayContext context;
        context.mpAgentInst = this;
        context.mpResource = resource;
        context.mpController = rc;
        context.mpTimeValue = time;
        context.mpAbsoluteNodeValue = absoluteNode;
        context.mResourceFlags = resource->mFlags.Bits();
        context.mpAddValue = &ChoreAgentInst::AddAnimatedValueHook;
        if (!resource->mbIsAgentResource) {
            HandleBase object = resource->GetObjectHandle();
            if (void* loaded = object.GetObject()) {
                MetaClassDescription* type = object.GetTypeDescription();
                if (MetaOperationFn collect = type->GetOperation(MetaOperation_CollectChoreResources))
                    collect(loaded, type, nullptr, &context);
            }
        }
        Animation::MetaOperation_CollectChoreResources(&control, TypeDescriptionOf<Animation>(), nullptr, &context);
        // The resource's properties may change before its next collection; the map is held only by the
        // entries that took it.
        mpTransitionMapResource = nullptr;
        mTransitionMap.Clear();
        if (!stops) {
            controller->mStoppedCallbacks.Add(NewMethod(rc, &PlaybackController::OnMasterStopped));
            controller->mActiveCallbacks.Add(NewMethod(rc, &PlaybackController::OnMasterActiveChanged));
        } else if (!actives) {
            // Where the first member's own active entry stood.
            actives = NewCallbackEntry<ResourceActiveRelay>(controller, stops->mGroup);
            if (actives) {
                actives->mpStop = stops;
                stops->mpActive = actives;
                controller->mActiveCallbacks.Add(actives);
            }
        }
    }
    if (stops) stops->Close();
    mbMixerNameBits = outerBits;
}

void ChoreAgentInst::SetController(PlaybackController* controller) {
    if (mpController) {
        mpController->mActiveCallbacks.RemoveByTarget(this);
        mpController->mStoppedCallbacks.RemoveByTarget(this);
        mpController = nullptr;
    }
    if (!controller) return;
    mpController = controller;
    controller->mStoppedCallbacks.Add(NewMethod(this, &ChoreAgentInst::OnControllerStopped));
    controller->mActiveCallbacks.Add(NewMethod(this, &ChoreAgentInst::OnControllerActiveChanged));
    UpdateAtTime(controller->GetCurrentTime());
}

void ChoreAgentInst::Update() { UpdateAtTime(mpController ? mpController->GetCurrentTime() : 0.0f); }

void ChoreAgentInst::UpdateAtTime(float time) {
    // The curves, their keys and the controllers lie all over memory, and the keys are found through the
    // curves: every curve is asked for first, then every curve's keys and controller, so that the misses
    // overlap instead of each computation waiting on its own two.
    std::vector<SyncValue>* lists[] = {&mTimeSync, &mContributionSync, &mAdditiveSync};
    for (std::vector<SyncValue>* list : lists)
        for (const SyncValue& sync : *list) __builtin_prefetch(sync.mpKeys);
    for (std::vector<SyncValue>* list : lists)
        for (const SyncValue& sync : *list) {
            if (sync.mpKeys) __builtin_prefetch(sync.mpKeys->mSamples.mpStorage);
            __builtin_prefetch(sync.mpController.Get());
        }
    // A curve (one a script computes) may stop this very chore, which releases the lists being walked: they
    // are walked by index and an entry released meanwhile is passed over.
    auto push = [time](std::vector<SyncValue>& list, auto apply) {
        float value = 0.0f;
        for (size_t i = 0; i < list.size(); ++i)
            if (ComputeFloat(list[i], time, value) && i < list.size() && list[i].mpController)
                apply(*list[i].mpController, value);
    };
    push(mTimeSync, [](PlaybackController& c, float v) { c.SetTimePercent(v); });
    push(mContributionSync, [](PlaybackController& c, float v) { c.SetContribution(v); });
    push(mAdditiveSync, [](PlaybackController& c, float v) { c.SetAdditiveMix(1.0f - v); });
}

void ChoreAgentInst::ReleaseSync() {
    mTimeSync.clear();
    mContributionSync.clear();
    mAdditiveSync.clear();
}

bool ChoreAgentInst::AddAnimatedValueHook(ChorePlayContext& context, AnimationValueInterfaceBase* value) {
    return context.mpAgentInst && context.mpAgentInst->AddAnimatedValue(context, value);
}

bool ChoreAgentInst::GroupWeights(const ChoreResource& resource, AnimationValueInterfaceBase* value,
                                  const float*& weights, int32_t& count) {
    weights = AnimationDefaultWeights();
    count = 1;
    const Map<String, float>& include = resource.mResourceGroupInclude;
    if (include.empty()) return true;
    const int8_t kind = value->GetValueKind();
    Skeleton* skeleton = mhSkeleton.GetObjectIfPresent();
    Agent* agent = mpAgent.Get();
    SkeletonInstance* instance =
        agent && agent->GetNode() ? agent->GetNode()->FindObjData<SkeletonInstance>(Symbol()) : nullptr;
    auto single = [&](float weight) {
        if (weight <= 0.0f) return false;
        if (weight >= 1.0f) return true;
        auto entry = std::make_unique<ResourceGroupEntry>();
        entry->mWeight = std::clamp(weight, 0.0f, 1.0f);
        weights = entry->GetWeights();
        mGroupEntries.push_back(std::move(entry));
        return true;
    };
    const int32_t kindNumber = static_cast<uint8_t>(kind);
    if (kindNumber >= kKindMeshFirst && kindNumber <= kKindMeshLast)
        if (RenderObject_Mesh* renderMesh = RenderObject_Mesh::GetAgentMesh(agent)) {
            D3DMesh* mesh = renderMesh->GetMeshInstance(0).mhD3DMesh.GetObjectIfPresent();
            const D3DMesh::VertexAnimation* entry = mesh ? mesh->FindVertexAnimation(value->mName) : nullptr;
            return entry && single(GroupWeight(include, entry->mResourceGroupMembership));
        }
    if (skeleton && (kind == kKindBone || kind == kKindRootBone)) {
        for (int32_t b = 0; b < skeleton->mEntries.GetSize(); ++b)
            if (skeleton->mEntries[b].mJointName == value->mName)
                return single(GroupWeight(include, skeleton->mEntries[b].mResourceGroupMembership));
        // Names that are no bones are extra nodes, weighed by their own membership.
        const SkeletonInstance::ExtraNode* extra = instance ? instance->FindOrAddNode(value->mName, false) : nullptr;
        return extra && single(GroupWeight(include, extra->mResourceGroupMembership));
    }
    if (skeleton && kind == kKindPose) {
        const int32_t bones = skeleton->mEntries.GetSize();
        auto entry = std::make_unique<ResourceGroupEntry>();
        entry->mBoneWeights.assign(size_t((bones + 3) & ~3), 0.0f);
        bool anyAbove = false;
        bool anyBelow = false;
        for (int32_t b = 0; b < bones; ++b) {
            const float w =
                std::clamp(GroupWeight(include, skeleton->mEntries[b].mResourceGroupMembership), 0.0f, 1.0f);
            entry->mBoneWeights[size_t(b)] = w;
            anyAbove |= w > 0.0f;
            anyBelow |= w < 1.0f;
        }
        if (!anyAbove) return false;
        count = bones;
        if (!anyBelow) return true;
        weights = entry->GetWeights();
        mGroupEntries.push_back(std::move(entry));
        return true;
    }
    bool others = mpChoreAgent && mpChoreAgent->mFlags.Test(ChoreAgent::eKeepOtherGroupValues);
    if (!others)
        if (PropertySet* preferences = EnginePreferences().GetObject())
            preferences->GetKeyValue<bool>(Names().mGroupFilterPreference, others, PropertySet::eWithParents);
    return others;
}

bool ChoreAgentInst::AddAnimatedValue(ChorePlayContext& context, AnimationValueInterfaceBase* value) {
    if (!value || !context.mpController || !context.mpResource) return false;
    const ControlNames& names = Names();
    const int8_t kind = value->GetValueKind();
    if (mpChoreAgent && mpChoreAgent->mFlags.Test(ChoreAgent::eNoMover) && kind == kKindMover) return false;
    if (value->mName == names.mTime || value->mName == names.mContribution || value->mName == names.mAdditive ||
        kind == kKindControl)
        return false;
    if (value->mName == names.mMovieName || value->mName == names.mMoviePlaying)
        if (MoviePlayer* player = MoviePlayer::GetAgentMoviePlayer(mpAgent.Get()))
            player->SetController(context.mpController->GetRoot());
    const float* weights = AnimationDefaultWeights();
    int32_t count = 1;
    if (!context.mpResource->mResourceGroupInclude.empty() && !GroupWeights(*context.mpResource, value, weights, count))
        return false;

    const bool attached =
        kind == kKindMover &&
        (IsAttachedMover(mpChoreAgent) ||
         (context.mpInnerAgentInst && IsAttachedMover(context.mpInnerAgentInst->GetChoreAgent())));
    AnimationValueInterfaceBase* played = value;
    if (value->mName == names.mAbsoluteNode && context.mpAbsoluteNodeValue && !attached) {
        auto* blocking = new BlockingValue();
        if (!blocking) return false;
        blocking->mName = value->mName;
        blocking->mFlags = value->mFlags | AnimationValueInterfaceBase::eValueRuntimeCreated;
        blocking->Setup(value, context.mpAbsoluteNodeValue, Ptr<PlaybackController>(context.mpController));
        played = blocking;
    }
    if (value->mName == names.mPathDistanceNode &&
        !(context.mpResource->mFlags.Test(ChoreResource::ePathBlocking)))
        if (auto* path = dynamic_cast<CompressedPathBlockingValue*>(value)) path->Attach(context.mpController);

    const int8_t playedKind = played->GetValueKind();
    MetaClassDescription* playedType = played->GetValueType();
    const uint64_t nameBit = MixerNameBit(played->mName);
    AnimationValueInterfaceBase* mixer = !mbMixerNameBits || (mMixerNameBits & nameBit)
                                             ? mAnimation.FindAnimatedValue(played->mName, playedType, &playedKind)
                                             : nullptr;
    if (!mixer) {
        AnimationMixerBase* made = NewAnimationMixer(playedType);
        if (made) {
            made->mFlags = played->mFlags & ~AnimationValueInterfaceBase::eValueRuntimeCreated;
            made->mName = played->mName;
            if (!mAnimation.AddValue(made)) {
                delete made;
                made = nullptr;
            } else {
                mMixerNameBits |= nameBit;
            }
        }
        mixer = made;
    }
    if (!mixer) {
        if (played != value) delete played;
        return false;
    }
    mixer->AddValue(context.mpController, played, TransitionMapOf(*context.mpResource), weights, count);
    return true;
}

const Handle<TransitionMap>& ChoreAgentInst::TransitionMapOf(ChoreResource& resource) {
    // Every value of a resource asks for the same map; the search through the parents is done once per
    // resource while its values are collected.
    if (mpTransitionMapResource != &resource) {
        mTransitionMap.Clear();
        PropertySet& properties = resource.mResourceProperties;
        // Most resources have no properties of their own and no parents: nothing to search.
        if (!properties.GetParentList().empty() || properties.GetNumKeys(false) != 0)
            properties.GetKeyValue<Handle<TransitionMap>>(Names().mTransitionMap, mTransitionMap,
                                                          PropertySet::eWithParents);
        mpTransitionMapResource = &resource;
    }
    return mTransitionMap;
}

void ChoreAgentInst::OnControllerActiveChanged(PlaybackController*& controller) {
    Attach(controller && controller->IsActiveInTree());
}

void ChoreAgentInst::Attach(bool active) {
    Agent* agent = mpAgent.Get();
    if (!agent || !agent->GetNode()) return;
    Node* node = agent->GetNode();
    if (active && mAnimation.FindAnimatedValue(Names().mAbsoluteNode))
        if (auto* walker = node->FindObjData<WalkAnimator>(Symbol())) walker->SkipNextFrame();
    if (!mpChoreAgent || !mpChoreAgent->mAttachment.mbDoAttach) return;
    const ChoreAgent::Attachment& attachment = mpChoreAgent->mAttachment;
    if (!active) {
        if (!attachment.mbLeaveAttachedWhenComplete) node->Detach(true);
        return;
    }
    if (attachment.mAttachTo.EqualsNoCase("nothing")) {
        node->Detach(true);
        return;
    }
    const String targetName = mpOwner ? mpOwner->RemapAgentName(attachment.mAttachTo) : attachment.mAttachTo;
    Agent* target = Agent::FindAgent(Symbol(targetName));
    if (!target || !target->GetNode()) return;
    Ptr<Node> parent(target->GetNode());
    if (!attachment.mAttachToNode.empty())
        if (auto* skeleton = parent->FindObjData<SkeletonInstance>(Symbol()))
            if (SklNodeData* bone = skeleton->FindNode(Symbol(attachment.mAttachToNode)); bone && bone->mpNode)
                parent = bone->mpNode;
    bool done = attachment.mbAttachPreserveWorldPos ? node->AttachToKeepingWorld(parent.Get())
                                                    : node->AttachTo(parent.Get());
    if (!done) {
        ConsoleMessage(1, "Chore", "Chore %s cannot attach %s to %s: the node tree would loop", mChoreName.c_str(),
                       agent->mName.c_str(), targetName.c_str());
        return;
    }
    if (!attachment.mbAttachPreserveWorldPos) {
        node->SetLocalPosition(attachment.mAttachPos);
        node->SetLocalRotation(attachment.mAttachQuat);
    }
}

void ChoreAgentInst::OnControllerStopped(PlaybackController*&) {
    // The last reference to this instance's callbacks goes with the controller.
    SetController(nullptr);
    if (Scene* scene = mpCameraLayerScene.Get()) scene->PopCameraLayer(mChoreName, mCameraLayerId);
    mpCameraLayerScene = nullptr;
    mpAgent = nullptr;
    ReleaseSync();
}

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<ChoreAgentInst>::Describe(MetaTypeBuilder<ChoreAgentInst>&) {}

bool ObjOwner::AddChoreAgentInst(ChoreAgentInst* instance, const Symbol& name) {
    return AddObjData(instance, TypeDescriptionOf<ChoreAgentInst>(), name);
}

void ObjOwner::RemoveChoreAgentInst(const Symbol& name) {
    if (void* instance = FindObjData(name, TypeDescriptionOf<ChoreAgentInst>())) RemoveObjData(instance);
}

Animation* ObjOwner::AddChoreAgentAnimation(Chore* chore, Agent* agent, PlaybackController* controller,
                                            const Symbol& name) {
    if (!chore || !agent) return nullptr;
    ChoreAgentInst* instance = Chore::CreateAgentInst(chore, agent->mName, agent, controller);
    if (!instance) return nullptr;
    if (AddChoreAgentInst(instance, name)) return &instance->GetAnimation();
    EngineDelete(instance);
    return nullptr;
}

template MetaClassDescription* TypeDescriptionOf<ChoreAgentInst>();
