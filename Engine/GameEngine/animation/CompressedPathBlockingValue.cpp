/*
 * Computes two Transform values that place things during a chore. One evaluates a keyframed path
 * for an agent named in the bottom scene and eases its rotation towards the path's direction or a
 * focus agent; the other lets an inner value fill the record and then composes a control transform
 * onto it. Both take their time from the parent of a playback controller and register for that
 * controller's stop, which makes them drop the time source. The registration names the object
 * itself, so it has to be removed before the object goes.
 */
#include "GameEngine/animation/CompressedPathBlockingValue.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/BlockingValue.h"
#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Scene.h"

#include <cmath>

namespace {

using PathStoppedMethod = MethodOptimizedImpl<CompressedPathBlockingValue, PlaybackController*&>;
using BlockingStoppedMethod = MethodOptimizedImpl<BlockingValue, PlaybackController*&>;

// Vectors shorter than 1e-10 are returned unchanged, which keeps the division away from zero.
Vector3 NormalisedOrAsIs(const Vector3& v) {
    const float m = v.x * v.x + v.y * v.y + v.z * v.z;
    if (m < 1e-20f) return v;
    const float inv = 1.0f / std::sqrt(m);
    return Vector3(v.x * inv, v.y * inv, v.z * inv);
}

Vector3 Rotate(const Vector3& v, const Quaternion& q) {
    Vector3 out;
    return Quaternion::RotateVector(out, v, q);
}

// The node of the agent of that name in the bottom scene; null when there is none.
Node* AgentNodeInBottomScene(const Symbol& name, Agent** agentOut = nullptr) {
    // An empty name, a missing scene or an unknown agent all end in null, and agentOut is written
    // in each of those cases too.
    Scene* scene = Scene::GetBottomScene();
    Scene::AgentInfo* info = scene && !name.IsEmpty() ? scene->FindAgentInfo(name) : nullptr;
    Agent* agent = info ? info->mpAgent.Get() : nullptr;
    if (agentOut) *agentOut = agent;
    return agent ? agent->GetNode() : nullptr;
}

// The moved agent in the bottom scene, with its node transforms and its Mover.
bool FindMovedAgent(const Symbol& name, CompressedPathBlockingValue::MovedAgent& out) {
    // A node without a Mover still counts as found, with mpMover null; callers that need the Mover
    // test it themselves.
    Node* node = AgentNodeInBottomScene(name);
    if (!node) return false;
    out.mGlobal = node->GetGlobalTransform();
    out.mLocal = node->mLocalXform;
    out.mpMover = node->FindObjData<Mover>(Symbol());
    return true;
}

// The world point a focus key looks at: the focus agent's node (or the bone's skeleton node, when the
// agent has a skeleton with that bone) plus the key's offset turned by that node.
bool FindFocusPoint(const CompressedPathBlockingValue::CompressedPathInfoKey& key, Vector3& out) {
    // On false the output point is untouched. A bone that cannot be found is no failure: the
    // agent's own node is used instead.
    Agent* agent = nullptr;
    Node* frame = AgentNodeInBottomScene(key.mFocusAgentName, &agent);
    if (!frame) return false;
    if (!key.mFocusAgentBoneName.IsEmpty())
        if (SkeletonInstance* skeleton = FindSkeletonInstance(agent)) {
            // The skeleton's extra nodes are searched first, so one of them wins over a regular
            // skeleton node of the same name.
            Node* bone = nullptr;
            if (SkeletonInstance::ExtraNode* extra = skeleton->FindOrAddNode(key.mFocusAgentBoneName, false))
                bone = extra->mData.mpNode.Get();
            else if (SklNodeData* data = skeleton->FindNode(key.mFocusAgentBoneName))
                bone = data->mpNode.Get();
            if (bone) frame = bone;
        }
    const Transform& world = frame->GetGlobalTransform();
    out = world.mTrans + Rotate(key.mFocusAgentOffset, world.mRot);
    return true;
}

} // namespace

// The copy shares the time source but not mpAttachedTo: it has no stop callback registered, so
// there is none for its Detach to remove.
CompressedPathBlockingValue::CompressedPathBlockingValue(const CompressedPathBlockingValue& other)
    : KeyframedValue<Transform>(other), mAgentName(other.mAgentName),
      mCompressedPathInfoKeys(other.mCompressedPathInfoKeys), mpTimeSource(other.mpTimeSource) {}

CompressedPathBlockingValue::~CompressedPathBlockingValue() { Detach(); }

MetaClassDescription* CompressedPathBlockingValue::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedPathBlockingValue>();
}

