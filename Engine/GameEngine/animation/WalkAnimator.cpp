/*
 * Drives an agent's looping idle, face, eye, talk and walk animations from the values in its
 * property set. SetAgent registers one handler per property and then runs them, and the handlers
 * build or replace the playback controllers. UpdateAll steps the linked list of live instances,
 * and Update measures how far the agent moved, fades the walk cycle in or out and matches its pace
 * to that movement. Handlers can run scripts that destroy the instance, so calls that may do this
 * put a flag on the stack, which the destructor clears, and touch no member once it is cleared.
 */
#include "GameEngine/animation/WalkAnimator.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cmath>
#include <initializer_list>

// Bit 1 gives face idle chores their own priority instead of the idle one; bit 2 gives eye
// animations the eye priority. The flags are read when a controller is made, so a change does not
// reach controllers that already exist.
uint32_t gWalkAnimatorPriorityFlags = 0;
int32_t gWalkForwardPriority = -599;
int32_t gWalkEyePriority = -598;

namespace WalkAnimatorDetail {

constexpr const char* kWalkChannel = "WalkAnimator";

// Multiplying by 2 to the power of -32 maps a 32-bit draw to the range 0 to 1: 2147483648 gives
// 0.5. Float rounding lets the very largest draws come out as exactly 1.0.
float Draw() { return float(Random::Shared().Next()) * (1.0f / 4294967296.0f); }

// The walk cycle never moves the agent by its own root motion: every route but the mover's.
constexpr uint32_t kForwardRoutes = ~AnimationManager::eRouteMover;

void ReportUnplayable(const AnimOrChore& value) {
    const Symbol name = value.GetName();
    // An unset value has no name and is passed over silently, since leaving a slot empty is
    // normal.
    if (!name.IsEmpty()) ConsoleMessage(1, kWalkChannel, "%s cannot be played", name.ToNameText());
}

AnimationManager* ManagerFor(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    AnimationManager* manager = node ? AnimationManager::GetForAgent(node, Symbol(), true) : nullptr;
    // The owner is written on each lookup, so a manager that already existed is also tied to this
    // agent.
    if (manager) manager->mpAgent = agent;
    return manager;
}

} // namespace WalkAnimatorDetail

using namespace WalkAnimatorDetail;

void MetaTypeSetUp<WalkAnimator>::Describe(MetaTypeBuilder<WalkAnimator>& b) {
    // The agent and the controllers are counted pointers: described, never stored.
    b.Member("mpAgent", MetaFieldOffset(&WalkAnimator::mpAgent), MetaCountedPtrDescription());
    b.Member("mpIdleController", MetaFieldOffset(&WalkAnimator::mpIdleController), MetaCountedPtrDescription());
    b.Member("mpFaceIdleController", MetaFieldOffset(&WalkAnimator::mpFaceIdleController),
             MetaCountedPtrDescription());
    b.Member("mpEyeController", MetaFieldOffset(&WalkAnimator::mpEyeController), MetaCountedPtrDescription());
    b.Member("mpTalkController", MetaFieldOffset(&WalkAnimator::mpTalkController), MetaCountedPtrDescription());
    b.Member("mpForwardController", MetaFieldOffset(&WalkAnimator::mpForwardController),
             MetaCountedPtrDescription());
    b.Member("mPrevPos", &WalkAnimator::mPrevPos);
    b.Member("mPrevQuat", &WalkAnimator::mPrevQuat);
    b.Member("mIdleScaleRange", &WalkAnimator::mIdleScaleRange);
    b.Member("mIdleForceStart", &WalkAnimator::mIdleForceStart);
    b.Operation(MetaOpId::MetaOperation_VisitHandles, &WalkAnimator::MetaOperation_VisitHandles);
    b.Operation(kMetaOperation_CollectUsedResources, &WalkAnimator::MetaOperation_CollectUsedResources);
}

int32_t WalkAnimator::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* walk = static_cast<WalkAnimator*>(object);
    if (!walk) return eMetaOp_Fail;
    // The five slots are plain members that Describe does not list, so their handles are reached
    // through this operation.
    for (AnimOrChore* slot :
         {&walk->mIdleAnim, &walk->mFaceIdleAnim, &walk->mForwardAnim, &walk->mEyeAnim, &walk->mTalkAnim})
        slot->VisitHandles(userData);
    return eMetaOp_Succeed;
}

int32_t WalkAnimator::MetaOperation_CollectUsedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                         void* userData) {
    auto* walk = static_cast<WalkAnimator*>(object);
    auto* collector = static_cast<UsedResourceCollector*>(userData);
    if (!walk || !collector) return eMetaOp_Fail;
    for (const AnimOrChore* slot :
         {&walk->mIdleAnim, &walk->mFaceIdleAnim, &walk->mForwardAnim, &walk->mEyeAnim, &walk->mTalkAnim}) {
        // The animation counts when it can be loaded, otherwise the chore does, which is the same
        // preference the controllers follow when they start a slot.
        const HandleBase& plays =
            slot->mhAnim.EnsureLoaded() ? static_cast<const HandleBase&>(slot->mhAnim) : slot->mhChore;
        // A handle without a record adds nothing to the collection.
        if (HandleObjectInfo* record = plays.GetHandleObjectInfo()) collector->mResources.insert(record);
    }
    return eMetaOp_Succeed;
}

