#include "GameEngine/scene/Mover.h"

#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneConstants.h"

namespace {

using StoppedMethod = MethodOptimizedImpl<Mover, PlaybackController*&>;

// The mover UpdateAll visits next: a mover destroyed by a node listener moves it on.
Mover* sNextToUpdate = nullptr;

const Symbol& RelativeNode() {
    static const Symbol name("relativeNode");
    return name;
}

const Symbol& PathDistanceNode() {
    static const Symbol name("pathDistanceNode");
    return name;
}

// The result of a mixer; without one, the record whose blend changes nothing. A mixer with no active entry
// and no sort pending writes only its zero weights, so it is not asked: the fresh record is its answer.
ComputedValue<Transform> Compute(AnimationMixerBase* mixer) {
    ComputedValue<Transform> result;
    if (mixer && (mixer->mActiveValues.GetHead() || (mixer->mFlags & AnimationValueInterfaceBase::eValueNeedsSort)))
        mixer->ComputeValue(&result, nullptr, 0.0f, nullptr);
    return result;
}

// The blends take and answer values, not the mover's members, so that the frame's transforms can stay in
// registers.

// Lerp and slerp towards the value by its two contributions.
inline Transform BlendValue(Transform target, const ComputedValue<Transform>& result) {
    if (result.mContribution != 0.0f)
        target.mTrans = target.mTrans + (result.mValue.mTrans - target.mTrans) * result.mContribution;
    if (result.mRotationContribution != 0.0f) {
        Quaternion rotation;
        Quaternion::SlerpInto(rotation, target.mRot, result.mValue.mRot, result.mRotationContribution);
        target.mRot = rotation;
    }
    return target;
}

// The additive part, in the target's own frame.
inline Transform AddAdditive(Transform target, const ComputedValue<Transform>& result) {
    target.mTrans = target.mTrans + target.mRot.Rotate(result.mAdditiveValue.mTrans);
    target.mRot = target.mRot * result.mAdditiveValue.mRot;
    return target;
}

inline Transform Blend(const Transform& target, const ComputedValue<Transform>& result) {
    return AddAdditive(BlendValue(target, result), result);
}

// Float by float: a whole-struct copy of a transform just computed reads it back from the stack in wide
// loads that straddle its narrow stores, and each such load waits for the stores to retire.
inline void Store(Transform& to, const Transform& from) {
    to.mRot.x = from.mRot.x;
    to.mRot.y = from.mRot.y;
    to.mRot.z = from.mRot.z;
    to.mRot.w = from.mRot.w;
    to.mTrans.x = from.mTrans.x;
    to.mTrans.y = from.mTrans.y;
    to.mTrans.z = from.mTrans.z;
}

bool SameRotation(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool SamePlace(const Transform& a, const Transform& b) {
    const Vector3 d = a.mTrans - b.mTrans;
    return SameRotation(a.mRot, b.mRot) && d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f;
}

int32_t CountEntries(const AnimationMixerBase* mixer) {
    return mixer ? mixer->mActiveValues.GetCount() + mixer->mPassiveValues.GetCount() : 0;
}

} // namespace

LinkedList<Mover, 0>& Mover::List() {
    static LinkedList<Mover, 0> list;
    return list;
}

Mover::Mover() {
    List().PushBack(this);
    mbOnList = true;
}

Mover::Mover(const Mover& other)
    : ListNode<Mover, 0>(), mpAgent(other.mpAgent), mFlags(other.mFlags), mLastApplied(other.mLastApplied),
      mBlendedBaseTransform(other.mBlendedBaseTransform), mBaseTransform(other.mBaseTransform),
      mbHasBase(other.mbHasBase) {}

Mover::~Mover() {
    if (sNextToUpdate == this) sNextToUpdate = List().Next(this);
    if (mbOnList) List().Remove(this);
    mbOnList = false;
    RemoveAllControllers();
    delete mpAbsoluteMixer;
    delete mpLayerMixer;
    delete mpRelativeMixer;
    mpAbsoluteMixer = mpLayerMixer = mpRelativeMixer = nullptr;
}

void Mover::TrackController(PlaybackController* controller) {
    if (!controller) return;
    Ptr<PlaybackController> held(controller);
    if (mpControllers.count(held)) return;
    if (!controller->mStoppedCallbacks.Add(NewMethod(this, &Mover::OnControllerStopped))) return;
    mpControllers.insert(held);
}

int32_t Mover::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!controller || !value || value->GetValueType() != TypeDescriptionOf<Transform>()) return 1;
    const Symbol& name = value->mName;
    AnimationMixerBase* mixer = nullptr;
    if (name == SceneConstants::AbsoluteNode() || name == PathDistanceNode()) {
        if (!mpAbsoluteMixer || !mpLayerMixer) {
            delete mpAbsoluteMixer;
            delete mpLayerMixer;
            mpAbsoluteMixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
            mpLayerMixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
        }
        mixer = value->HasFlags(AnimationValueInterfaceBase::eValueBehaviour2) ? mpLayerMixer : mpAbsoluteMixer;
    } else if (name == RelativeNode()) {
        if (!mpRelativeMixer) {
            mpRelativeMixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
            if (mpRelativeMixer) mpRelativeMixer->mFlags |= AnimationValueInterfaceBase::eMixerSkipPaused;
        }
        mixer = mpRelativeMixer;
    }
    if (mixer) mixer->AddValue(controller, value, Handle<TransitionMap>(), nullptr, 1);
    return 1;
}

