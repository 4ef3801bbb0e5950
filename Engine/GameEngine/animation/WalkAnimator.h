#pragma once

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"

#include <cstdint>
#include <vector>

class AnimationValueInterfaceBase;
class PropertySet;
class ResourceConcreteLocation;
class WalkBoxes;

// Priorities of the walk cycle and of the eye animation, and the flags that say which of them the face and
// eye slots use. The script functions that choose the newer priorities set them.
extern uint32_t gWalkAnimatorPriorityFlags;
extern int32_t gWalkForwardPriority;
extern int32_t gWalkEyePriority;

// The agent module that keeps an agent alive and walking by itself: it loops a body idle, a face idle, an
// eye animation and a talking idle, and while the agent's node moves it fades the walk cycle in and sets
// the cycle's clock so that the steps match the distance travelled. Hung on the agent's node under the empty
// name for agents that inherit "module_walk_animator.prop"; all its settings are keys of the agent's set.
//
// Main thread only. Handlers run inside property changes; the frame step runs from the engine frame.
class WalkAnimator {
public:
    // Controller and chore priorities of the slots.
    static constexpr int32_t kIdlePriority = -1000;
    static constexpr int32_t kFaceIdlePriority = -1001;
    static constexpr int32_t kTalkPriority = 10000;
    // Below this speed (units a second) the agent stands.
    static constexpr float kMinWalkSpeed = 0.0001f;

    WalkAnimator();
    WalkAnimator(const WalkAnimator&) = delete;
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    ~WalkAnimator();

    // The keys of the module set.
    struct Keys {
        Symbol mIdle, mIdleFace, mForward, mEyes, mTalkingIdle, mTalking, mBlend, mFadeIn, mFadeOut, mAnimationSet,
            mLookAtNodeName, mLookAtNodePosition, mLookAtNodeOffset, mWalkBoxes, mShadowProperties, mTurnDampen,
            mIdleScaleRange, mIdleForceStart, mEyeLookAtProperties, mEyeLookAtPosition, mUseForwardScaleMinClamp,
            mForwardScaleMinClamp, mWalkSpeedScale, mEnabled, mMaxWalkSpeed, mSkeletonBody, mSkeletonFace,
            mShadowOffset, mTalkingIdleTransitionTime;
    };
    static const Keys& GetKeys();

    // The defaults pass: "module_walk_animator.prop" with every key at its default.
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static void AddModuleDefaults(PropertySet& set);
    // The module's step of the agent set-up: a bound walk animator for an agent whose set inherits the module
    // set anywhere along its parents.
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The agent's walk animator (its attachment under the empty name), or null.
    static WalkAnimator* Find(Agent* agent);

    // Unbinds the old agent's keys, binds the new one's (null: none) and takes every key's current value.
    void SetAgent(Agent* agent);

    // The frame step of every walk animator, in creation order. The frame time already carries the global
    // time scale; each agent's scene scale is applied here.
    static void UpdateAll(float frameTime);
    void Update(float frameTime);

    void KillControllers();
    // The agent's hidden state changed: the shadow follows; hidden idles stop, shown ones start again.
    void SetHidden(bool hidden);
    Agent* FindShadowAgent() const;
    // The walk cycle's root-motion velocity at its current time, times "Walk Speed Scale".
    Vector3 GetForwardAnimVelocity();
    // Keeps the walk cycle active at full weight while a path mover reads it, and puts it back.
    void HoldForwardController(bool hold);
    // The next step counts the agent as standing (movement made by an animation, not by walking).
    void SkipNextFrame() { mbSkipNextFrame = true; }
    void SetTalk(const AnimOrChore& talk);
    bool HasTalkingIdle();

    PlaybackController* GetIdleController() const { return mpIdleController.Get(); }
    PlaybackController* GetForwardController() const { return mpForwardController.Get(); }
    Animation* GetForwardAnimation() const { return mpForwardAnimation.Get(); }
    float GetTurnDampen() const { return mTurnDampen; }
    // The look-at target node of that name below the agent's node, made and hung there when absent.
    Node* FindOrAddLookAtNode(const Symbol& name);