// May be called at any time, attached or not. The temporary listener names the same object and
// method as the one Attach registered, which is how the entry is identified for removal.
void CompressedPathBlockingValue::Detach() {
    if (PlaybackController* controller = mpAttachedTo.Get()) {
        const PathStoppedMethod listener(this, &CompressedPathBlockingValue::OnControllerStopped);
        controller->mStoppedCallbacks.Remove(listener);
    }
    mpAttachedTo = nullptr;
    mpTimeSource = nullptr;
}

// Detaching first keeps a repeated call from leaving a registration on the previous controller. A
// null controller therefore amounts to a plain Detach.
void CompressedPathBlockingValue::Attach(PlaybackController* controller) {
    Detach();
    if (!controller) return;
    mpTimeSource = controller->GetParent();
    // The attachment is recorded only when the registration succeeded, so Detach removes just what
    // was added. The time source stays set either way.
    if (controller->mStoppedCallbacks.Add(NewMethod(this, &CompressedPathBlockingValue::OnControllerStopped)))
        mpAttachedTo = controller;
}

// The time source goes whichever controller reports the stop, and later evaluations fall back on
// the time their caller passes. The attachment is cleared only if it is to this controller.
void CompressedPathBlockingValue::OnControllerStopped(PlaybackController*& controller) {
    mpTimeSource = nullptr;
    if (controller) {
        const PathStoppedMethod listener(this, &CompressedPathBlockingValue::OnControllerStopped);
        controller->mStoppedCallbacks.Remove(listener);
    }
    if (mpAttachedTo.Get() == controller) mpAttachedTo = nullptr;
}

// The given direction is the fallback: it is used when the key names no focus agent or that agent
// has no node in the bottom scene. Otherwise the rotation looks from the position to the focus
// point.
Quaternion CompressedPathBlockingValue::GetFocusRotation(const CompressedPathInfoKey& key, const Vector3& position,
                                                         const Vector3& direction) const {
    Vector3 dir = NormalisedOrAsIs(direction);
    Vector3 focus;
    if (!key.mFocusAgentName.IsEmpty() && FindFocusPoint(key, focus)) dir = NormalisedOrAsIs(focus - position);
    // A direction that is not of unit length (a focus point on top of the position) leaves the identity.
    Quaternion rotation;
    rotation.SetFromDirection(dir);
    return rotation;
}

Quaternion CompressedPathBlockingValue::ComputeFocusRotation(float time, const Vector3& position,
                                                             const Vector3& direction, float& damping) const {
    // Without info keys the rotation just follows the direction, and damping keeps the value the
    // caller put in it.
    if (mCompressedPathInfoKeys.IsEmpty()) {
        Quaternion rotation;
        rotation.SetFromDirection(direction);
        return rotation;
    }
    int32_t index = -1;
    const auto* at = mCompressedPathInfoKeys.FindSampleAtOrBefore(time, &index);
    // Damping is not blended between keys; it holds the earlier key's value until the next key is
    // reached.
    damping = at->mValue.mfDampingFactor;
    const Quaternion r = GetFocusRotation(at->mValue, position, direction);
    // The last key holds after its time, and a time before the key found gets that key's rotation
    // unblended.
    if (index == mCompressedPathInfoKeys.GetNumSamples() - 1 || time < at->mTime) return r;
    const auto& next = mCompressedPathInfoKeys.mSamples[index + 1];
    // Keys a microsecond apart count as one.
    if (next.mTime - 0.000001f <= at->mTime && at->mTime <= next.mTime + 0.000001f) return r;
    const Quaternion q = GetFocusRotation(next.mValue, position, direction);
    // Rotations that agree to 0.001 in each component need no blending, which skips building the
    // span below.
    if (std::fabs(r.x - q.x) <= 0.001f && std::fabs(r.y - q.y) <= 0.001f && std::fabs(r.z - q.z) <= 0.001f &&
        std::fabs(r.w - q.w) <= 0.001f)
        return r;
    // A temporary two-key track does the blend, so the info keys' own tangent modes shape the turn
    // just as they would on an ordinary rotation track. If a sample cannot be added, the earlier
    // key's rotation stands.
    KeyframedValue<Quaternion> span;
    if (!span.AddSample(at->mTime, r, at->mTangentMode) || !span.AddSample(next.mTime, q, next.mTangentMode)) return r;
    ComputedValue<Quaternion> turned;
    const float full = 1.0f;
    span.ComputeValue(&turned, nullptr, time, &full);
    return turned.mValue;
}

