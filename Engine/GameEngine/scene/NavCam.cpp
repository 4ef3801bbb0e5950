/*
 * Steers a camera agent from one of several modes, such as looking at a target, orbiting it or
 * following an animation track. NavCam is itself an Animation with two procedural values, a
 * transform and a field of view, which SetAgent plays through the agent's animation manager by an
 * internal looping controller. Property keys feed the setters through callbacks, and UpdateAll
 * walks a global list of instances and lets each one whose camera is in use compute its next pose.
 * Update leaves the pose in the two values, from which the manager and the Mover bring it to the
 * node. SetupAgent therefore makes sure that a mover and a manager exist before it attaches the
 * NavCam.
 */
#include "GameEngine/scene/NavCam.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"

#include <cmath>

namespace NavCamDetail {

constexpr const char* kNavCamChannel = "NavCam";
// Stands for "nothing found yet" in both times and distances. FindBestAnimationTime compares
// against it exactly, which works because the value is assigned and not computed.
constexpr float kNoTime = 9999999.0f;

// Each component is clamped by itself and the angles are not wrapped: with limits of -90 and 90, a
// theta of 270 becomes 90 and not -90.
Polar ClampPolar(const Polar& p, const Polar& min, const Polar& max) {
    // Raised to the minimum first, then lowered to the maximum: the maximum wins when they cross.
    auto clamp = [](float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); };
    return Polar(clamp(p.mR, min.mR, max.mR), clamp(p.mTheta, min.mTheta, max.mTheta),
                 clamp(p.mPhi, min.mPhi, max.mPhi));
}

// The agent's animation manager and mover take a frame's values at once.
void BringUpToDate(Agent* agent, uint32_t routes) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    // The manager has to go first, since it hands the mover the node values that the mover then
    // mixes into the local transform. The mover gets a frame time of zero because this pass comes
    // on top of its regular one from UpdateAll.
    if (AnimationManager* manager = node->FindObjData<AnimationManager>(Symbol())) manager->Update(routes);
    if (Mover* mover = node->FindObjData<Mover>(Symbol())) mover->Update(0.0f);
}

} // namespace NavCamDetail

using namespace NavCamDetail;

void MetaTypeSetUp<NavCam::EnumMode>::Describe(MetaTypeBuilder<NavCam::EnumMode>& b) {
    // Linked in front one by one: given from the lowest, the list runs from the highest down.
    DescribeEnum(b, {{"eNone", 1},
                     {"eLookAt", 2},
                     {"eOrbit", 3},
                     {"eAnimation_Track", 4},
                     {"eAnimation_Time", 5},
                     {"eAnimation_Pos_ProceduralLookAt", 6},
                     {"eScenePosition", 7},
                     {"eDynamicConversationCamera", 8}});
}

MemoryPool& NavCam::Pool() {
    // Built on the first call and sized for exactly one NavCam per block, so a derived type with
    // more fields could not share it.
    static PersistentMemoryPool pool(TypePoolSettings("NavCam", sizeof(NavCam)));
    return pool.Get();
}

namespace {
// Only New and Delete are replaced, so that storage comes from the pool; constructing, copying,
// destroying and casting are the default ones. Whatever the type description makes must be deleted
// through it as well, as SetupAgent does.
constexpr MetaLifetimeTable kNavCamLifetime{
    &MetaPoolLifetime<NavCam, &NavCam::Pool>::New,
    &MetaPoolLifetime<NavCam, &NavCam::Pool>::Delete,
    MetaLifetime<NavCam>::kTable.mConstruct,
    MetaLifetime<NavCam>::kTable.mCopyConstruct,
    MetaLifetime<NavCam>::kTable.mDestroy,
    MetaLifetime<NavCam>::kTable.mCastToConcrete,
};
} // namespace

void MetaTypeSetUp<NavCam>::Describe(MetaTypeBuilder<NavCam>& b) {
    b.Lifetime(&kNavCamLifetime);
    b.Base<Animation>();
    // Described by offset with its own counted pointer description, unlike the members below,
    // whose descriptions follow from their member pointers.
    b.Member("mpAgent", MetaFieldOffset(&NavCam::mpAgent), MetaCountedPtrDescription());
    b.Member("mMode", &NavCam::mMode);
    b.Member("mHomePos", &NavCam::mHomePos);
    b.Member("mpTarget", &NavCam::mpTarget);
    b.Member("mTargetOffset", &NavCam::mTargetOffset);
    b.Member("mbMoving", &NavCam::mbMoving);
    b.Member("mhNavCamAnim", &NavCam::mhNavCamAnim);
    b.Member("mAnimationTime", &NavCam::mAnimationTime);
    b.Member("mHorizontalTriggerPercentage", &NavCam::mHorizontalTriggerPercentage);
    b.Member("mVerticalTriggerPercentage", &NavCam::mVerticalTriggerPercentage);
    b.Member("mDampenValue", &NavCam::mDampenValue);
    b.Member("mOrbitPos", &NavCam::mOrbitPos);
    b.Member("mOrbitMax", &NavCam::mOrbitMax);
    b.Member("mOrbitMin", &NavCam::mOrbitMin);
    b.Member("mMinMoveAmount", &NavCam::mMinMoveAmount);
    b.Member("mMinRotateAmount", &NavCam::mMinRotateAmount);
    b.Member("mbOrbitRelative", &NavCam::mbOrbitRelative);
}

MetaClassDescription* NavCam::GetMetaClassDescription() const { return TypeDescriptionOf<NavCam>(); }