    // ---- Key handlers ----
    void OnForwardChanged(const AnimOrChore& value);
    void OnIdleScaleRangeChanged(const TRange<float>& range) { mIdleScaleRange = range; }
    void OnIdleForceStartChanged(float start) { mIdleForceStart = start; }
    void OnEyeLookAtPropertiesChanged(const Handle<PropertySet>& props);
    void OnShadowPropertiesChanged(const Handle<PropertySet>& props);
    void OnAnimationSetChanged(const Set<String>& names);
    void OnIdleChanged(const AnimOrChore& value);
    void OnIdleFaceChanged(const AnimOrChore& value);
    void OnEyesChanged(const AnimOrChore& value);
    void OnTalkingIdleChanged(const AnimOrChore& value);
    void OnTalkingChanged(bool talking);
    void OnBlendChanged(bool blend) { mbBlendAnimations = blend; }
    void OnFadeInChanged(float seconds) { mFadeInTime = seconds; }
    void OnFadeOutChanged(float seconds) { mFadeOutTime = seconds; }
    void OnWalkBoxesChanged(const Handle<WalkBoxes>& walkBoxes);
    void OnLookAtNodePositionChanged(const Vector3& position);
    void OnTurnDampenChanged(float dampen) { mTurnDampen = dampen; }
    void OnUseForwardScaleMinClampChanged(bool use) { mbUseForwardScaleMinClamp = use; }
    void OnForwardScaleMinClampChanged(float clamp) { mForwardScaleMinClamp = clamp; }
    void OnWalkSpeedScaleChanged(float scale) { mWalkSpeedScale = scale; }
    void OnEnabledChanged(bool enabled) { mbEnabled = enabled; }
    void OnMaxWalkSpeedChanged(float speed) { mMaxWalkSpeed = speed; }

    static int32_t GetCount() { return sCount; }

    // Operation 54: the float hint goes to operation 54 of each of the five slots; answers 1.
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    // Operation 62: the record each slot would play (idle, face idle, forward, eyes, talk) joins the
    // collector's set.
    static int32_t MetaOperation_CollectUsedResources(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);

    // Told (value: the Animation*, by address) whenever the walk cycle's animation changes.
    Callbacks mForwardAnimationCallbacks;
    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    AnimOrChore mIdleAnim, mFaceIdleAnim, mForwardAnim, mEyeAnim, mTalkAnim;
    Ptr<Animation> mpForwardAnimation;
    Ptr<PlaybackController> mpForwardController;
    AnimationValueInterfaceBase* mpForwardRelativeValue = nullptr; // the cycle's "relativeNode"; not owned
    HandleLock<WalkBoxes> mhWalkBoxes;
    bool mbSkipNextFrame = false;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    bool mbEnabled = true;
    float mMaxWalkSpeed = 1000000.0f;
    bool mbBlendAnimations = true;
    bool mbSavedForwardActive = false;
    float mSavedForwardContribution = 0.0f;
    bool mbUseForwardScaleMinClamp = false;
    float mForwardScaleMinClamp = 1.0f;
    float mWalkSpeedScale = 1.0f;
    float mTurnDampen = 12.5f;
    TRange<float> mIdleScaleRange;
    float mFadeInTime = 0.1f;
    float mFadeOutTime = 0.1f;
    float mIdleForceStart = -1.0f;
    bool mbHidden = false;
    std::vector<Ptr<Node>> mLookAtNodes; // the look-at target nodes this module made, kept while it lives

private:
    enum Slot { eSlotIdle, eSlotFaceIdle, eSlotEyes, eSlotTalk };
    void StartLoopingSlot(Slot slot, const AnimOrChore& value);
    // A new looping controller for the slot playing the value (already stored and locked).
    Ptr<PlaybackController> MakeSlotController(Slot slot, const AnimOrChore& value);
    // Chores play through the chore group, above this one, by the hooks it installs (AnimationChoreHooks): an
    // instance of the chore started on the controller; the second answers the combined animation of the
    // agent's part of it (null when the chore has no part for that agent or no instance could be made).
    static void PlayChore(Chore* chore, int32_t priority, PlaybackController* controller);
    static Animation* PlayChoreForAgent(Chore* chore, int32_t priority, PlaybackController* controller,
                                        const String& agentName);
    void CallForwardAnimationCallbacks();
    // The cycle's root-motion translation at the forward controller's time: the value's, plus its additive
    // part turned by the value's rotation (the walk reads no turn from it).
    Vector3 EvaluateForwardMotion();
    float TalkTransitionTime() const;
    Node* AgentNode() const;
    bool CreateCompanion(const String& name, const Handle<PropertySet>& props, const Vector3& offset,
                         Ptr<Agent>& made);

    WalkAnimator* mpPrev = nullptr;
    WalkAnimator* mpNext = nullptr;
    PropertySet* mpBoundProps = nullptr;
    // Set while a handler may run outside code (agent creation): cleared when this walk animator dies.
    bool* mpAliveFlag = nullptr;

    static inline WalkAnimator* spFirst = nullptr;
    static inline WalkAnimator* spLast = nullptr;
    static inline WalkAnimator* spWalkNext = nullptr;
    static inline int32_t sCount = 0;
};

template <>
struct MetaTypeName<WalkAnimator> {
    static constexpr auto kName = MetaName("WalkAnimator");
};
template <>
struct MetaTypeSetUp<WalkAnimator> {
    static void Describe(MetaTypeBuilder<WalkAnimator>& b);
};