const WalkAnimator::Keys& WalkAnimator::GetKeys() {
    // Built once, on the first call. The symbols are matched to the members of Keys by position,
    // so an entry added or moved here needs the same change in the struct.
    static const Keys keys{
        Symbol("Walk Animation - Idle"),
        Symbol("Walk Animation - Idle Face"),
        Symbol("Walk Animation - Forward"),
        Symbol("Walk Animation - Eyes"),
        Symbol("Talking Idle"),
        Symbol("Talking"),
        Symbol("Walk Animation - Blend Animations"),
        Symbol("Walk Animation - Fade In Time"),
        Symbol("Walk Animation - Fade Out Time"),
        Symbol("Walk Animation - Animation Set"),
        Symbol("Look-at Target Node Name"),
        Symbol("Look-at Target Node Position"),
        Symbol("Look-at Target Node Offset"),
        Symbol("Walk Animator - Walk Boxes"),
        Symbol("Shadow Properties"),
        Symbol("Turn Dampen"),
        Symbol("Idle Scale Range"),
        Symbol("Idle Force Start"),
        Symbol("Eye Look-At Properties"),
        Symbol("Eye Look-At Position"),
        Symbol("Use Forward Scale Min Clamp"),
        Symbol("Forward Scale Min Clamp"),
        Symbol("Walk Speed Scale"),
        Symbol("Walk Animator - Enabled"),
        Symbol("Walk Animator - Max Walk Speed"),
        Symbol("Skeleton Body"),
        Symbol("Skeleton Face"),
        Symbol("Shadow Offset"),
        Symbol("Talking Idle Transition Time"),
    };
    return keys;
}

// ---------------------------------------------------------------------------------------------------------
// Module set and attachment

void WalkAnimator::AddModuleDefaults(PropertySet& set) {
    const Keys& k = GetKeys();
    set.SetKeyValue<AnimOrChore>(k.mIdle, AnimOrChore(), true);
    set.SetKeyValue<AnimOrChore>(k.mIdleFace, AnimOrChore(), true);
    set.SetKeyValue<AnimOrChore>(k.mForward, AnimOrChore(), true);
    set.SetKeyValue<AnimOrChore>(k.mEyes, AnimOrChore(), true);
    set.SetKeyValue<AnimOrChore>(k.mTalkingIdle, AnimOrChore(), true);
    set.SetKeyValue<bool>(k.mTalking, false, true);
    set.SetKeyValue<bool>(k.mBlend, true, true);
    set.SetKeyValue<float>(k.mFadeIn, 0.1f, true);
    set.SetKeyValue<float>(k.mFadeOut, 0.1f, true);
    set.SetKeyValue<Set<String>>(k.mAnimationSet, Set<String>(), true);
    set.SetKeyValue<String>(k.mLookAtNodeName, String("LookHere"), true);
    set.SetKeyValue<Vector3>(k.mLookAtNodePosition, Vector3(0.0f, 1.5f, 0.0f), true);
    set.SetKeyValue<Vector3>(k.mLookAtNodeOffset, Vector3(), true);
    set.SetKeyValue<Handle<WalkBoxes>>(k.mWalkBoxes, Handle<WalkBoxes>(), true);
    set.SetKeyValue<Handle<PropertySet>>(k.mShadowProperties, Handle<PropertySet>(), true);
    set.SetKeyValue<float>(k.mTurnDampen, 12.5f, true);
    // The idle speed is drawn from this range, so by default it varies by up to 15 percent either
    // way.
    set.SetKeyValue<TRange<float>>(k.mIdleScaleRange, TRange<float>{0.85f, 1.15f}, true);
    // A negative start means not forced; zero or more makes the idle begin at that time at normal
    // speed.
    set.SetKeyValue<float>(k.mIdleForceStart, -1.0f, true);
    set.SetKeyValue<Handle<PropertySet>>(k.mEyeLookAtProperties, Handle<PropertySet>(), true);
    set.SetKeyValue<Vector3>(k.mEyeLookAtPosition, Vector3(0.0f, 1.5f, 1.5f), true);
    set.SetKeyValue<bool>(k.mUseForwardScaleMinClamp, false, true);
    set.SetKeyValue<float>(k.mForwardScaleMinClamp, 1.0f, true);
    set.SetKeyValue<float>(k.mWalkSpeedScale, 1.0f, true);
    set.SetKeyValue<bool>(k.mEnabled, true, true);
    // The limit is so high that no normal movement exceeds it. A set that lowers it makes faster
    // movement, such as a jump to another place, not count as walking.
    set.SetKeyValue<float>(k.mMaxWalkSpeed, 1e9f, true);
    set.SetKeyValue<String>(k.mSkeletonBody, String(), true);
    set.SetKeyValue<String>(k.mSkeletonFace, String(), true);
}

bool WalkAnimator::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(
        location, AgentModules::GetModuleSetName(AgentModules::eWalkAnimatorModule), set);
}

void WalkAnimator::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    Node* node = agent ? agent->GetNode() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    // The module is attached only to agents whose properties inherit from the walk animator's
    // module set.
    if (!node || !props || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return;
    MetaClassDescription* type = TypeDescriptionOf<WalkAnimator>();
    WalkAnimator* module = static_cast<WalkAnimator*>(type->New());
    if (!module) return;
    // Until the node accepts the object it belongs to this function, which must delete it on
    // refusal.
    if (!node->AddObjData(module, type, Symbol())) {
        type->Delete(module);
        return;
    }
    // This comes last because it runs the handlers: the node already holds the module by then, so
    // Find can return it. A script may also destroy the module during the call, so it must not be
    // used afterwards.
    module->SetAgent(agent);
}