const NavCam::Keys& NavCam::GetKeys() {
    // The names fill the fields of Keys by position, so a new key has to be inserted at the same
    // place here and in the struct. The symbols are made once, on the first call.
    static const Keys keys{
        Symbol("NavCam - Mode"),
        Symbol("NavCam - Home Position"),
        Symbol("NavCam - Trigger Horizontal Percentage"),
        Symbol("NavCam - Trigger Vertical Percentage"),
        Symbol("NavCam - Target Agent"),
        Symbol("NavCam - Target Agent Node"),
        Symbol("NavCam - Target Offset"),
        Symbol("NavCam - Orbit Offset"),
        Symbol("NavCam - Orbit Min"),
        Symbol("NavCam - Orbit Max"),
        Symbol("NavCam - Animation"),
        Symbol("NavCam - Animation Time"),
        Symbol("NavCam - Animation Min Time"),
        Symbol("NavCam - Animation Max Time"),
        Symbol("NavCam - Dampen"),
        Symbol("NavCam - Locked"),
        Symbol("NavCam - Interesting Agents"),
        Symbol("NavCam - Reset on Activate"),
        Symbol("NavCam - Orbit Relative"),
        Symbol("NavCam - Dynamic Conversation Reference Agent"),
        Symbol("NavCam - Dynamic Conversation Distance"),
        Symbol("NavCam - Always Active"),
    };
    return keys;
}

// ---------------------------------------------------------------------------------------------------------
// Module set and attachment

void NavCam::AddModuleDefaults(PropertySet& set) {
    const Keys& k = GetKeys();
    EnumMode mode;
    mode.mVal = EnumMode::eLookAt;
    set.SetKeyValue<EnumMode>(k.mMode, mode, true);
    set.SetKeyValue<Vector3>(k.mHomePosition, Vector3(), true);
    set.SetKeyValue<float>(k.mTriggerHorizontal, 0.4f, true);
    set.SetKeyValue<float>(k.mTriggerVertical, 0.4f, true);
    set.SetKeyValue<String>(k.mTargetAgent, String(), true);
    set.SetKeyValue<String>(k.mTargetAgentNode, String("LookHere"), true);
    set.SetKeyValue<Vector3>(k.mTargetOffset, Vector3(0.0f, 0.0f, 0.5f), true);
    set.SetKeyValue<Polar>(k.mOrbitOffset, Polar(1.0f, 0.0f, 0.0f), true);
    // The smallest radius stays just above zero, so an orbiting camera cannot land on the target's
    // own position, from where it would have no direction to look in. The angle limits are wide
    // enough to leave ordinary angles alone.
    set.SetKeyValue<Polar>(k.mOrbitMin, Polar(0.0001f, -99999.0f, -99999.0f), true);
    set.SetKeyValue<Polar>(k.mOrbitMax, Polar(9999.0f, 99999.0f, 99999.0f), true);
    set.SetKeyValue<AnimOrChore>(k.mAnimation, AnimOrChore(), true);
    set.SetKeyValue<float>(k.mAnimationTime, 0.0f, true);
    set.SetKeyValue<float>(k.mAnimationMinTime, 0.0f, true);
    set.SetKeyValue<float>(k.mAnimationMaxTime, 1000.0f, true);
    set.SetKeyValue<float>(k.mDampen, 5.0f, true);
    set.SetKeyValue<bool>(k.mLocked, false, true);
    set.SetKeyValue<DCArray<String>>(k.mInterestingAgents, DCArray<String>(), true);
    set.SetKeyValue<bool>(k.mResetOnActivate, true, true);
    set.SetKeyValue<bool>(k.mOrbitRelative, false, true);
    set.SetKeyValue<String>(k.mDynamicReferenceAgent, String("cam_nav"), true);
    set.SetKeyValue<float>(k.mDynamicDistance, 2.0f, true);
    set.SetKeyValue<bool>(k.mAlwaysActive, false, true);
}

bool NavCam::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    // The defaults go in before the load, so the set already holds every module key when the
    // location's data is applied to it.
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, AgentModules::GetModuleSetName(AgentModules::eNavCamModule), set);
}

void NavCam::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    Node* node = agent ? agent->GetNode() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    // The agent must have both the navigation camera set and, checked below, the camera set among
    // its parents, directly or further up. Otherwise nothing is attached.
    if (!node || !props || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return;
    const Handle<PropertySet> cameraSet(AgentModules::GetModuleSetName(AgentModules::eCameraModule));
    cameraSet.GetObjectIfPresent();
    if (!props->HasParent(cameraSet, true)) return;
    // An existing mover is kept. One is needed because the NavCam's "absoluteNode" value reaches
    // the node through it.
    if (!node->FindObjData<Mover>(Symbol())) {
        MetaClassDescription* moverType = TypeDescriptionOf<Mover>();
        if (auto* mover = static_cast<Mover*>(moverType->New())) {
            mover->SetAgent(agent);
            // When the node does not take the object it still belongs to this function, which
            // gives it back through the same type description that made it.
            if (!node->AddObjData(mover, moverType, Symbol())) moverType->Delete(mover);
        }
    }
    AnimationManager::GetForAgent(node, Symbol(), true);
    MetaClassDescription* type = TypeDescriptionOf<NavCam>();
    auto* navCam = static_cast<NavCam*>(type->New());
    if (!navCam) return;
    if (!node->AddObjData(navCam, type, Symbol())) {
        type->Delete(navCam);
        return;
    }
    // Binding waits until the attachment has succeeded, so the failure path above has no callbacks
    // or running controller to undo.
    navCam->SetAgent(agent);
}