void CompressedPathBlockingValue::ComputeForAgent(ComputedValue<Transform>& result, PlaybackController* controller,
                                                  float time, const float* contribution, const MovedAgent& agent,
                                                  float frameTime) {
    if (mSamples.mSize == 0) return;
    // The time source takes precedence over the caller's time, for the path as well as for the
    // focus keys.
    const float te = mpTimeSource ? mpTimeSource->GetCurrentTime() : time;
    ComputedValue<Transform> path;
    path.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    KeyframedValue<Transform>::ComputeValue(&path, controller, te, contribution);
    const Quaternion& pathRotation = path.mValue.mRot;
    const Vector3& pathPosition = path.mValue.mTrans;

    // The path's forward is its local +Z axis; it decides the rotation unless an info key supplies
    // a focus point.
    const Vector3 facing = Rotate(Vector3(0.0f, 0.0f, 1.0f), pathRotation);
    float damping = kDefaultDamping;
    const Quaternion focus = ComputeFocusRotation(te, pathPosition, facing, damping);

    // The node's offset from its parent, brought into the parent's frame, turns with the focus.
    const Vector3 offset = Rotate(agent.mLocal.mTrans - agent.mGlobal.mTrans, agent.mGlobal.mRot.Conjugate());
    // Uses the full focus rotation, not the damped one computed below, so the position does not
    // lag behind while the rotation eases.
    const Vector3 position = Rotate(offset, focus) + pathPosition;

    // The share of the remaining turn taken this frame: a frame time of 0.02 with damping 5 gives
    // 0.1, a tenth of the way. A frame time of 0.5 would give 2.5 and is cut to 1, which lands on
    // the focus. The negated test sends a NaN to 1 as well.
    float step = frameTime * damping;
    if (!(step <= 1.0f)) step = 1.0f;
    // The turn starts from the Mover's blended base rotation, or from the identity when there is
    // no Mover.
    const Quaternion base = agent.mpMover ? agent.mpMover->mBlendedBaseTransform.mRot : Quaternion();
    Quaternion rotation;
    Quaternion::SlerpInto(rotation, base, focus, step);
    const float m = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
    // A blend of practically zero length cannot be normalised and becomes the identity.
    if (m >= 1e-20f) {
        const float inv = 1.0f / std::sqrt(m);
        rotation = Quaternion(rotation.x * inv, rotation.y * inv, rotation.z * inv, rotation.w * inv);
    } else {
        rotation = Quaternion();
    }
    result.mValue = Transform(rotation, position);
    SetResultContribution(result, ReadContribution(contribution));
}

// The result must point to a ComputedValue<Transform>. It is left as the caller prepared it when
// the path has no samples, or when the agent or its Mover cannot be found. The agent is looked up
// by name on each evaluation, so no scene pointer is kept between calls.
void CompressedPathBlockingValue::ComputeValue(void* result, PlaybackController* controller, float time,
                                               const float* contribution) {
    if (mSamples.mSize == 0) return;
    MovedAgent agent;
    if (!FindMovedAgent(mAgentName, agent) || !agent.mpMover) return;
    ComputeForAgent(*static_cast<ComputedValue<Transform>*>(result), controller, time, contribution, agent,
                    FrameClock::Get().GetFrameTime());
}

void MetaTypeSetUp<CompressedPathBlockingValue::CompressedPathInfoKey>::Describe(
    MetaTypeBuilder<CompressedPathBlockingValue::CompressedPathInfoKey>& b) {
    using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
    b.Member("mFocusAgentName", &Key::mFocusAgentName);
    b.Member("mFocusAgentBoneName", &Key::mFocusAgentBoneName);
    b.Member("mFocusAgentOffset", &Key::mFocusAgentOffset);
    b.Member("mfDampingFactor", &Key::mfDampingFactor);
}

namespace {

// Its own construction and destruction; the object starts with the path track's editing face.
constexpr MetaLifetimeTable kPathBlockingLifetime{
    &MetaLifetime<CompressedPathBlockingValue>::New,       &MetaLifetime<CompressedPathBlockingValue>::Delete,
    &MetaLifetime<CompressedPathBlockingValue>::Construct, &MetaLifetime<CompressedPathBlockingValue>::CopyConstruct,
    &MetaLifetime<CompressedPathBlockingValue>::Destroy,   &ResolveKeyframedConcreteType,
};

} // namespace

// The time source and the attached controller are not described: they are playback state that
// Attach sets.
void MetaTypeSetUp<CompressedPathBlockingValue>::Describe(MetaTypeBuilder<CompressedPathBlockingValue>& b) {
    b.Lifetime(&kPathBlockingLifetime);
    b.Member("Baseclass_KeyframedValue<Transform>", MetaBaseOffset<CompressedPathBlockingValue, KeyframedValue<Transform>>(),
             TypeDescriptionOf<KeyframedValue<Transform>>(), MetaMemberFlag_BaseClass);
    b.Member("mCompressedPathInfoKeys", &CompressedPathBlockingValue::mCompressedPathInfoKeys);
    b.Member("mAgentName", &CompressedPathBlockingValue::mAgentName);
}

