#pragma once

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"

#include <cstdint>

class Camera;
class PropertySet;
class ResourceConcreteLocation;
template <class T>
class SingleValue;
template <class T>
class SingleContributionValue;

// The navigation camera: an agent module that moves its agent's camera by itself, keeping a target agent in
// view (looking at it, orbiting it, standing on the line to a conversation partner), following an authored
// camera animation at the time that frames the target best, or standing at the scene's start place, with
// damped motion. It is an animation of two constant values (the camera transform, "absoluteNode", and the
// field of view) played under its own low-priority controller, so any other animation of the camera agent
// overrides it; each frame's update writes new values into them.
//
// Made for agents that inherit both "module_nav_cam.prop" and "module_camera.prop"; every setting is a key of
// the agent's set. Main thread only.
class MemoryPool;

class NavCam : public Animation {
public:
    struct EnumMode : EnumBase {
        enum : int32_t {
            eNone = 1,
            eLookAt = 2,
            eOrbit = 3,
            eAnimation_Track = 4,
            eAnimation_Time = 5,
            eAnimation_Pos_ProceduralLookAt = 6,
            eScenePosition = 7,
            eDynamicConversationCamera = 8,
        };
        int32_t mVal = eLookAt;
    };

    // Bits of mOrbitFlags.
    static constexpr int32_t eOrbitMinSet = 1;
    static constexpr int32_t eOrbitMaxSet = 2;
    static constexpr int32_t eOrbitResolved = 4;
    static constexpr int32_t kControllerPriority = -1000;

    struct Keys {
        Symbol mMode, mHomePosition, mTriggerHorizontal, mTriggerVertical, mTargetAgent, mTargetAgentNode,
            mTargetOffset, mOrbitOffset, mOrbitMin, mOrbitMax, mAnimation, mAnimationTime, mAnimationMinTime,
            mAnimationMaxTime, mDampen, mLocked, mInterestingAgents, mResetOnActivate, mOrbitRelative,
            mDynamicReferenceAgent, mDynamicDistance, mAlwaysActive;
    };
    static const Keys& GetKeys();

    NavCam();
    // A copy (the description's copy-construct) holds its own values and names and shares the agent, the
    // target and the internal controller; it is in the list of navigation cameras but follows no keys until
    // it is bound (SetAgent). It resolves its own chore instance, and never kills the controller it shares.
    NavCam(const NavCam& other);
    NavCam& operator=(const NavCam&) = delete;
    ~NavCam() override;

    MetaClassDescription* GetMetaClassDescription() const override;

    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static void AddModuleDefaults(PropertySet& set);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    static NavCam* Find(Agent* agent);
    // Every navigation camera comes from the "NavCam" pool, through its description's New and Delete.
    static MemoryPool& Pool();

    void SetAgent(Agent* agent);
    void SetAnimation(const AnimOrChore& source);
    Camera* GetCamera();
    // Sets reset pending; true also updates at once (the next step snaps).
    void Settle(bool settle);
    static void ResetAll();
    static void UpdateAll();
    void Update();
    // The animation time whose camera frames the target point best.
    float FindBestAnimationTime(const Vector3& target);

    // ---- Key setters ----
    void SetMode(const EnumMode& mode) { mMode.mVal = mode.mVal; }
    void SetHomePosition(const Vector3& position) { mHomePos = position; }
    void SetTriggerHorizontal(float percentage) { mHorizontalTriggerPercentage = percentage; }
    void SetTriggerVertical(float percentage) { mVerticalTriggerPercentage = percentage; }
    void SetTargetAgentName(const String& name);
    void SetTargetNodeName(const String& name);
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void SetOrbitOffset(const Polar& offset);
    void SetOrbitMin(const Polar& min);
    void SetOrbitMax(const Polar& max);
    void SetAnimationTime(float time);
    void SetAnimationMinTime(float time) { mAnimationMinTime = time; }
    void SetAnimationMaxTime(float time) { mAnimationMaxTime = time; }
    void SetDampen(float dampen) { mDampenValue = dampen; }
    void SetLocked(bool locked) { mbLocked = locked; }
    void SetInterestingAgents(const DCArray<String>& names);
    void SetResetOnActivate(bool reset);
    void SetOrbitRelative(bool relative) { mbOrbitRelative = relative; }
    void SetDynamicReferenceAgent(const String& name) { mDynamicReferenceAgent = name; }
    void SetDynamicDistance(float distance) { mDynamicDistance = distance; }
    void SetAlwaysActive(bool always) { mbAlwaysActive = always; }