NavCam* NavCam::Find(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<NavCam>(Symbol()) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Life

NavCam::NavCam() {
    auto* transform = new SingleValue<Transform>(Transform());
    if (transform) {
        // This name makes the Mover treat the value as one that places the node, rather than as a
        // velocity.
        transform->mName = Symbol("absoluteNode");
        transform->SetValueKind(AnimationManager::kValueKindMover);
        // Once AddValue succeeds the animation holds the value and mpTransformValue is merely a
        // shortcut to it; if it fails, the value is deleted here and the pointer stays unset.
        // Every later use therefore tests the pointer first. The field of view below follows the
        // same rule.
        if (AddValue(transform)) mpTransformValue = transform;
        else delete transform;
    }
    // The second zero is the contribution: the value has no say in the camera's field of view
    // until SetAnimation finds a track for it and raises the factor to 1.
    auto* fov = new SingleContributionValue<float>(0.0f, 0.0f);
    if (fov) {
        fov->mName = Symbol("Field of View");
        fov->SetValueKind(AnimationManager::kValueKindProperty);
        fov->mFlags |= AnimationValueInterfaceBase::eValueBehaviour2;
        if (AddValue(fov)) mpFieldOfViewValue = fov;
        else delete fov;
    }
    // Appended at the tail, so UpdateAll visits instances in the order they were made. The
    // destructor undoes this link.
    mpPrev = spLast;
    if (spLast) spLast->mpNext = this;
    else spFirst = this;
    spLast = this;
    ++sCount;
}

// The controller is shared with the source and not owned, so destroying the copy does not kill it.
// No key callbacks are registered for the copy until SetAgent is called on it. The animation
// source is left out of the list because SetAnimation sets it below.
NavCam::NavCam(const NavCam& other)
    : Animation(other), mpAgent(other.mpAgent), mMode(other.mMode), mHomePos(other.mHomePos),
      mbTargetResolved(other.mbTargetResolved), mTargetAgentName(other.mTargetAgentName),
      mTargetNodeName(other.mTargetNodeName), mpTarget(other.mpTarget), mTargetOffset(other.mTargetOffset),
      mpController(other.mpController), mInterestingAgents(other.mInterestingAgents),
      mbAlwaysActive(other.mbAlwaysActive), mbResetOnActivate(other.mbResetOnActivate),
      mbResetPending(other.mbResetPending), mAnimationTime(other.mAnimationTime),
      mAnimationMinTime(other.mAnimationMinTime), mAnimationMaxTime(other.mAnimationMaxTime),
      mHorizontalTriggerPercentage(other.mHorizontalTriggerPercentage),
      mVerticalTriggerPercentage(other.mVerticalTriggerPercentage), mDampenValue(other.mDampenValue),
      mbLocked(other.mbLocked), mMinMoveAmount(other.mMinMoveAmount), mMinRotateAmount(other.mMinRotateAmount),
      mOrbitPos(other.mOrbitPos), mOrbitMax(other.mOrbitMax), mOrbitMin(other.mOrbitMin),
      mbOrbitRelative(other.mbOrbitRelative), mDynamicReferenceAgent(other.mDynamicReferenceAgent),
      mDynamicDistance(other.mDynamicDistance), mOrbitFlags(other.mOrbitFlags),
      mPendingOrbitOffset(other.mPendingOrbitOffset), mpCamera(other.mpCamera), mbOwnsController(false) {
    // The base copied the two procedural values: point at the copies, found at the source's places.
    for (int32_t i = 0; i < other.mValues.GetSize() && i < mValues.GetSize(); ++i) {
        if (other.mValues[i].Get() == other.mpTransformValue)
            mpTransformValue = static_cast<SingleValue<Transform>*>(mValues[i].Get());
        if (other.mValues[i].Get() == other.mpFieldOfViewValue)
            mpFieldOfViewValue = static_cast<SingleContributionValue<float>*>(mValues[i].Get());
    }
    mpPrev = spLast;
    if (spLast) spLast->mpNext = this;
    else spFirst = this;
    spLast = this;
    ++sCount;
    // A chore's instance belongs to the source's attachments: the copy resolves the source of its own.
    SetAnimation(other.mhNavCamAnim);
    // Restored last, because SetAnimation sets the flag whenever it is given a source.
    mbMoving = other.mbMoving;
}

NavCam::~NavCam() {
    mpTarget = nullptr;
    // The animation goes before the agent, so that the chore instance and the track pointers are
    // dropped while agent and controller are still in place.
    SetAnimation(AnimOrChore());
    SetAgent(nullptr);
    // Keeps a running UpdateAll valid: if this instance was next in the walk, the walk moves on to
    // its successor, and if it is the one being updated, the cleared spUpdating tells the loop not
    // to touch it again.
    if (spWalkNext == this) spWalkNext = mpNext;
    if (spUpdating == this) spUpdating = nullptr;
    if (mpPrev) mpPrev->mpNext = mpNext;
    else spFirst = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    else spLast = mpPrev;
    --sCount;
}

Transform NavCam::GetTransformValue() const { return mpTransformValue ? mpTransformValue->mValue : Transform(); }

void NavCam::SetAgent(Agent* agent) {
    // The new agent brings its own limits, so the orbit offset has to wait for both of them again.
    mOrbitFlags = 0;
    // The member is emptied before Kill, so anything that runs during the stop finds no controller
    // here. A copy that shares its source's controller lets go of it without killing it.
    if (Ptr<PlaybackController> old = std::move(mpController)) {
        mpController = nullptr;
        if (mbOwnsController) old->Kill();
    }
    mbOwnsController = true;
    // Callbacks hold a pointer to this object, so they leave the old property set before anything
    // else is bound; the destructor relies on the same step by passing null.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = agent;
    mpCamera = nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    mpCamera = node->FindObjData<Camera>(Symbol());
    Ptr<PlaybackController> controller(new PlaybackController());
    if (controller) {
        controller->SetName(Symbol(agent->mName + " - Internal NavCam controller"));
        controller->SetPriority(kControllerPriority);
        // A placeholder until SetAnimation puts in the length of the real animation.
        controller->SetLength(1.0f);
        controller->mFlags |= PlaybackController::eFlagLooping;
        // Starts stopped; Update calls Play once the mode and the camera call for it.
        controller->Stop();
        mpController = controller;
    }
    // Starting from the node's present place keeps the camera where it is until the first Update
    // writes a pose.
    if (mpTransformValue) mpTransformValue->mValue = node->GetGlobalTransform();
    if (mpFieldOfViewTrack && mpCamera && mpFieldOfViewValue) mpFieldOfViewValue->mValue = CameraFieldOfView();

    if (PropertySet* props = agent->GetAgentProps()) {
        mpBoundProps = props;
        const Keys& k = GetKeys();
        props->AddKeyCallback(k.mMode, NewMethod(this, &NavCam::SetMode));
        props->AddKeyCallback(k.mHomePosition, NewMethod(this, &NavCam::SetHomePosition));
        props->AddKeyCallback(k.mTriggerHorizontal, NewMethod(this, &NavCam::SetTriggerHorizontal));
        props->AddKeyCallback(k.mTriggerVertical, NewMethod(this, &NavCam::SetTriggerVertical));
        props->AddKeyCallback(k.mTargetAgent, NewMethod(this, &NavCam::SetTargetAgentName));
        props->AddKeyCallback(k.mTargetAgentNode, NewMethod(this, &NavCam::SetTargetNodeName));
        props->AddKeyCallback(k.mTargetOffset, NewMethod(this, &NavCam::SetTargetOffset));
        // Registered ahead of the animation time, because SetAnimationTime clamps to the
        // controller's length and SetAnimation sets that length. Against the initial length of 1,
        // a stored time of 3 would be cut to 1.
        props->AddKeyCallback(k.mAnimation, NewMethod(this, &NavCam::SetAnimation));
        props->AddKeyCallback(k.mAnimationTime, NewMethod(this, &NavCam::SetAnimationTime));
        props->AddKeyCallback(k.mAnimationMinTime, NewMethod(this, &NavCam::SetAnimationMinTime));
        props->AddKeyCallback(k.mAnimationMaxTime, NewMethod(this, &NavCam::SetAnimationMaxTime));
        props->AddKeyCallback(k.mDampen, NewMethod(this, &NavCam::SetDampen));
        props->AddKeyCallback(k.mLocked, NewMethod(this, &NavCam::SetLocked));
        props->AddKeyCallback(k.mInterestingAgents, NewMethod(this, &NavCam::SetInterestingAgents));
        props->AddKeyCallback(k.mResetOnActivate, NewMethod(this, &NavCam::SetResetOnActivate));
        props->AddKeyCallback(k.mOrbitRelative, NewMethod(this, &NavCam::SetOrbitRelative));
        props->AddKeyCallback(k.mDynamicReferenceAgent, NewMethod(this, &NavCam::SetDynamicReferenceAgent));
        props->AddKeyCallback(k.mDynamicDistance, NewMethod(this, &NavCam::SetDynamicDistance));
        props->AddKeyCallback(k.mAlwaysActive, NewMethod(this, &NavCam::SetAlwaysActive));
        // The orbit keys come last: the offset is clamped once both limits are known.
        props->AddKeyCallback(k.mOrbitOffset, NewMethod(this, &NavCam::SetOrbitOffset));
        props->AddKeyCallback(k.mOrbitMin, NewMethod(this, &NavCam::SetOrbitMin));
        props->AddKeyCallback(k.mOrbitMax, NewMethod(this, &NavCam::SetOrbitMax));
        // Pushes the stored values through all the setters just registered, so the NavCam is
        // filled from the set before the manager starts to play it.
        props->CallAllKeyCallbacks(static_cast<const void*>(this));
    }
    if (AnimationManager* manager = AnimationManager::GetForAgent(node, Symbol(), true)) {
        manager->mpAgent = agent;
        if (mpController) manager->ApplyAnimation(mpController, this, AnimationManager::eRouteAll);
    }
}

Camera* NavCam::GetCamera() {
    // The agent's own camera comes first. Without one, the active camera of the target's scene is
    // used, and the answer is null if there is no target or no scene either.
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr)
        if (Camera* own = node->FindObjData<Camera>(Symbol())) return own;
    Agent* target = mpTarget.Get();
    Scene* scene = target ? target->GetScene() : nullptr;
    return scene ? scene->GetActiveCamera() : nullptr;
}