void Mover::RemoveControllerValues(PlaybackController* controller) {
    for (AnimationMixerBase* mixer : {mpAbsoluteMixer, mpLayerMixer, mpRelativeMixer})
        if (mixer) mixer->RemoveValue(controller);
}

void Mover::OnControllerStopped(PlaybackController*& stopped) {
    PlaybackController* controller = stopped;
    if (!controller) return;
    // Held until the end: the set's pointer may be the last.
    Ptr<PlaybackController> hold(controller);
    RemoveControllerValues(controller);
    controller->mStoppedCallbacks.RemoveByTarget(this);
    mpControllers.erase(hold);
}

void Mover::RemoveAllControllers() {
    while (!mpControllers.empty()) {
        Ptr<PlaybackController> controller = *mpControllers.begin();
        mpControllers.erase(mpControllers.begin());
        if (!controller) continue;
        RemoveControllerValues(controller.Get());
        controller->mStoppedCallbacks.RemoveByTarget(this);
    }
}

int32_t Mover::GetAnimatedValueCount() const {
    return CountEntries(mpAbsoluteMixer) + CountEntries(mpLayerMixer) + CountEntries(mpRelativeMixer);
}

bool Mover::GetSavedTransform(Transform& out) const {
    if (!mbHasBase) return false;
    out = mBaseTransform;
    return true;
}

// Flattened: with the quaternion products and rotations inlined the frame's transforms stay in registers;
// called out of line, their results go through memory and are read back whole before the stores land.
[[gnu::flatten]] void Mover::Update(float frameTime) {
    if (mFlags & eDisabled) return;
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    // The frame time already holds the global time scale; the scene's own scale is applied here.
    float dt = frameTime;
    if (Scene* scene = agent->GetScene()) dt *= scene->mTimeScale;
    // A paused scene moves nothing; a step asked for with no time at all (bringing an agent up to date at
    // once) places it by its absolute and layer values, and relative motion adds nothing.
    if (dt == 0.0f && frameTime != 0.0f) return;

    // Something else moved the node since the last write: its place is the new base, and the relative
    // motion of this frame is dropped with the old base.
    const bool moved = !SamePlace(node->mLocalXform, mLastApplied);
    if (mpRelativeMixer && !moved) {
        const Transform velocity = Blend(Transform(), Compute(mpRelativeMixer));
        mBaseTransform.mTrans = mBaseTransform.mTrans + node->mLocalXform.mRot.Rotate(velocity.mTrans) * dt;
    }
    const ComputedValue<Transform> absolute = Compute(mpAbsoluteMixer);
    const Transform blended = BlendValue(moved ? node->mLocalXform : mBaseTransform, absolute);
    const Transform base = AddAdditive(blended, absolute);
    // Stored before the layer is mixed: its path-blocking values read the blended base.
    mbHasBase = true;
    Store(mBlendedBaseTransform, blended);
    Store(mBaseTransform, base);

    const Transform working = Blend(base, Compute(mpLayerMixer));
    Store(mLastApplied, working);
    if (!SamePlace(working, node->mLocalXform)) {
        Store(node->mLocalXform, working);
        node->Invalidate();
    }
}

void Mover::UpdateAll(float frameTime) {
    Mover* saved = sNextToUpdate;
    for (Mover* mover = List().GetHead(); mover; mover = sNextToUpdate) {
        sNextToUpdate = List().Next(mover);
        mover->Update(frameTime);
    }
    sNextToUpdate = saved;
}

void MetaTypeSetUp<Mover>::Describe(MetaTypeBuilder<Mover>& b) {
    b.Member("mpAgent", MetaFieldOffset(&Mover::mpAgent), MetaCountedPtrDescription());
}