    static int32_t GetCount() { return sCount; }
    // The procedural values, as the next frame's movers see them.
    Transform GetTransformValue() const;
    PlaybackController* GetController() const { return mpController.Get(); }

    Ptr<Agent> mpAgent;
    EnumMode mMode;
    Vector3 mHomePos;
    bool mbTargetResolved = false;
    String mTargetAgentName;
    String mTargetNodeName;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    Ptr<PlaybackController> mpController;
    DCArray<String> mInterestingAgents;
    bool mbAlwaysActive = false;
    bool mbResetOnActivate = true;
    bool mbResetPending = true;
    bool mbMoving = false;
    AnimOrChore mhNavCamAnim;
    Ptr<Animation> mpAnimation;
    // Holds the chore agent instance while the source is a chore (its animation is mpAnimation). A member
    // rather than an ObjOwner base: ObjOwner's destructor is not virtual, and nothing ever deletes a
    // navigation camera through its attachment list, so a base would only add an address adjustment.
    ObjOwner mChoreAgentInsts;
    float mAnimationTime = 0.0f;
    float mAnimationMinTime = 0.0f;
    float mAnimationMaxTime = 1000.0f;
    AnimationValueInterfaceBase* mpTransformTrack = nullptr;   // the animation's "absoluteNode"; not owned
    AnimationValueInterfaceBase* mpFieldOfViewTrack = nullptr; // the animation's "Field of View"; not owned
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    bool mbLocked = false;
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    Polar mOrbitPos;
    Polar mOrbitMax;
    Polar mOrbitMin;
    bool mbOrbitRelative = false;
    String mDynamicReferenceAgent;
    float mDynamicDistance = 2.0f;
    int32_t mOrbitFlags = 0;
    Polar mPendingOrbitOffset;

private:
    // The transform track at the controller's time, its additive part composed in.
    bool EvaluateTransformTrack(float time, float contribution, Transform& out);
    float CameraFieldOfView();
    void ClampOrbit(const Polar& offset);

    Camera* mpCamera = nullptr;
    SingleValue<Transform>* mpTransformValue = nullptr;          // owned by the value array
    SingleContributionValue<float>* mpFieldOfViewValue = nullptr; // owned by the value array
    PropertySet* mpBoundProps = nullptr;
    bool mbOwnsController = true; // false while a copy shares its source's controller
    NavCam* mpPrev = nullptr;
    NavCam* mpNext = nullptr;

    static inline NavCam* spFirst = nullptr;
    static inline NavCam* spLast = nullptr;
    static inline NavCam* spWalkNext = nullptr;
    // The one being updated by UpdateAll; cleared when it is destroyed during its own update.
    static inline NavCam* spUpdating = nullptr;
    static inline int32_t sCount = 0;
};

template <>
struct MetaTypeName<NavCam> {
    static constexpr auto kName = MetaName("NavCam");
};
template <>
struct MetaTypeSetUp<NavCam> {
    static void Describe(MetaTypeBuilder<NavCam>& b);
};
template <>
struct MetaTypeName<NavCam::EnumMode> {
    static constexpr auto kName = MetaName("NavCam::EnumMode");
};
template <>
struct MetaTypeSetUp<NavCam::EnumMode> {
    static void Describe(MetaTypeBuilder<NavCam::EnumMode>& b);
};