float NavCam::CameraFieldOfView() { return mpCamera ? mpCamera->mHFOV * mpCamera->mHFOVScale : 0.0f; }

// ---------------------------------------------------------------------------------------------------------
// Setters

void NavCam::SetTargetAgentName(const String& name) {
    mTargetAgentName = name;
    // The agent is looked up in the next Update and not here, so the name and the node name can
    // both change first and cost a single lookup.
    mbTargetResolved = false;
}

void NavCam::SetTargetNodeName(const String& name) {
    mTargetNodeName = name;
    mbTargetResolved = false;
}

void NavCam::ClampOrbit(const Polar& offset) {
    mOrbitPos = ClampPolar(offset, mOrbitMin, mOrbitMax);
    mOrbitFlags |= eOrbitResolved;
}

void NavCam::SetOrbitOffset(const Polar& offset) {
    // Before both limits are known the offset waits in mPendingOrbitOffset, and UpdateAll clamps
    // it once both flags are set. Clamping it earlier would use limits that the agent has not
    // supplied.
    if ((mOrbitFlags & (eOrbitMinSet | eOrbitMaxSet)) == (eOrbitMinSet | eOrbitMaxSet))
        ClampOrbit(offset);
    else
        mPendingOrbitOffset = offset;
}

void NavCam::SetOrbitMin(const Polar& min) {
    mOrbitMin = min;
    mOrbitFlags |= eOrbitMinSet;
}

void NavCam::SetOrbitMax(const Polar& max) {
    mOrbitMax = max;
    mOrbitFlags |= eOrbitMaxSet;
}