// ---- BlockingValue ---------------------------------------------------------------------------------------

BlockingValue::BlockingValue(const BlockingValue& other)
    : AnimationValueInterfaceBase(other), mpInnerValue(other.mpInnerValue), mpControlValue(other.mpControlValue),
      mpTimeController(other.mpTimeController) {}

BlockingValue::~BlockingValue() {
    StopListening();
    mpTimeController = nullptr;
    mpInnerValue = nullptr;
    mpControlValue = nullptr;
}

// Clearing the pointer makes a second call do nothing, so Setup, the stop callback and the
// destructor can all call it freely.
void BlockingValue::StopListening() {
    if (!mpListenedController) return;
    mpListenedController->mStoppedCallbacks.Remove(BlockingStoppedMethod(this, &BlockingValue::OnControllerStopped));
    mpListenedController = nullptr;
}

// Can be called again: the old registration is dropped before the new one is made. The stop is
// awaited on the resource's controller itself, while the time comes from its parent. A null
// controller leaves the value without either.
void BlockingValue::Setup(AnimationValueInterfaceBase* inner, AnimationValueInterfaceBase* control,
                          const Ptr<PlaybackController>& controller) {
    StopListening();
    mpInnerValue = inner;
    mpControlValue = control;
    mpTimeController = controller ? controller->GetParent() : nullptr;
    if (controller && controller->mStoppedCallbacks.Add(NewMethod(this, &BlockingValue::OnControllerStopped)))
        mpListenedController = controller.Get();
    if (inner) {
        mName = inner->mName;
        // Flags are added to those already set, never cleared. The two masked bits are kept out
        // because they concern the inner object itself, not the value standing in for it.
        mFlags |= inner->mFlags & ~(eValueRuntimeCreated | eValueNeedsSort);
    }
}

// The pointers are dropped whichever controller is passed, but the registration is removed only
// for the one being listened to.
void BlockingValue::OnControllerStopped(PlaybackController*& controller) {
    mpInnerValue = nullptr;
    mpControlValue = nullptr;
    mpTimeController = nullptr;
    if (controller && controller == mpListenedController) StopListening();
}

// Stays Transform whatever the inner value reports, because ComputeValue treats the record as one.
MetaClassDescription* BlockingValue::GetValueType() const { return TypeDescriptionOf<Transform>(); }

MetaClassDescription* BlockingValue::GetTypeDescription() const { return TypeDescriptionOf<BlockingValue>(); }

void BlockingValue::ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) {
    if (!result) return;
    // The inner value has to fill the record first, since the control transform is composed onto
    // what it wrote. With no usable control value the inner result stands as it is.
    if (mpInnerValue) mpInnerValue->ComputeValue(result, controller, time, contribution);
    if (!mpControlValue || mpControlValue->HasFlags(eValueDisabled) || mpControlValue->IsEmpty()) return;

    ComputedValue<Transform> control;
    control.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    // The identity is the neutral start: a control value that writes nothing here leaves the
    // record unchanged by the composition below.
    control.mAdditiveValue = Transform();
    control.mContribution = 0.0f;
    control.mRotationContribution = 0.0f;
    control.mAdditiveMix = 1.0f;
    PlaybackController* timeController = mpTimeController.Get();
    // The control value runs on the time controller's current time, not on the time passed in, and
    // on 0 when there is no such controller.
    mpControlValue->ComputeValue(&control, timeController, timeController ? timeController->mCurrentTime : 0.0f,
                                 AnimationDefaultWeights());

    auto& record = *static_cast<ComputedValue<Transform>*>(result);
    // The control transform is taken from the additive part of its record; its mValue is not read.
    const Quaternion& rotation = control.mAdditiveValue.mRot;
    // The inner translation is turned by the control rotation and then shifted. With a half turn
    // about Z and a control translation of (1, 0, 0), an inner translation of (2, 0, 0) becomes
    // (-1, 0, 0). Contributions in the record stay as the inner value set them.
    record.mValue.mTrans = control.mAdditiveValue.mTrans + rotation.Rotate(record.mValue.mTrans);
    record.mValue.mRot = rotation * record.mValue.mRot;
}

// Only the base part is described; both values and the time controller are supplied by Setup.
void MetaTypeSetUp<BlockingValue>::Describe(MetaTypeBuilder<BlockingValue>& b) {
    b.Lifetime(&kAnimationValueLifetime<BlockingValue>);
    b.template Base<AnimationValueInterfaceBase>();
}