WalkAnimator* WalkAnimator::Find(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<WalkAnimator>(Symbol()) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Life

WalkAnimator::WalkAnimator() {
    // New instances join the tail of the list, so UpdateAll steps them in order of construction.
    mpPrev = spLast;
    if (spLast) spLast->mpNext = this;
    else spFirst = this;
    spLast = this;
    ++sCount;
}

WalkAnimator::~WalkAnimator() {
    // Tells the innermost guarded call still on the stack that its object is gone.
    if (mpAliveFlag) *mpAliveFlag = false;
    // When UpdateAll was about to visit this instance, it goes on with the one after it.
    if (spWalkNext == this) spWalkNext = mpNext;
    if (mpPrev) mpPrev->mpNext = mpNext;
    else spFirst = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    else spLast = mpPrev;
    --sCount;

    KillControllers();
    // Takes the callbacks off the property set, which would otherwise go on calling a destroyed
    // object.
    SetAgent(nullptr);
    mhWalkBoxes = HandleLock<WalkBoxes>();
    mpForwardRelativeValue = nullptr;
    mpForwardAnimation = nullptr;
    mIdleAnim.Clear();
    mFaceIdleAnim.Clear();
    mForwardAnim.Clear();
    mEyeAnim.Clear();
    mTalkAnim.Clear();
    // These are the nodes made by FindOrAddLookAtNode; nodes it merely found are not in the list
    // and stay attached.
    for (Ptr<Node>& made : mLookAtNodes) made->AttachTo(nullptr);
    mLookAtNodes.clear();
}

Node* WalkAnimator::AgentNode() const { return mpAgent ? mpAgent->GetNode() : nullptr; }

void WalkAnimator::SetAgent(Agent* agent) {
    // The old set is unbound first, so binding again, even to the same agent, does not leave
    // handlers registered twice.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    const Keys& k = GetKeys();
    props->AddKeyCallback(k.mForward, NewMethod(this, &WalkAnimator::OnForwardChanged));
    props->AddKeyCallback(k.mIdleScaleRange, NewMethod(this, &WalkAnimator::OnIdleScaleRangeChanged));
    props->AddKeyCallback(k.mIdleForceStart, NewMethod(this, &WalkAnimator::OnIdleForceStartChanged));
    props->AddKeyCallback(k.mEyeLookAtProperties, NewMethod(this, &WalkAnimator::OnEyeLookAtPropertiesChanged));
    props->AddKeyCallback(k.mShadowProperties, NewMethod(this, &WalkAnimator::OnShadowPropertiesChanged));
    props->AddKeyCallback(k.mAnimationSet, NewMethod(this, &WalkAnimator::OnAnimationSetChanged));
    props->AddKeyCallback(k.mIdle, NewMethod(this, &WalkAnimator::OnIdleChanged));
    props->AddKeyCallback(k.mIdleFace, NewMethod(this, &WalkAnimator::OnIdleFaceChanged));
    props->AddKeyCallback(k.mEyes, NewMethod(this, &WalkAnimator::OnEyesChanged));
    props->AddKeyCallback(k.mTalkingIdle, NewMethod(this, &WalkAnimator::OnTalkingIdleChanged));
    props->AddKeyCallback(k.mTalking, NewMethod(this, &WalkAnimator::OnTalkingChanged));
    props->AddKeyCallback(k.mBlend, NewMethod(this, &WalkAnimator::OnBlendChanged));
    props->AddKeyCallback(k.mFadeIn, NewMethod(this, &WalkAnimator::OnFadeInChanged));
    props->AddKeyCallback(k.mFadeOut, NewMethod(this, &WalkAnimator::OnFadeOutChanged));
    props->AddKeyCallback(k.mWalkBoxes, NewMethod(this, &WalkAnimator::OnWalkBoxesChanged));
    props->AddKeyCallback(k.mLookAtNodePosition, NewMethod(this, &WalkAnimator::OnLookAtNodePositionChanged));
    props->AddKeyCallback(k.mTurnDampen, NewMethod(this, &WalkAnimator::OnTurnDampenChanged));
    props->AddKeyCallback(k.mUseForwardScaleMinClamp,
                          NewMethod(this, &WalkAnimator::OnUseForwardScaleMinClampChanged));
    props->AddKeyCallback(k.mForwardScaleMinClamp, NewMethod(this, &WalkAnimator::OnForwardScaleMinClampChanged));
    props->AddKeyCallback(k.mWalkSpeedScale, NewMethod(this, &WalkAnimator::OnWalkSpeedScaleChanged));
    props->AddKeyCallback(k.mEnabled, NewMethod(this, &WalkAnimator::OnEnabledChanged));
    props->AddKeyCallback(k.mMaxWalkSpeed, NewMethod(this, &WalkAnimator::OnMaxWalkSpeedChanged));

    // The handlers may create companion agents, whose set-up runs scripts that can destroy this module.
    bool alive = true;
    // Guards nest: a handler may reach CreateCompanion, which installs a flag of its own. The
    // outer pointer is kept so that it can be put back.
    bool* const outer = mpAliveFlag;
    mpAliveFlag = &alive;
    // Runs the handlers with the present property values, which fills the slots for the first
    // time.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
    if (!alive) {
        // The destructor cleared the innermost flag alone, so each guarded call passes the news to
        // the one outside it. Only locals may be used here, because the members are gone.
        if (outer) *outer = false;
        return;
    }
    mpAliveFlag = outer;
    if (Node* node = AgentNode()) {
        // Starting from the present position keeps the first step from measuring a jump from
        // wherever mPrevPos stood before.
        const Transform& world = node->GetGlobalTransform();
        mPrevPos = world.mTrans;
        mPrevQuat = world.mRot;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Frame step

void WalkAnimator::UpdateAll(float frameTime) {
    // A step may destroy walk animators (the next one included): the destructor moves the walk on.
    for (WalkAnimator* walker = spFirst; walker; walker = spWalkNext) {
        // The successor is noted before the step, since the walker may no longer exist after it.
        spWalkNext = walker->mpNext;
        walker->Update(frameTime);
    }
    // Outside the walk no successor is pending, so the destructor has nothing to move on.
    spWalkNext = nullptr;
}

// Flattened, as the mover's step is: the rotation and its result stay in registers.
[[gnu::flatten]] Vector3 WalkAnimator::EvaluateForwardMotion() {
    // Samples the cycle's own motion at the controller's current time. The caller must make sure
    // that mpForwardRelativeValue is set, and should raise the contribution to full first, or a
    // faded cycle may distort the result.
    ComputedValue<Transform> record;
    const float full = 1.0f;
    PlaybackController* controller = mpForwardController.Get();
    mpForwardRelativeValue->ComputeValue(&record, controller, controller ? controller->mCurrentTime : 0.0f, &full);
    Vector3 turned;
    // The additive translation is turned by the sampled rotation before it is added to the plain
    // one, so both are in the same frame.
    Quaternion::RotateVector(turned, record.mAdditiveValue.mTrans, record.mValue.mRot);
    return record.mValue.mTrans + turned;
}

// One step has three parts: measure the velocity in the agent's own frame, move the walk cycle's
// contribution towards 1 or 0, and remember the position for the next step. The steps that return
// early leave the remembered position and the cycle as they are.
[[gnu::flatten]] void WalkAnimator::Update(float frameTime) {
    Node* node = AgentNode();
    if (!node) return;
    Scene* scene = mpAgent->GetScene();
    const float sceneScale = scene ? scene->mTimeScale : 1.0f;
    if (sceneScale == 0.0f) return;
    // The frame time holds the global time scale already: only the scene's is applied here. A step
    // without time (or with time running backwards) has no speed to measure.
    const float dt = frameTime * sceneScale;
    // Written as a negated comparison so that NaN is turned away as well.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;

    const Transform& world = node->GetGlobalTransform();
    Vector3 local;
    // The difference runs from the new position back to the old one, and the factor below turns
    // its sign round. Moving 0.1 along the agent's own z in 0.05 seconds gives -0.1 here, and
    // times -20 that is a velocity of 2.
    Quaternion::RotateVector(local, mPrevPos - world.mTrans, world.mRot.Conjugate());
    const Vector3 velocity = local * (-1.0f / dt);
    const float speed = velocity.Length();
    // The minimum speed itself counts as standing, the maximum as walking. Anything above the
    // maximum is treated like standing, so the cycle fades out.
    const bool walking = !mbSkipNextFrame && mbEnabled && speed <= mMaxWalkSpeed && speed > kMinWalkSpeed;

    if (PlaybackController* forward = mpForwardController.Get()) {
        const float c = forward->mEffectiveContribution;
        if (!walking) {
            // A cycle that has faded out completely, or a step to be skipped, rewinds and stops
            // the cycle, so the next walk starts from its first frame.
            if (c <= 0.0f || mbSkipNextFrame) {
                forward->SetTime(0.0f);
                forward->Stop();
            } else {
                // With a fade time of 0.1, a step of 0.02 takes off 0.2, so a full cycle is gone
                // after about five steps. A fade time of zero makes the quotient infinite, and the
                // limit of 1 turns that into an immediate cut.
                float next = mbBlendAnimations ? c - std::fmin(1.0f, dt / mFadeOutTime) : 0.0f;
                // The negated test sends NaN to zero along with negative values.
                if (!(next >= 0.0f)) next = 0.0f;
                forward->SetContribution(next);
            }
        } else {
            // Only a cycle that starts runs the active callbacks, which may drop it and sweep unreferenced
            // controllers while it is still used below: then it is held. A running cycle is used as it is.
            Ptr<PlaybackController> hold;
            if (!forward->IsActiveInTree()) hold = forward;
            // While the agent walks, the cycle's time is set by hand below, at a pace that follows
            // the movement.
            forward->Pause();
            float target = c;
            if (c < 1.0f) target = mbBlendAnimations ? std::fmin(1.0f, c + dt / mFadeInTime) : 1.0f;
            // Real time is the fallback pace, used when the cycle has no relative motion or the
            // ratio below is unusable.
            float time = forward->mCurrentTime + dt;
            if (mpForwardRelativeValue) {
                // The cycle's motion has to be sampled at full weight. At a contribution of 0.2 it
                // could appear slower than it is and the ratio would come out too large; the real
                // contribution is set after the time.
                forward->SetContribution(1.0f);
                // An agent moving at 1.5 with a cycle made for 1.0 gives a ratio of 1.5, so the
                // cycle runs half as fast again and the feet keep up with the ground. Walking
                // backwards gives a negative ratio and plays the cycle in reverse.
                float ratio = velocity.z / EvaluateForwardMotion().z;
                // The lower limit also catches negative ratios: with a minimum of 1.0, a ratio of
                // -0.5 becomes 1.0 and the cycle plays forwards.
                if (mbUseForwardScaleMinClamp && ratio < mForwardScaleMinClamp) ratio = mForwardScaleMinClamp;
                // A cycle without forward motion at this moment divides by zero and gives infinity
                // or NaN. Such ratios, and ones close to zero, leave the fallback time in place.
                if (std::isfinite(ratio) && std::fabs(ratio) > 0.001f && std::fabs(ratio) < 1e30f)
                    time = forward->mCurrentTime + ratio * dt;
            }
            forward->SetTime(time);
            forward->SetContribution(target);
        }
    }

    // A request to skip lasts for one completed step, whose position then becomes the new
    // baseline, so the jump is not measured later.
    mbSkipNextFrame = false;
    mPrevPos = node->GetGlobalTransform().mTrans;
}

// ---------------------------------------------------------------------------------------------------------
// Controllers

void WalkAnimator::KillControllers() {
    Ptr<PlaybackController>* const slots[] = {&mpEyeController, &mpIdleController, &mpFaceIdleController,
                                              &mpForwardController, &mpTalkController};
    for (Ptr<PlaybackController>* slot : slots) {
        // The slot is emptied before Kill, so code that runs during the kill does not find a dying
        // controller in it.
        Ptr<PlaybackController> controller = std::move(*slot);
        *slot = nullptr;
        if (controller) controller->Kill();
    }
}

// Builds a playing, looping controller for an idle, face, eye or talk value. It returns a
// controller even when neither animation nor chore could be loaded, so a filled slot does not
// prove that something is visible.
Ptr<PlaybackController> WalkAnimator::MakeSlotController(Slot slot, const AnimOrChore& value) {
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return controller;
    int32_t priority = kIdlePriority;
    int32_t chorePriority = kIdlePriority;
    switch (slot) {
    case eSlotIdle: break;
    case eSlotFaceIdle:
        priority = kFaceIdlePriority;
        // Choosing the priority for a chore separately lets the flag affect chores while
        // animations keep their own priority.
        chorePriority = (gWalkAnimatorPriorityFlags & 1) ? kFaceIdlePriority : kIdlePriority;
        break;
    case eSlotEyes:
        priority = (gWalkAnimatorPriorityFlags & 2) ? gWalkEyePriority : kIdlePriority;
        chorePriority = gWalkEyePriority;
        break;
    case eSlotTalk: priority = chorePriority = kTalkPriority; break;
    }
    controller->SetPriority(priority);
    controller->mFlags |= PlaybackController::eFlagLooping;
    const float length = value.GetLength();
    controller->SetLength(length);
    // These two draws are taken for each slot, even when the idle branch replaces them below.
    // Varying speed and start keeps several agents with the same animation from moving in step.
    float scale = 0.85f + 0.3f * Draw();
    float start = Draw() * length;
    if (slot == eSlotIdle) {
        if (mIdleForceStart >= 0.0f) {
            scale = 1.0f;
            // The start is a time on the controller, not a fraction of the length as the random
            // draws are.
            start = mIdleForceStart;
        } else if (mIdleScaleRange.min == mIdleScaleRange.max) {
            scale = 1.0f;
            start = 0.0f;
        } else {
            // Both draws are taken in order, whatever the range gives.
            const float u1 = Draw();
            const float u2 = Draw();
            // With a range of 0.85 to 1.15, a draw of 0.5 gives a scale of 1.0 and a draw of 0
            // gives 0.85.
            scale = mIdleScaleRange.min + (mIdleScaleRange.max - mIdleScaleRange.min) * u1;
            start = u2 * length;
        }
    }
    // Talk starts without influence, and the caller decides whether to fade it in or to cross-fade
    // from the previous one.
    if (slot == eSlotTalk) controller->SetContribution(0.0f);
    controller->mTimeScale = scale;
    controller->SetTime(start);
    // The animation goes first; the chore is tried when there is no animation or it does not load.
    if (!value.mhAnim.IsEmpty() && value.mhAnim.EnsureLoaded()) {
        if (AnimationManager* manager = ManagerFor(mpAgent.Get()))
            manager->ApplyAnimation(controller, value.mhAnim.GetObject(), AnimationManager::eRouteAll);
    } else if (!value.mhChore.IsEmpty() && value.mhChore.EnsureLoaded()) {
        PlayChore(value.mhChore.GetObject(), chorePriority, controller.Get());
    }
    controller->SetName(value.GetName());
    controller->Play();
    return controller;
}

void WalkAnimator::StartLoopingSlot(Slot slot, const AnimOrChore& value) {
    AnimOrChore* anim = &mIdleAnim;
    Ptr<PlaybackController>* controller = &mpIdleController;
    if (slot == eSlotFaceIdle) {
        anim = &mFaceIdleAnim;
        controller = &mpFaceIdleController;
    } else if (slot == eSlotEyes) {
        anim = &mEyeAnim;
        controller = &mpEyeController;
    }
    // The handlers run again on each SetHidden(false), and an animation that is already in its
    // slot must not start over then.
    if (*controller && anim->NamesSameResources(value)) return;
    if (Ptr<PlaybackController> old = std::move(*controller)) {
        *controller = nullptr;
        old->Kill();
    }
    anim->Clear();
    // For a hidden agent the slot stays empty, so the next run of the handler does not take the
    // shortcut above and can fill it.
    if (!mpAgent || mpAgent->mbHidden) return;
    if (value.IsEmpty()) {
        ReportUnplayable(value);
        return;
    }
    *anim = value;
    anim->Lock();
    *controller = MakeSlotController(slot, *anim);
}

void WalkAnimator::OnIdleChanged(const AnimOrChore& value) { StartLoopingSlot(eSlotIdle, value); }
void WalkAnimator::OnIdleFaceChanged(const AnimOrChore& value) { StartLoopingSlot(eSlotFaceIdle, value); }
void WalkAnimator::OnEyesChanged(const AnimOrChore& value) { StartLoopingSlot(eSlotEyes, value); }

void WalkAnimator::CallForwardAnimationCallbacks() {
    // Listeners get the address of a pointer to the current walk animation, and that pointer is
    // null when there is none.
    Animation* animation = mpForwardAnimation.Get();
    mForwardAnimationCallbacks.Call(&animation, nullptr);
}

// Replaces the walk cycle in a fixed order: kill the old controller, drop what was derived from
// its animation, build the new one and tell the listeners last, when the members agree with each
// other.
void WalkAnimator::OnForwardChanged(const AnimOrChore& value) {
    if (mpForwardController && mForwardAnim.NamesSameResources(value)) return;
    if (Ptr<PlaybackController> old = std::move(mpForwardController)) {
        mpForwardController = nullptr;
        old->Kill();
    }
    mForwardAnim.Clear();
    // Both pointers belong to the old animation. Left in place, they would let Update measure the
    // new cycle by the old one's motion.
    mpForwardAnimation = nullptr;
    mpForwardRelativeValue = nullptr;
    if (mpAgent && !mpAgent->mbHidden) {
        if (value.IsEmpty()) {
            CallForwardAnimationCallbacks();
            ReportUnplayable(value);
            return;
        }
        mForwardAnim = value;
        mForwardAnim.Lock();
        Ptr<PlaybackController> controller(new PlaybackController());
        if (controller) {
            controller->SetPriority(gWalkForwardPriority);
            controller->mFlags |= PlaybackController::eFlagLooping;
            controller->SetLength(mForwardAnim.GetLength());
            if (!mForwardAnim.mhAnim.IsEmpty() && mForwardAnim.mhAnim.EnsureLoaded()) {
                mpForwardAnimation = mForwardAnim.mhAnim.GetObject();
                if (AnimationManager* manager = ManagerFor(mpAgent.Get()))
                    manager->ApplyAnimation(controller, mpForwardAnimation.Get(), kForwardRoutes);
            } else if (!mForwardAnim.mhChore.IsEmpty() && mForwardAnim.mhChore.EnsureLoaded()) {
                // A chore can hold parts for several agents, so the one with this agent's name is
                // asked for. The animation it yields then serves as the walk cycle.
                Animation* combined = PlayChoreForAgent(mForwardAnim.mhChore.GetObject(), gWalkForwardPriority,
                                                        controller.Get(), mpAgent->mName);
                if (combined)
                    mpForwardAnimation = combined;
                else
                    ConsoleMessage(1, kWalkChannel, "Chore %s has no part for %s",
                                   mForwardAnim.mhChore.GetObjectName().ToNameText(), mpAgent->mName.c_str());
            }
            // The controller is kept even if nothing could be applied to it. Without a relative
            // value, Update simply advances it in real time.
            mpForwardController = controller;
            if (mpForwardAnimation) {
                // An animation without this value leaves the pointer null, which turns off
                // matching the pace to the movement.
                mpForwardRelativeValue =
                    mpForwardAnimation->FindAnimatedValue(Symbol("relativeNode"), TypeDescriptionOf<Transform>());
                // The cycle waits at zero contribution until Update sees the agent walk and fades
                // it in.
                controller->SetContribution(0.0f);
                controller->SetName(mForwardAnim.GetName());
            }
        }
    }
    // Also reached without an agent or with a hidden one; listeners then learn that there is no
    // walk animation.
    CallForwardAnimationCallbacks();
}

float WalkAnimator::TalkTransitionTime() const {
    // This value stands when the preferences are not available or do not hold the key.
    float seconds = 0.1f;
    if (PropertySet* preferences = EnginePreferences().GetObject())
        preferences->GetKeyValue<float>(GetKeys().mTalkingIdleTransitionTime, seconds, PropertySet::eWithParents);
    return seconds;
}

void WalkAnimator::SetTalk(const AnimOrChore& talk) {
    mTalkAnim.Clear();
    if (!mpAgent || !talk.IsSet()) {
        // The slot lets go of its controller without killing it, because OnTalkingIdleChanged may
        // still be holding it for a cross-fade.
        mpTalkController = nullptr;
        return;
    }
    mTalkAnim = talk;
    mTalkAnim.Lock();
    mpTalkController = MakeSlotController(eSlotTalk, mTalkAnim);
}

bool WalkAnimator::HasTalkingIdle() {
    PropertySet* props = mpAgent ? mpAgent->GetAgentProps() : nullptr;
    const AnimOrChore* value = props ? props->GetKeyValuePtr<AnimOrChore>(GetKeys().mTalkingIdle, true) : nullptr;
    return value && value->IsSet();
}

void WalkAnimator::OnTalkingChanged(bool talking) {
    if (talking) {
        // Talk that is already playing goes on, so setting the property to true again does not
        // restart it.
        if (mpTalkController) return;
        AnimOrChore idle;
        PropertySet* props = mpAgent ? mpAgent->GetAgentProps() : nullptr;
        if (const AnimOrChore* value = props ? props->GetKeyValuePtr<AnimOrChore>(GetKeys().mTalkingIdle, true)
                                             : nullptr)
            idle = *value;
        SetTalk(idle);
        if (mpTalkController) {
            // MakeSlotController leaves talk at zero, so the level to fade up to is set before the
            // fade starts.
            mpTalkController->SetContribution(1.0f);
            mpTalkController->FadeIn(TalkTransitionTime(), 0);
        }
    } else if (Ptr<PlaybackController> talk = std::move(mpTalkController)) {
        // The slot is empty while the old controller fades out, so talk that resumes during the
        // fade gets a controller of its own.
        mpTalkController = nullptr;
        talk->FadeOut(TalkTransitionTime(), 0);
    }
}

void WalkAnimator::OnTalkingIdleChanged(const AnimOrChore& value) {
    PropertySet* props = mpAgent ? mpAgent->GetAgentProps() : nullptr;
    bool talking = false;
    // While the agent is silent a new value needs no action, because OnTalkingChanged reads the
    // property when talking begins.
    if (!props || !props->GetKeyValue<bool>(GetKeys().mTalking, talking, PropertySet::eWithParents) || !talking)
        return;
    if (mpTalkController && mTalkAnim.NamesSameResources(value)) return;
    // Keeps the old controller alive past SetTalk, which releases the slot's reference to it.
    Ptr<PlaybackController> outgoing = mpTalkController;
    SetTalk(value);
    if (mpTalkController) PlaybackController::CrossFade(outgoing, mpTalkController, TalkTransitionTime(), 1.0f, 0);
}

void WalkAnimator::OnAnimationSetChanged(const Set<String>& names) {
    AnimationManager* manager = ManagerFor(mpAgent.Get());
    // The set passed in may be the manager's own, and then there is nothing to copy.
    if (manager && &manager->mNames != &names) manager->mNames = names;
}

void WalkAnimator::OnWalkBoxesChanged(const Handle<WalkBoxes>& walkBoxes) {
    mhWalkBoxes = HandleLock<WalkBoxes>(walkBoxes);
}

// ---------------------------------------------------------------------------------------------------------
// Companions and the look-at node

Node* WalkAnimator::FindOrAddLookAtNode(const Symbol& name) {
    Node* node = AgentNode();
    if (!node) return nullptr;
    // The agent's own node can carry the name searched for. It is not accepted, because the caller
    // overwrites the local position of the node it gets, and that would move the agent itself.
    if (Node* found = node->FindNode(name); found && found != node) return found;
    Ptr<Node> made;
    if (!Node::Create(made)) return nullptr;
    made->mName = name;
    made->AttachTo(node);
    // Listed so that the destructor can detach the nodes made here.
    mLookAtNodes.push_back(made);
    return made.Get();
}

void WalkAnimator::OnLookAtNodePositionChanged(const Vector3& position) {
    if (!mpAgent) return;
    // This name applies when the properties do not give one.
    String name("LookHere");
    if (PropertySet* props = mpAgent->GetAgentProps())
        props->GetKeyValue<String>(GetKeys().mLookAtNodeName, name, PropertySet::eWithParents);
    if (Node* target = FindOrAddLookAtNode(Symbol(name))) {
        target->mLocalXform.mTrans = position;
        // The local transform is written directly, so the node has to be told that it changed.
        target->Invalidate();
    }
}

Agent* WalkAnimator::FindShadowAgent() const {
    // The name must be built as in OnShadowPropertiesChanged: an agent called Guard has a shadow
    // called Guard_shadow.
    return mpAgent ? Agent::FindAgent(Symbol(mpAgent->mName + "_shadow")) : nullptr;
}

// Creates a companion agent hung under the owner's node unless one of that name lives. Answers false when
// this walk animator died while the companion was set up.
bool WalkAnimator::CreateCompanion(const String& name, const Handle<PropertySet>& props, const Vector3& offset,
                                   Ptr<Agent>& made) {
    made = nullptr;
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    // True means that this instance is alive, not that something was created; for that, callers
    // check whether made is set.
    if (!scene || Agent::FindAgent(Symbol(name))) return true;
    // Keeps the owner alive while CreateAgent may run scripts.
    Ptr<Agent> owner = mpAgent;
    bool alive = true;
    bool* const outer = mpAliveFlag;
    mpAliveFlag = &alive;
    Ptr<Agent> companion = scene->CreateAgent(name, props, offset, Quaternion(), true);
    if (!alive) {
        if (outer) *outer = false;
        return false;
    }
    mpAliveFlag = outer;
    // The node is looked up after the creation, since scripts run in the meantime may have changed
    // it.
    Node* ownerNode = AgentNode();
    if (companion && companion->GetNode() && ownerNode) {
        companion->GetNode()->mLocalXform = Transform(Quaternion(), offset);
        companion->GetNode()->AttachTo(ownerNode);
    }
    made = companion;
    return true;
}

void WalkAnimator::OnEyeLookAtPropertiesChanged(const Handle<PropertySet>& props) {
    if (!mpAgent || props.IsEmpty() || !props.EnsureLoaded()) return;
    Vector3 position;
    if (PropertySet* own = mpAgent->GetAgentProps())
        own->GetKeyValue<Vector3>(GetKeys().mEyeLookAtPosition, position, PropertySet::eWithParents);
    Ptr<Agent> made;
    // The result can be ignored because nothing of this instance is used after the call.
    CreateCompanion("obj_lookAt" + mpAgent->mName, props, position, made);
}

void WalkAnimator::OnShadowPropertiesChanged(const Handle<PropertySet>& props) {
    if (!mpAgent || props.IsEmpty() || !props.EnsureLoaded()) return;
    // By default the shadow sits slightly above the owner's origin, which keeps it from coinciding
    // with a floor at that height.
    Vector3 offset(0.0f, 0.001f, 0.0f);
    props.GetObject()->GetKeyValue<Vector3>(GetKeys().mShadowOffset, offset, PropertySet::eWithParents);
    const String name = mpAgent->mName + "_shadow";
    Ptr<Agent> made;
    // The return value is checked before any member is used, since false means that this instance
    // no longer exists. An unset companion ends the set-up too, so a shadow that existed before
    // keeps its visibility.
    if (!CreateCompanion(name, props, offset, made) || !made) return;
    Scene* scene = mpAgent->GetScene();
    PropertySet* shadowRuntime = made->GetRuntimeProps();
    PropertySet* ownRuntime = mpAgent->GetRuntimeProps();
    if (!scene || !shadowRuntime || !ownRuntime) return;
    bool visible = true;
    // A new shadow takes over the owner's present visibility, so that a hidden agent does not get
    // a visible one. Without such a value on the owner, the shadow's is left alone.
    if (ownRuntime->GetKeyValue<bool>(AgentSceneKeys::RuntimeVisible(), visible, PropertySet::eWithParents))
        shadowRuntime->SetKeyValue<bool>(AgentSceneKeys::RuntimeVisible(), visible, true);
}

// ---------------------------------------------------------------------------------------------------------
// Hiding, velocity, holding

void WalkAnimator::SetHidden(bool hidden) {
    mbHidden = hidden;
    if (Agent* shadow = FindShadowAgent()) shadow->SetHidden(hidden);
    // Walk and talk are not in this list: Update fades or stops the walk cycle, and talk follows
    // its own property.
    PlaybackController* const idles[] = {mpEyeController.Get(), mpIdleController.Get(), mpFaceIdleController.Get()};
    if (hidden) {
        for (PlaybackController* controller : idles)
            if (controller) controller->Stop();
        return;
    }
    if (mpBoundProps) {
        bool alive = true;
        bool* const outer = mpAliveFlag;
        mpAliveFlag = &alive;
        // Slots left empty while the agent was hidden are filled by running the handlers again;
        // unchanged ones keep their controllers.
        mpBoundProps->CallAllKeyCallbacks(static_cast<const void*>(this));
        if (!alive) {
            if (outer) *outer = false;
            return;
        }
        mpAliveFlag = outer;
    }
    // The slots are read again because the handlers may have replaced controllers, which would
    // leave the pointers taken above dangling.
    PlaybackController* const shown[] = {mpEyeController.Get(), mpIdleController.Get(), mpFaceIdleController.Get()};
    for (PlaybackController* controller : shown)
        if (controller) controller->Play();
}

// Gives the speed the walk cycle is made for, times the walk speed scale: a motion of 1.2 with a
// scale of 1.5 gives 1.8. Without a cycle or its relative value the result is an empty vector.
Vector3 WalkAnimator::GetForwardAnimVelocity() {
    PlaybackController* forward = mpForwardController.Get();
    if (!mpForwardRelativeValue || !forward) return Vector3();
    // Changing the active state can run callbacks that drop the controller, so a reference is held
    // until its state is restored.
    Ptr<PlaybackController> hold(forward);
    const float saved = forward->mContribution;
    const bool wasActive = forward->IsActiveInTree();
    forward->SetContribution(1.0f);
    // The controller is made active for the sample only if it was not, and put back afterwards, so
    // the query leaves playback as it found it.
    if (!wasActive) forward->SetActiveIfChanged(true);
    const Vector3 velocity = EvaluateForwardMotion() * mWalkSpeedScale;
    if (!wasActive) forward->SetActiveIfChanged(false);
    forward->SetContribution(saved);
    return velocity;
}

// Forces the walk cycle to full contribution and later puts it back. Calls must come in pairs: a
// second hold before the release would save the held state over the original one.
void WalkAnimator::HoldForwardController(bool hold) {
    PlaybackController* forward = mpForwardController.Get();
    if (!forward) return;
    // The skip request is put back at the end, so holding or releasing does not change what the
    // next Update does with it.
    const bool skip = mbSkipNextFrame;
    if (hold) {
        mbSavedForwardActive = forward->IsActiveInTree();
        mSavedForwardContribution = forward->mEffectiveContribution;
        forward->SetActiveIfChanged(true);
        forward->SetContribution(1.0f);
    } else {
        forward->SetActiveIfChanged(mbSavedForwardActive);
        forward->SetContribution(mSavedForwardContribution);
    }
    mbSkipNextFrame = skip;
}