void NavCam::SetAnimationTime(float time) {
    float t = time;
    // Written as a negated test so that a NaN also becomes 0. Without a controller the length
    // counts as 0, and so the time does too. With a length of 4, a time of 6 becomes 4.
    if (!(t >= 0.0f)) t = 0.0f;
    const float length = mpController ? mpController->mLength : 0.0f;
    if (t > length) t = length;
    mAnimationTime = t;
    if (mpController) mpController->SetTime(t);
}

void NavCam::SetInterestingAgents(const DCArray<String>& names) {
    // Given its own array, the method would clear the names before copying them.
    if (&names == &mInterestingAgents) return;
    mInterestingAgents.Clear();
    for (int32_t i = 0; i < names.GetSize(); ++i)
        if (String* added = mInterestingAgents.AddElement()) *added = names[i];
}

void NavCam::SetResetOnActivate(bool reset) {
    mbResetOnActivate = reset;
    // Turning the option on also asks for a reset at the next update, and turning it off cancels
    // one that is waiting.
    mbResetPending = reset;
}

void NavCam::SetAnimation(const AnimOrChore& source) {
    // The tracks point into the animation, so all three pointers are dropped before the source or
    // the chore instance that holds them is let go. The source passed in must not be mhNavCamAnim
    // itself, which is cleared before the copy.
    mpAnimation = nullptr;
    mpTransformTrack = nullptr;
    mpFieldOfViewTrack = nullptr;
    mChoreAgentInsts.RemoveChoreAgentInst(Symbol());
    if (mpFieldOfViewValue) mpFieldOfViewValue->mContributionFactor = 0.0f;
    if (!mhNavCamAnim.mhAnim.IsEmpty() || !mhNavCamAnim.mhChore.IsEmpty()) mhNavCamAnim.Clear();
    mhNavCamAnim = source;
    if (source.IsEmpty()) return;
    mhNavCamAnim.Lock();
    // An animation takes precedence over a chore. A chore also needs the agent, because its
    // animation is resolved for that agent and lives in mChoreAgentInsts, under the key that the
    // removal above uses.
    if (!mhNavCamAnim.mhAnim.IsEmpty() && mhNavCamAnim.mhAnim.EnsureLoaded()) {
        mpAnimation = mhNavCamAnim.mhAnim.GetObject();
    } else if (!mhNavCamAnim.mhChore.IsEmpty() && mhNavCamAnim.mhChore.EnsureLoaded() && mpAgent) {
        mpAnimation = mChoreAgentInsts.AddChoreAgentAnimation(mhNavCamAnim.mhChore.GetObject(), mpAgent.Get(),
                                                              mpController.Get(), Symbol());
    }
    if (mpAnimation) {
        if (mpController) mpController->SetLength(mpAnimation->mLength);
        mpTransformTrack = mpAnimation->FindAnimatedValue(Symbol("absoluteNode"), TypeDescriptionOf<Transform>());
        mpFieldOfViewTrack = mpAnimation->FindAnimatedValue(Symbol("Field of View"), TypeDescriptionOf<float>());
        if (!mpTransformTrack)
            ConsoleMessage(1, kNavCamChannel, "%s has no camera track", mhNavCamAnim.GetName().ToNameText());
        if (mpFieldOfViewTrack && mpFieldOfViewValue) {
            // The value begins at the camera's present field of view, so giving it full
            // contribution causes no jump.
            mpFieldOfViewValue->mValue = CameraFieldOfView();
            mpFieldOfViewValue->mContributionFactor = 1.0f;
        }
    }
    // Makes the next Update compute a pose even if the target already sits well inside the screen.
    mbMoving = true;
}

// ---------------------------------------------------------------------------------------------------------
// Update

void NavCam::Settle(bool settle) {
    // Settle(true) runs an update at once with the reset pending, so the node is brought up to
    // date before the call returns. The flag stays set until UpdateAll clears it.
    mbResetPending = settle;
    if (settle) Update();
}

void NavCam::ResetAll() {
    for (NavCam* navCam = spFirst; navCam; navCam = navCam->mpNext) navCam->mbResetPending = true;
}

void NavCam::UpdateAll() {
    for (NavCam* navCam = spFirst; navCam; navCam = spWalkNext) {
        // The successor is taken before the update, since the update may destroy this instance;
        // the destructor corrects spWalkNext if the successor itself goes away.
        spWalkNext = navCam->mpNext;
        Camera* camera = navCam->GetCamera();
        if (!camera) continue;
        if (!navCam->mbAlwaysActive) {
            Scene* scene = navCam->mpAgent ? navCam->mpAgent->GetScene() : nullptr;
            if (!scene || scene->GetActiveCamera() != camera) {
                if (navCam->mpController) navCam->mpController->Stop();
                // A camera that is not on screen stops playing and, if it resets on activation, is
                // marked to take its goal at once when it becomes active again instead of gliding
                // from its old pose.
                if (navCam->mbResetOnActivate) navCam->mbResetPending = true;
                continue;
            }
        }
        // True just when both limits have arrived and the waiting offset has not been clamped yet.
        if ((navCam->mOrbitFlags & (eOrbitMinSet | eOrbitMaxSet | eOrbitResolved)) == (eOrbitMinSet | eOrbitMaxSet))
            navCam->ClampOrbit(navCam->mPendingOrbitOffset);
        spUpdating = navCam;
        navCam->Update();
        // The update may have destroyed the NavCam (a key callback): then nothing of it is touched again.
        if (spUpdating) spUpdating->mbResetPending = false;
        spUpdating = nullptr;
    }
    spWalkNext = nullptr;
}

bool NavCam::EvaluateTransformTrack(float time, float contribution, Transform& out) {
    if (!mpTransformTrack) return false;
    ComputedValue<Transform> record;
    mpTransformTrack->ComputeValue(&record, mpController.Get(), time, &contribution);
    // The additive part is applied in the frame of the mixed value: its rotation comes after the
    // base rotation, and its translation is turned by the base rotation before it is added.
    // Without a track the answer is false and the output is left untouched.
    out.mRot = record.mValue.mRot * record.mAdditiveValue.mRot;
    out.mTrans = record.mValue.mTrans + record.mValue.mRot.Rotate(record.mAdditiveValue.mTrans);
    return true;
}

// Works in stages: resolve the target, decide whether a move is needed, set the controller's time,
// find the goal position, rotation and field of view, damp them, and write the values. The early
// returns leave the last written values in place.
void NavCam::Update() {
    if (mbLocked || !mpAgent) return;
    if (mMode.mVal == EnumMode::eNone) {
        if (mpController) mpController->Stop();
        return;
    }
    if (!mbTargetResolved) {
        mpTarget = nullptr;
        if (!mTargetAgentName.empty()) {
            mpTarget = Agent::FindAgent(Symbol(mTargetAgentName));
            if (!mpTarget.Get())
                ConsoleMessage(1, kNavCamChannel, "NavCam target %s is not here", mTargetAgentName.c_str());
        }
        // Set even if the agent was not found, so a missing target is reported once and looked up
        // again only when one of the names changes. The new target then also counts as a reason to
        // reset.
        mbTargetResolved = true;
        if (mbResetOnActivate) mbResetPending = true;
    }
    Scene* scene = mpAgent->GetScene();
    if (!scene || !(scene->mTimeScale > 0.0f)) return;
    Ptr<Node> cameraNode(mpAgent->GetNode());
    Camera* camera = GetCamera();
    if (!cameraNode || !camera) return;
    // UpdateAll tests this too, but Settle calls Update directly.
    if (!mbAlwaysActive && scene->GetActiveCamera() != camera) return;
    mpCamera = camera;

    Agent* target = mpTarget.Get();
    Node* targetNode = nullptr;
    if (target) {
        if (!mTargetNodeName.empty()) {
            Ptr<Node> found;
            Agent::FindSkeletonNode(found, target, Symbol(mTargetNodeName));
            targetNode = found.Get();
        }
        if (!targetNode) targetNode = target->GetNode();
    }
    // A pending reset switches damping off only while mbResetOnActivate is on. With the option
    // off, it still forces a move, but a damped one.
    bool damping = mbResetOnActivate ? !mbResetPending : true;
    Vector3 targetPos;
    if (target && targetNode) {
        // The target's pose for this frame must be in place before its transform is read, or the
        // camera would aim at where it stood before.
        BringUpToDate(target, AnimationManager::eRouteSkeleton);
        const Transform& world = targetNode->GetGlobalTransform();
        targetPos = world.mTrans + world.mRot.Rotate(mTargetOffset);
    }
    const Vector3 screen = camera->WorldToScreen(targetPos);
    // The target may drift inside a central window without moving the camera. With both
    // percentages at 0.4 the window runs from 0.4 to 0.6 on each axis: a screen x of 0.5 asks for
    // no move, 0.35 does.
    const bool needsMove = mbResetPending || screen.x < mHorizontalTriggerPercentage ||
                           screen.x > 1.0f - mHorizontalTriggerPercentage || screen.y < mVerticalTriggerPercentage ||
                           screen.y > 1.0f - mVerticalTriggerPercentage;

    bool timeMode = false;
    switch (mMode.mVal) {
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
        if (mpController) mpController->Play();
        mAnimationTime = FindBestAnimationTime(targetPos);
        if (PropertySet* props = mpAgent->GetAgentProps())
            props->SetKeyValue<float>(GetKeys().mAnimationTime, mAnimationTime, true);
        // The search moved the controller through every time it tried, so it has to be put at the
        // chosen one before the tracks are read at mCurrentTime below.
        if (mpController) mpController->SetTime(mAnimationTime);
        break;
    case EnumMode::eAnimation_Time:
        if (!mpAnimation) return;
        mAnimationTime = std::fmin(std::fmax(mAnimationTime, mAnimationMinTime), mAnimationMaxTime);
        if (mpController) {
            mpController->Play();
            mpController->SetTime(mAnimationTime);
        }
        if (PropertySet* props = mpAgent->GetAgentProps())
            props->SetKeyValue<float>(GetKeys().mAnimationTime, mAnimationTime, true);
        // The time can change while the target stays still on screen, so this mode skips the early
        // exit below.
        timeMode = true;
        break;
    default:
        if (mpController) mpController->Play();
        break;
    }
    if (!needsMove && !mbMoving && !timeMode) return;

    const float cameraFov = CameraFieldOfView();
    float desiredFov = cameraFov;
    if (mpFieldOfViewTrack && mpController && mpController->IsActiveInTree()) {
        ComputedValue<float> record;
        const float full = 1.0f;
        mpFieldOfViewTrack->ComputeValue(&record, mpController.Get(), mpController->mCurrentTime, &full);
        // Blends from the camera's value towards the track's by both contributions, then adds the
        // additive part. With a camera at 60, a track value of 40, a contribution of 1 and an
        // effective contribution of 0.5, the result is 50.
        desiredFov = cameraFov + (record.mValue - cameraFov) * record.mContribution *
                                     mpController->mEffectiveContribution + record.mAdditiveValue;
    }
    const Transform& local = cameraNode->mLocalXform;
    // A home position within 0.01 of the origin counts as not set, and the node's present world
    // position is the fallback for modes that find no better one.
    Vector3 desiredPos = mHomePos.LengthSquared() > 0.0001f ? mHomePos : cameraNode->GetGlobalTransform().mTrans;
    Quaternion desiredRot;
    Transform animated;
    auto orbitPosition = [&]() {
        const Transform& world = target->GetNode()->GetGlobalTransform();
        const Vector3 v = mOrbitPos.ToVector();
        // The relative orbit turns with the target and includes the target offset; the other keeps
        // to world axes and leaves the offset out. Callers must have checked the target.
        return mbOrbitRelative ? world.mTrans + world.mRot.Rotate(v + mTargetOffset) : world.mTrans + v;
    };
    // The scene's start keys, as the agent's runtime set sees them through its record.
    PropertySet* sceneStart = mpAgent->GetRuntimeProps();
    switch (mMode.mVal) {
    case EnumMode::eLookAt: desiredPos = local.mTrans; break;
    case EnumMode::eOrbit:
        if (target) desiredPos = orbitPosition();
        break;
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
        if (mpAnimation && target && EvaluateTransformTrack(mpController ? mpController->mCurrentTime : 0.0f, 1.0f,
                                                            animated))
            desiredPos = animated.mTrans;
        break;
    case EnumMode::eAnimation_Time:
        if (mpAnimation && EvaluateTransformTrack(mpController ? mpController->mCurrentTime : 0.0f, 1.0f, animated))
            desiredPos = animated.mTrans;
        break;
    case EnumMode::eScenePosition:
        if (sceneStart) sceneStart->GetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), desiredPos,
                                                         PropertySet::eWithParents);
        break;
    case EnumMode::eDynamicConversationCamera:
        if (Agent* reference = Agent::FindAgent(Symbol(mDynamicReferenceAgent))) {
            const Vector3 d = reference->GetWorldPosition() - targetPos;
            const float squared = d.LengthSquared();
            // Nearly coincident points would divide by zero, so the length is taken as 1 and the
            // camera ends up practically at the target. Otherwise it stands on the line towards
            // the reference agent: 4 units apart with a distance of 2 puts it halfway.
            const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
            desiredPos = targetPos + d * (mDynamicDistance / length);
        }
        break;
    default: break;
    }

    const float averageFrameTime = FrameClock::Get().GetAverageFrameTime();
    // The share of the remaining way covered by this update. A dampen value of 5, a time scale of
    // 1 and an average frame of 0.02 s give 0.1, a tenth of the way. The cap at 1 prevents
    // overshooting, and a step of zero, which would never arrive, turns damping off.
    float t = mDampenValue * scene->mTimeScale * averageFrameTime;
    if (!(t > 0.0f)) damping = false;
    if (t > 1.0f) t = 1.0f;
    bool positionSettled = true;
    if (damping) {
        const Vector3 damped = local.mTrans + (desiredPos - local.mTrans) * t;
        // Measured from the goal to the place reached by this step, so it must come before
        // desiredPos is overwritten.
        positionSettled = (desiredPos - damped).Length() < mMinMoveAmount;
        desiredPos = damped;
    }

    auto lookAtTarget = [&]() {
        Node* node = cameraNode.Get();
        // The node is moved to the wanted place, turned to the target, read and put back. The
        // restore matters because local refers to this same transform and the slerp below starts
        // from it. Each direct write to mLocalXform is followed by Invalidate so that the global
        // transform is not read stale.
        const Transform saved = node->mLocalXform;
        Vector3 place = desiredPos;
        if (node->mpParent) place = node->mpParent->GetGlobalTransform().Inverse().TransformPoint(desiredPos);
        node->mLocalXform.mTrans = place;
        node->Invalidate();
        node->FacePosition(targetPos);
        desiredRot = node->GetGlobalTransform().mRot;
        node->mLocalXform = saved;
        node->Invalidate();
    };
    switch (mMode.mVal) {
    case EnumMode::eLookAt:
        if (mpController) mpController->Play();
        lookAtTarget();
        break;
    case EnumMode::eDynamicConversationCamera: lookAtTarget(); break;
    case EnumMode::eOrbit:
        if (target) {
            // Replaces the damped position: an orbiting camera holds its full offset from the
            // target, while its rotation is still damped.
            desiredPos = orbitPosition();
            lookAtTarget();
        }
        break;
    case EnumMode::eAnimation_Track:
        if (mpAnimation) desiredRot = animated.mRot;
        break;
    case EnumMode::eAnimation_Time:
        if (mpAnimation && mpTransformTrack) desiredRot = animated.mRot;
        break;
    case EnumMode::eScenePosition:
        if (sceneStart) sceneStart->GetKeyValue<Quaternion>(AgentSceneKeys::StartRotation(), desiredRot,
                                                            PropertySet::eWithParents);
        break;
    default: break;
    }

    bool rotationSettled = true;
    if (damping) {
        Quaternion turned;
        Quaternion::SlerpInto(turned, local.mRot, desiredRot, t);
        // Rounding can push the dot product of two unit quaternions slightly past 1, for which
        // acos would give NaN.
        const float dot = std::fmin(1.0f, std::fmax(-1.0f, desiredRot.x * turned.x + desiredRot.y * turned.y +
                                                               desiredRot.z * turned.z + desiredRot.w * turned.w));
        const float angle = 2.0f * std::acos(dot) * 57.295776f;
        // A quaternion and its negative are the same rotation, so a dot of -1 gives 360 degrees
        // and counts as settled, just as 0 does.
        rotationSettled = angle < mMinRotateAmount || angle > 360.0f - mMinRotateAmount;
        desiredRot = turned;
        if (mpFieldOfViewTrack && mpFieldOfViewValue) mpFieldOfViewValue->mValue = desiredFov;
        desiredFov = cameraFov + (desiredFov - cameraFov) * t;
        if (mpFieldOfViewValue) mpFieldOfViewValue->mValue = desiredFov;
    }
    if (mpTransformValue) mpTransformValue->mValue = Transform(desiredRot, desiredPos);
    float fov = desiredFov;
    bool fovSettled = true;
    if (mpFieldOfViewTrack && damping) {
        // Only nine tenths of the damped step is written. From 60 towards 40 with t at 0.1, the
        // damped value is 58 and 58.2 is written; that is 1.8 from the camera's value, so the view
        // still counts as moving.
        fov = cameraFov + (desiredFov - cameraFov) * 0.9f;
        fovSettled = std::fabs(cameraFov - fov) < 0.6f;
    }
    if (mpFieldOfViewValue) mpFieldOfViewValue->mValue = fov;
    // Keeps later updates running until position, rotation and field of view have all settled,
    // even after the target is back inside the window. Without damping all three count as settled
    // at once.
    mbMoving = !(rotationSettled && positionSettled && fovSettled);
    // On a reset the camera's own node takes the new pose right away instead of waiting for its
    // regular update.
    if (mbResetPending) BringUpToDate(mpAgent.Get(), AnimationManager::eRouteAll);
}

// Searches from coarse to fine for the time at which the target lies nearest the view's axis,
// preferring times with the target inside the frustum. It moves the controller as it goes, so the
// caller must set the time afterwards. Without a target or an animation the answer is 0.
float NavCam::FindBestAnimationTime(const Vector3& target) {
    if (!mpTarget.Get() || !mpAnimation) return 0.0f;
    Camera* camera = GetCamera();
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    float horizontal = 0.0f, vertical = 0.0f;
    if (camera) camera->GetFieldOfViewExtents(horizontal, vertical);
    const float nearClip = camera ? camera->mNearClip : 0.0f;
    const float farClip = camera ? camera->mFarClip : 0.0f;
    const float ch = std::cos(horizontal * 0.5f), sh = std::sin(horizontal * 0.5f);
    const float cv = std::cos(vertical * 0.5f), sv = std::sin(vertical * 0.5f);
    struct Plane {
        Vector3 mNormal;
        float mDistance;
    };
    // Planes in camera space with normals pointing inwards; a point is inside when no plane gives
    // a negative result. With a horizontal angle of 90 degrees, the point (2, 0, 1) gives -1.41 +
    // 0.71 on the third plane and is outside.
    const Plane planes[6] = {
        {Vector3(0.0f, 0.0f, 1.0f), -nearClip}, {Vector3(ch, 0.0f, sh), 0.0f},  {Vector3(-ch, 0.0f, sh), 0.0f},
        {Vector3(0.0f, cv, sv), 0.0f},          {Vector3(0.0f, -cv, sv), 0.0f}, {Vector3(0.0f, 0.0f, -1.0f), farClip},
    };
    const float contribution = mpController ? mpController->mEffectiveContribution : 1.0f;
    const float length = mpAnimation->mLength;
    float bestAny = kNoTime, bestAnyDistance = kNoTime;
    float bestInside = kNoTime, bestInsideDistance = kNoTime;
    float step = 0.1f, start = 0.0f, end = length;
    auto clampTime = [&](float t) { return std::fmin(std::fmax(t, mAnimationMinTime), mAnimationMaxTime); };
    // The camera's view at a time, the controller moved there first.
    auto viewAt = [&](float t, Transform& view) {
        if (mpController) mpController->SetTime(t);
        if (!EvaluateTransformTrack(t, contribution, view)) return false;
        // The track is relative to the node's parent, while the target is given in world space.
        if (node && node->mpParent) view = view * node->mpParent->GetGlobalTransform();
        return true;
    };
    // Views are evaluated a batch at a time, then judged: back to back, one evaluation's key search overlaps
    // the previous one's spline, and the judging is arithmetic with no chain from one time to the next.
    constexpr int kBatch = 16;
    float times[kBatch];
    Transform views[kBatch];
    for (;;) {
        for (float t = start; t < end;) {
            int count = 0;
            // The inner loop advances t, which is why the outer one has no step of its own. The
            // last batch may be partly filled, so the judging goes by count.
            for (; count < kBatch && t < end; ++count, t += step) {
                times[count] = t;
                if (!viewAt(t, views[count])) return clampTime(0.0f);
            }
            for (int i = 0; i < count; ++i) {
                const Transform& view = views[i];
                // The conjugate of a unit quaternion is its inverse, so this brings the target
                // into the camera's own frame, with positive z in front.
                const Vector3 p = view.mRot.Conjugate().Rotate(target - view.mTrans);
                // In front, depth is ignored and only the offset from the axis counts: (3, 4, 10)
                // scores 5. Behind the camera the score is at least 1000000, worse than ordinary
                // offsets in front but still below kNoTime, so such a time can serve as the last
                // resort.
                const float z = p.z > 0.0f ? 0.0f : -1000000.0f;
                const float distance = std::sqrt(p.x * p.x + p.y * p.y + z * z);
                // Strictly less, so the earliest of equally good times is kept.
                if (distance < bestAnyDistance) {
                    bestAnyDistance = distance;
                    bestAny = times[i];
                }
                // Only a nearer time needs the frustum test.
                if (!(distance < bestInsideDistance)) continue;
                bool inside = true;
                for (const Plane& plane : planes)
                    if (Dot(plane.mNormal, p) + plane.mDistance < 0.0f) inside = false;
                if (inside) {
                    bestInsideDistance = distance;
                    bestInside = times[i];
                }
            }
        }
        // No time had the target inside the frustum, so the nearest one overall is returned
        // without refining it.
        if (bestInside == kNoTime) return clampTime(bestAny);
        // The next pass covers one old step on either side of the best time, cut to the
        // animation's range, at a tenth of the step: a best time of 2.3 from the first pass is
        // searched again from 2.2 to 2.4 in steps of 0.01.
        start = std::fmax(bestInside - step, 0.0f);
        end = std::fmin(bestInside + step, length);
        step *= 0.1f;
        if (!(step > 0.0001f)) break;
    }
    return clampTime(bestInside);
}
