/*
 * Builds the posable node tree of a skeleton, plays animated values onto it and derives one matrix
 * per bone. AddAnimatedValue sorts values into a pose mixer, a root mixer or the mixer of an extra
 * node, and fixes the space in which each bone takes its translations. Update then runs at most
 * once per frame unless forced or widened from root to full: it brings the parent instance up to
 * date, evaluates the mixers, solves inverse kinematics, evaluates the solved bones again and
 * composes the matrices. Each bone's mPose carries its blended pose from one evaluation to the
 * next, before scale and additive motion.
 */
#include "GameEngine/animation/SkeletonInstance.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/IKSkeleton.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/animation/SkeletonPoseMixer.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr const char* kInstanceChannel = "Skeleton";

int32_t EngineFrame() { return FrameClock::Get().GetFrameNumber(); }

// There is no test for zero, so a scale used as divisor must have no zero component. SetBoneScale
// and FindOrAddNode replace the zero scale a new bone starts with for this reason.
Vector3 Divide(const Vector3& a, const Vector3& b) { return Vector3(a.x / b.x, a.y / b.y, a.z / b.z); }
Vector3 Multiply(const Vector3& a, const Vector3& b) { return Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }

} // namespace

// Update and UpdateAsBefore read the frame number through this pointer, so another source can take
// the place of the engine clock.
int32_t (*SkeletonInstance::sFrameSource)() = &EngineFrame;

// ---- Bones ----------------------------------------------------------------------------------------------------

SklNodeData::SklNodeData() : mTranslationScale(0.0f, 0.0f, 0.0f) { Node::Create(mpNode); }

// The first value to reach a bone chooses its pose space, and later values must ask for the same
// one. With keepSkeletonScale the bone keeps the length scale and correction from SetBoneScale;
// otherwise the given scale replaces them and the correction becomes the identity.
bool SklNodeData::InitPoseSpace(bool keepSkeletonScale, const Vector3& scale) {
    if (mBoneFlags & (ePoseSpaceScaled | ePoseSpaceSkeleton)) {
        if (((mBoneFlags & ePoseSpaceSkeleton) != 0) == keepSkeletonScale) return true;
        // One bone cannot take values of both pose spaces: the value that asks for the other one is refused.
        ConsoleMessage(1, kInstanceChannel, "Bone %s is animated %s the skeleton's scale already; a value %s it is refused",
                       mpNode ? mpNode->mName.ToNameText() : "", keepSkeletonScale ? "without" : "with",
                       keepSkeletonScale ? "with" : "without");
        return false;
    }
    const Transform& local = mpNode->mLocalXform;
    if (keepSkeletonScale) {
        mBoneFlags |= ePoseSpaceSkeleton;
        // The inverse of WriteLocal, so blending starts where the bone stands now. Dividing before
        // rotating back is exact because the scale here is the same on all axes: for a length of 2
        // and no correction, a local (0, 2, 0) becomes (0, 1, 0).
        mPose.mTrans = mTranslationRotation.Conjugate().Rotate(Divide(local.mTrans, mTranslationScale));
    } else {
        mBoneFlags |= ePoseSpaceScaled;
        mTranslationScale = scale;
        // This scale may differ per axis, so the rotation has to be the identity for the plain
        // division below to undo WriteLocal.
        mTranslationRotation = Quaternion();
        mPose.mTrans = Divide(local.mTrans, scale);
    }
    mPose.mRot = local.mRot;
    return true;
}

// Pass 0 handles every bone, pass 1 only those driven by inverse kinematics. False means that the
// bone has no part in this pass and `out` was not set. The weights for translation and rotation
// are independent.
bool SklNodeData::BlendPose(const Transform& sample, float wt, float wr, int32_t pass, Transform& out) {
    const bool ik = (mBoneFlags & eDrivenByIK) != 0;
    if (pass == 1 && !ik) return false;
    out.mTrans = mPose.mTrans + (sample.mTrans - mPose.mTrans) * wt;
    // At full weight the sample is taken as it is, without the rounding of a blend and a
    // normalization.
    if (wr > 0.999999f) {
        out.mRot = sample.mRot;
    } else {
        // Without eBlendFromPose a partial rotation weight fades from the identity rather than
        // from the last pose. Translation blends from mPose in either case.
        const Quaternion base = (mBoneFlags & eBlendFromPose) ? mPose.mRot : Quaternion();
        // q and -q are the same rotation. Flipping the base to the sample's side makes the blend
        // take the shorter way and keeps the sum from nearly cancelling out.
        const float s = sample.mRot.Dot(base) >= 0.0f ? 1.0f : -1.0f;
        const Quaternion from = base * s;
        out.mRot = (from + (sample.mRot - from) * wr).Normalized();
    }
    // A bone driven by inverse kinematics keeps its old mPose in pass 0, so that pass 1 blends
    // from the same start. With mPose at 0, a sample of 10 and a weight of 0.5, both passes give
    // 5; storing after the first would make the second give 7.5.
    if (pass == 1 || !ik) mPose = out;
    return true;
}

void SklNodeData::WriteLocal(const Transform& pose) {
    Transform local;
    local.mRot = pose.mRot;
    // Scale first, then rotate: the pose translation is in units of the bone's scale, and the
    // correction turns the scaled offset into the bone's real direction. Creation and
    // InitPoseSpace compute the reverse.
    local.mTrans = mTranslationRotation.Rotate(Multiply(mTranslationScale, pose.mTrans));
    mpNode->SetLocalTransform(local);
}

void SklNodeData::ApplyPose(const Transform& sample, float wt, float wr, int32_t pass) {
    Transform pose;
    if (BlendPose(sample, wt, wr, pass, pose)) WriteLocal(pose);
}

void SklNodeData::ApplyPoseAdditive(const Transform& sample, const Transform& additive, float wt, float wr,
                                    int32_t pass) {
    Transform pose;
    if (!BlendPose(sample, wt, wr, pass, pose)) return;
    // The additive part is laid over the blended pose in that pose's own orientation, and the
    // translation must use the rotation before the next line changes it. BlendPose has stored
    // mPose already, so additive motion does not pile up from one evaluation to the next.
    pose.mTrans = pose.mTrans + pose.mRot.Rotate(additive.mTrans);
    pose.mRot = pose.mRot * additive.mRot;
    WriteLocal(pose);
}

// ---- Creation -------------------------------------------------------------------------------------------------

SkeletonInstance* Skeleton::CreateInstance(Agent* agent, Node* parent, const Handle<Skeleton>* handle) {
    // The bone lengths and corrections are read further down but not computed here.
    // ComputeBindData has to run first, as SetUpAgent does.
    if (mResourceGroups.empty()) BuildResourceGroupIndex();
    auto* instance = EngineNew<SkeletonInstance>();
    if (!instance) return nullptr;
    instance->mpAgent = agent;
    if (handle) instance->mhSkeleton = HandleLock<Skeleton>(*handle);
    instance->mpSkeleton = this;
    // Key callbacks bound to the instance start from their keys' current values.
    if (agent)
        if (PropertySet* props = agent->GetAgentProps()) props->CallAllKeyCallbacks(instance);
    if (!Node::Create(instance->mpRootNode)) {
        // From here on every failure deletes the instance, and its destructor takes down whatever
        // has been built so far.
        EngineDelete(instance);
        return nullptr;
    }
    Node* root = instance->mpRootNode.Get();
    root->mName = Symbol("Skeleton Instance");
    root->mpAgent = parent ? parent->mpAgent : nullptr;
    if (parent) root->AttachTo(parent);

    // Sized once: every parent exists before any bone is attached, so an entry may name a later one.
    const int32_t count = GetEntryCount();
    instance->mNodes.resize(size_t(count));
    for (SklNodeData& bone : instance->mNodes) {
        // Resizing constructs the bones, and each constructor creates its own node. A failed
        // creation shows up only as this null pointer.
        if (!bone.mpNode) {
            EngineDelete(instance);
            return nullptr;
        }
        bone.mpNode->mpAgent = root->mpAgent;
        bone.mBoneFlags = SklNodeData::eBlendFromPose;
    }
    for (int32_t i = 0; i < count; ++i) {
        const Entry& e = mEntries[i];
        SklNodeData& bone = instance->mNodes[size_t(i)];
        bone.mpNode->mName = e.mJointName;
        bone.mpNode->SetLocalTransform(Transform(e.mLocalQuat, e.mLocalPos));
        bone.mRest = e.mRestXform;
        // Must come before the pose is derived below: a new bone's translation scale is zero and
        // is about to be used as a divisor.
        SkeletonInstance::SetBoneScale(bone, e);
        bone.mPose.mRot = e.mLocalQuat;
        // The rest position in pose space, so that WriteLocal on an untouched mPose gives the
        // entry's local position back.
        bone.mPose.mTrans = bone.mTranslationRotation.Conjugate().Rotate(Divide(e.mLocalPos, bone.mTranslationScale));
        // Parents were checked when the skeleton was read; one set by code is checked here.
        const int32_t p = e.mParentIndex;
        Node* parentNode = p >= 0 && p < count && p != i ? instance->mNodes[size_t(p)].mpNode.Get() : root;
        // A bone whose attachment is refused still ends up under the root, so it moves with the
        // instance.
        if (!bone.mpNode->AttachTo(parentNode)) bone.mpNode->AttachTo(root);
    }
    // Attached under the empty name, which is the one FindSkeletonInstance looks for. Without an
    // agent or a parent this step is skipped and the caller keeps ownership.
    if (agent && parent && !parent->AddObjData(instance, TypeDescriptionOf<SkeletonInstance>(), Symbol())) {
        EngineDelete(instance);
        return nullptr;
    }
    return instance;
}

void SkeletonInstance::SetBoneScale(SklNodeData& bone, const Skeleton::Entry& e) {
    // A bone of practically no length has no usable scale or direction, so its translations pass
    // through unscaled. A bone of length 0.3 gets (0.3, 0.3, 0.3), and a pose translation of
    // length 1 then reaches exactly to the joint.
    if (e.mBoneLength > 1e-6f) {
        bone.mTranslationScale = Vector3(e.mBoneLength, e.mBoneLength, e.mBoneLength);
        bone.mTranslationRotation = e.mTranslationCorrection;
    } else {
        bone.mTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
        bone.mTranslationRotation = Quaternion();
    }
}

// Answers null when the agent has no node or properties, or when neither its own nor its parent
// properties name a skeleton that can be had.
SkeletonInstance* SkeletonInstance::SetUpAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!node || !props) return nullptr;
    Handle<Skeleton> handle;
    if (!props->GetKeyValue(Symbol("Skeleton File"), handle, PropertySet::eWithParents) || handle.IsEmpty())
        return nullptr;
    auto* skeleton = static_cast<Skeleton*>(handle.GetObject());
    if (!skeleton) return nullptr;
    // CreateInstance takes rest transforms, lengths and corrections from the entries, so they must
    // be derived by now. On a skeleton already in use this returns at once.
    skeleton->ComputeBindData();
    return skeleton->CreateInstance(agent, node, &handle);
}

SkeletonInstance* FindSkeletonInstance(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<SkeletonInstance>(Symbol()) : nullptr;
}

SkeletonInstance::SkeletonInstance() = default;

// A copy shares the root node and the skeleton but gets new bones with nodes of their own, neither
// posed nor attached. Mixers, extra nodes and inverse kinematics entries stay with the source,
// since the destructor deletes or releases them and two owners would do so twice.
SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : mpAgent(other.mpAgent), mpRootNode(other.mpRootNode), mhSkeleton(other.mhSkeleton), mpSkeleton(other.mpSkeleton),
      mNodes(other.mNodes.size()), mLastUpdateFrame(other.mLastUpdateFrame), mbLastUpdateFull(other.mbLastUpdateFull) {}

SkeletonInstance::~SkeletonInstance() {
    // The entries live on their controllers: they only let this instance go.
    std::vector<InverseKinematicsBase*> entries;
    // With the member list emptied first, a RemoveIKEntry call that arrives during the loop finds
    // nothing and answers false instead of disturbing the iteration.
    entries.swap(mIKEntries);
    for (InverseKinematicsBase* entry : entries) {
        // The controller can outlive the instance, so its stopped callback must not keep pointing
        // here.
        if (entry->mpController) entry->mpController->mStoppedCallbacks.RemoveByTarget(this);
        entry->Release();
    }
    mpIKSkeleton.reset();
    // The mixers are held by plain pointer and belong to the instance, so destroying the extra
    // node does not free them.
    for (auto& extra : mExtraNodes) delete extra->mpMixer;
    mExtraNodes.clear();
    delete mpPoseMixer;
    delete mpRootMixer;
    mpPoseMixer = mpRootMixer = nullptr;
    // A copy shares the root node: only the owner's bones hang under it.
    for (SklNodeData& bone : mNodes)
        if (bone.mpNode) bone.mpNode->Detach(false);
    mNodes.clear();
    // A count of 1 means that this is the last holder. While a copy still refers to the root, it
    // stays attached.
    if (mpRootNode && mpRootNode->mRefCount == 1) mpRootNode->Detach(false);
    mpRootNode = nullptr;
    mpAgent = nullptr;
}

// ---- Values ---------------------------------------------------------------------------------------------------

bool SkeletonInstance::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!value || !mpSkeleton) return false;
    const uint32_t kind = value->mFlags >> AnimationValueInterfaceBase::kValueKindShift;
    if (kind == 8) {
        Set<Symbol> names;
        value->CollectNames(names);
        // Bones the value names take the animation scale of their entry; those it does not name
        // keep the skeleton's scale.
        for (size_t i = 0; i < mNodes.size(); ++i)
            if (!mNodes[i].InitPoseSpace(names.find(mNodes[i].mpNode->mName) == names.end(),
                                         mpSkeleton->mEntries[int32_t(i)].mAnimTranslationScale))
                return false;
    } else if (kind == 3 || kind == 9) {
        // A value for a single node states its pose space by its own flag instead of by a list of
        // names.
        const bool keepSkeletonScale = (value->mFlags & AnimationValueInterfaceBase::eValueNoNameCollect) != 0;
        const int32_t index = mpSkeleton->FindEntryIndex(value->mName);
        if (index >= 0) {
            if (!mNodes[size_t(index)].InitPoseSpace(keepSkeletonScale, mpSkeleton->mEntries[index].mAnimTranslationScale))
                return false;
        } else {
            // A name that is no bone must belong to an extra node that exists already; none is
            // created here. The value then goes to that node's own mixer and skips both shared
            // mixers, whatever its kind.
            ExtraNode* extra = FindOrAddNode(value->mName, false);
            if (!extra || !extra->mData.InitPoseSpace(keepSkeletonScale, Vector3(1.0f, 1.0f, 1.0f))) return false;
            if (!extra->mpMixer) extra->mpMixer = NewAnimationMixer(value->GetValueType());
            if (!extra->mpMixer) return false;
            extra->mpMixer->mName = value->mName;
            extra->mpMixer->AddValue(controller, value, Handle<TransitionMap>(), AnimationDefaultWeights(), 1);
            return true;
        }
        if (kind == 9) {
            // UpdateRootOnly plays this mixer onto bone 0. EvaluatePose does not read it, and the
            // value is not added to the pose mixer as well.
            if (!mpRootMixer) mpRootMixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
            if (!mpRootMixer) return false;
            mpRootMixer->mName = "RootNodeSkeletonPose";
            mpRootMixer->AddValue(controller, value, Handle<TransitionMap>(), AnimationDefaultWeights(), 1);
            return true;
        }
    } else {
        return false;
    }
    // Mixers are created with the first value that needs them, so an instance that is never
    // animated has none to evaluate.
    if (!mpPoseMixer) mpPoseMixer = new AnimationMixer<SkeletonPose>();
    if (!mpPoseMixer) return false;
    mpPoseMixer->mName = "SkeletonPose";
    mpPoseMixer->AddValue(controller, value, Handle<TransitionMap>(), AnimationDefaultWeights(), 1);
    return true;
}

// The controller may have values in several mixers, so all of them are asked. The mixers
// themselves remain, and so does the pose space each bone has settled on.
void SkeletonInstance::RemoveControllerValues(PlaybackController* controller) {
    if (mpPoseMixer) mpPoseMixer->RemoveValue(controller);
    if (mpRootMixer) mpRootMixer->RemoveValue(controller);
    for (auto& extra : mExtraNodes)
        if (extra->mpMixer) extra->mpMixer->RemoveValue(controller);
}

// ---- Evaluation -----------------------------------------------------------------------------------------------

namespace {

// A transform mixer's result: what the bone takes and how strongly.
void EvaluateTransformMixer(AnimationMixerBase& mixer, SklNodeData& bone, int32_t pass) {
    ComputedValue<Transform> value;
    // All zeros is no rotation yet. If the mixer contributes nothing, the rotation weight is 0 and
    // BlendPose multiplies this value away, leaving its base rotation.
    value.mValue.mRot = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    mixer.ComputeValue(&value, nullptr, 0.0f, AnimationDefaultWeights());
    bone.ApplyPoseAdditive(value.mValue, value.mAdditiveValue, value.mContribution, value.mRotationContribution, pass);
}

} // namespace

void SkeletonInstance::EvaluatePose(int32_t pass) {
    if (!mpSkeleton) return;
    if (mpPoseMixer) {
        // The pose buffers come from the scratch stack, and the rewind below gives them back
        // whether or not the allocation succeeded.
        const uint32_t mark = ScratchStack::Mark();
        SkeletonPoseResult result(mpSkeleton);
        // Without scratch room nothing is posed this time.
        if (result.AllocatePoseAndAdditive()) {
            mpPoseMixer->ComputeValue(&result, nullptr, 0.0f, AnimationDefaultWeights());
            // The additive flag may be out of date until the mixer's flags are resolved, so this
            // comes before it is read.
            if (mpPoseMixer->mFlags & AnimationValueInterfaceBase::eValueNeedsSort) ResolveIfDirty(mpPoseMixer);
            const bool additive = (mpPoseMixer->mFlags & AnimationValueInterfaceBase::eValueAdditive) != 0;
            for (size_t i = 0; i < mNodes.size(); ++i) {
                Transform sample, add;
                result.pose.GetBone(sample, int32_t(i));
                // One weight per bone serves translation and rotation alike, unlike the separate
                // weights of a transform mixer.
                const float w = result.contributions[i];
                if (additive) {
                    result.additivePose.GetBone(add, int32_t(i));
                    mNodes[i].ApplyPoseAdditive(sample, add, w, w, pass);
                } else {
                    mNodes[i].ApplyPose(sample, w, w, pass);
                }
            }
        }
        ScratchStack::Rewind(mark);
    }
    for (auto& extra : mExtraNodes)
        if (extra->mpMixer) EvaluateTransformMixer(*extra->mpMixer, extra->mData, pass);
}

// Goes by way of the nodes: the agent's node, the node above it and the agent owning that one.
// When the same agent owns both nodes the result is this instance, which is why callers compare
// with `this` before recursing.
SkeletonInstance* SkeletonInstance::ParentInstance() const {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    Node* parent = node ? node->mpParent : nullptr;
    return parent && parent->mpAgent ? FindSkeletonInstance(parent->mpAgent) : nullptr;
}

// Takes a point from the rest pose to the current pose, in the agent's space. With no rotations,
// an agent at (10, 0, 0), a bone at (10, 2, 0) and a rest position of (0, 1, 0) give a translation
// of (0, 1, 0); a bone in its rest place gives the identity. mMatrices must have been sized
// before.
void SkeletonInstance::ComputeMatrix(int32_t bone, const Transform& agentWorld) {
    SklNodeData& b = mNodes[size_t(bone)];
    const Transform& world = b.mpNode->GetGlobalTransform();
    const Quaternion toAgent = agentWorld.mRot.Conjugate();
    Transform inAgent(toAgent * world.mRot, toAgent.Rotate(world.mTrans - agentWorld.mTrans));
    const Quaternion restInverse = b.mRest.mRot.Conjugate();
    const Quaternion rot = inAgent.mRot * restInverse;
    const Vector3 pos = inAgent.mTrans + inAgent.mRot.Rotate(restInverse.Rotate(-b.mRest.mTrans));
    mMatrices[size_t(bone)].Compose(rot, pos);
}

void SkeletonInstance::UpdateFull() {
    mbLastUpdateFull = true;
    // The parent goes first, since this agent may hang from one of its bones. It repeats the kind
    // of update it had last, so a child does not force a full update on a parent that runs root
    // only.
    if (SkeletonInstance* parent = ParentInstance(); parent && parent != this) parent->Update(!parent->mbLastUpdateFull, false);
    EvaluatePose(0);
    // Has to follow the first evaluation and precede the matrices, which are read from the final
    // node transforms.
    SolveIK();
    if (mNodes.empty()) return;
    if (mMatrices.size() != mNodes.size()) mMatrices.resize(mNodes.size());
    const Transform agentWorld = mpAgent ? mpAgent->GetWorldTransform() : Transform();
    for (size_t i = 0; i < mNodes.size(); ++i) ComputeMatrix(int32_t(i), agentWorld);
}

// The cheap update: bone 0 and the extra nodes move, while the other bones keep their last local
// pose and their matrices are not recomputed.
void SkeletonInstance::UpdateRootOnly() {
    mbLastUpdateFull = false;
    if (SkeletonInstance* parent = ParentInstance(); parent && parent != this) parent->UpdateAsBefore();
    if (!mNodes.empty() && mMatrices.size() != mNodes.size()) mMatrices.resize(mNodes.size());
    if (mpRootMixer && !mNodes.empty()) {
        EvaluateTransformMixer(*mpRootMixer, mNodes[0], 0);
        ComputeMatrix(0, mpAgent ? mpAgent->GetWorldTransform() : Transform());
    }
    for (auto& extra : mExtraNodes)
        if (extra->mpMixer) EvaluateTransformMixer(*extra->mpMixer, extra->mData, 0);
}

// Within one frame a root-only update can be widened to a full one, but not the reverse. In frame
// 7, Update(true, false) followed by Update(false, false) runs both, and a third call does
// nothing. `force` runs the update again regardless of the frame.
void SkeletonInstance::Update(bool rootOnly, bool force) {
    const int32_t frame = sFrameSource();
    if (force || frame != mLastUpdateFrame) {
        rootOnly ? UpdateRootOnly() : UpdateFull();
        mLastUpdateFrame = frame;
    } else if (!rootOnly && !mbLastUpdateFull) {
        UpdateFull();
        mLastUpdateFrame = frame;
    }
}

// Lets a child bring its parent up to date without deciding between full and root only.
void SkeletonInstance::UpdateAsBefore() {
    const int32_t frame = sFrameSource();
    if (frame == mLastUpdateFrame) return;
    mbLastUpdateFull ? UpdateFull() : UpdateRootOnly();
    mLastUpdateFrame = frame;
}

// ---- Inverse kinematics --------------------------------------------------------------------------------------

// The first evaluation found the IK values unsolved and asked for a solve; the second plays the solved bones.
void SkeletonInstance::SolveIK() {
    if (!mpIKSkeleton) return;
    // Read once, so that Finish runs exactly when PreSolve did, even if the evaluation in between
    // changes the flag.
    const bool requested = mbIKSolveRequested;
    if (requested) {
        for (InverseKinematicsBase* entry : mIKEntries) entry->PreSolve();
        mpIKSkeleton->Solve(this);
        for (InverseKinematicsBase* entry : mIKEntries) entry->PostSolve();
    }
    // Runs even when no solve was requested: pass 0 did not store mPose for the driven bones, and
    // this pass does.
    EvaluatePose(1);
    if (requested)
        for (InverseKinematicsBase* entry : mIKEntries) entry->Finish();
    mbIKSolveRequested = false;
}

// Created on first use and dropped again by RemarkIKBones once the last entry is gone, so the
// pointer should not be kept beyond that.
IKSkeleton* SkeletonInstance::GetIKSkeleton() {
    if (!mpIKSkeleton) {
        mpIKSkeleton.reset(new IKSkeleton_OpenTissue());
        if (mpIKSkeleton) mpIKSkeleton->SetSkeletonInstance(this);
    }
    return mpIKSkeleton.get();
}

// Null and entries already listed are ignored. No reference is added here, yet the destructor and
// OnIKControllerStopped release the entries they drop, so the list takes over a reference from the
// caller.
void SkeletonInstance::AddIKEntry(InverseKinematicsBase* entry) {
    if (!entry || std::find(mIKEntries.begin(), mIKEntries.end(), entry) != mIKEntries.end()) return;
    mIKEntries.push_back(entry);
    entry->MarkBones();
    if (entry->mpController)
        entry->mpController->mStoppedCallbacks.Add(NewMethod(this, &SkeletonInstance::OnIKControllerStopped));
}

// Chains can share bones, so removing one entry cannot simply clear its own marks. All marks are
// cleared and the remaining entries set theirs again.
void SkeletonInstance::RemarkIKBones() {
    for (SklNodeData& bone : mNodes) bone.mBoneFlags &= ~uint32_t(SklNodeData::eDrivenByIK);
    for (InverseKinematicsBase* entry : mIKEntries) entry->MarkBones();
    if (mIKEntries.empty()) mpIKSkeleton.reset();
}

// Takes the entry off without releasing it, unlike OnIKControllerStopped, so the reference goes
// back to the caller. False when the entry is not listed.
bool SkeletonInstance::RemoveIKEntry(InverseKinematicsBase* entry) {
    auto it = std::find(mIKEntries.begin(), mIKEntries.end(), entry);
    if (it == mIKEntries.end()) return false;
    mIKEntries.erase(it);
    if (entry->mpController) entry->mpController->mStoppedCallbacks.RemoveByTarget(this);
    // The chain goes before the solver that lists it.
    entry->ClearChain();
    delete entry->mpChain;
    entry->mpChain = nullptr;
    // The entry may live on after this and must not reach back into the instance.
    entry->mpSkeletonInstance = nullptr;
    RemarkIKBones();
    return true;
}

void SkeletonInstance::OnIKControllerStopped(PlaybackController*& controller) {
    bool removed = false;
    // One controller may drive several entries, so the whole list is searched. After an erase the
    // index stays, because the next entry has moved into that place.
    for (size_t i = 0; i < mIKEntries.size();) {
        InverseKinematicsBase* entry = mIKEntries[i];
        if (entry->mpController != controller) {
            ++i;
            continue;
        }
        mIKEntries.erase(mIKEntries.begin() + std::ptrdiff_t(i));
        entry->Release();
        removed = true;
    }
    if (controller) controller->mStoppedCallbacks.RemoveByTarget(this);
    if (removed) RemarkIKBones();
}

// ---- Look-ups -------------------------------------------------------------------------------------------------

SklNodeData* SkeletonInstance::FindNode(const Symbol& name) {
    for (SklNodeData& bone : mNodes)
        if (bone.mpNode && bone.mpNode->mName == name) return &bone;
    return nullptr;
}

// Bones take precedence over extra nodes of the same name, and nothing is created for an unknown
// name.
SklNodeData* SkeletonInstance::FindAnyNode(const Symbol& name) {
    if (SklNodeData* bone = FindNode(name)) return bone;
    ExtraNode* extra = FindOrAddNode(name, false);
    return extra ? &extra->mData : nullptr;
}

// Compares the names of the nodes, whereas FindNodeIndex compares the joint names stored in the
// skeleton.
int32_t SkeletonInstance::FindBoneIndex(const Symbol& name) const {
    for (size_t i = 0; i < mNodes.size(); ++i)
        if (mNodes[i].mpNode && mNodes[i].mpNode->mName == name) return int32_t(i);
    return -1;
}

int32_t SkeletonInstance::FindNodeIndex(const Skeleton* skeleton, const Symbol& name) {
    return skeleton ? skeleton->FindEntryIndex(name) : -1;
}

// The result stays valid while the list grows or is sorted, since the list holds pointers and not
// the nodes themselves. Null when the name is unknown and `create` is false, or when no node could
// be made. A new node is not attached to anything here.
SkeletonInstance::ExtraNode* SkeletonInstance::FindOrAddNode(const Symbol& name, bool create) {
    for (auto& extra : mExtraNodes)
        if (extra->mData.mpNode && extra->mData.mpNode->mName == name) return extra.get();
    if (!create) return nullptr;
    auto extra = std::make_unique<ExtraNode>();
    if (!extra->mData.mpNode) return nullptr;
    // A usable scale from the start: pose translations are divided by it.
    extra->mData.mTranslationScale = Vector3(1.0f, 1.0f, 1.0f);
    extra->mData.mpNode->mpAgent = mpAgent;
    extra->mData.mpNode->mName = name;
    mExtraNodes.push_back(std::move(extra));
    return mExtraNodes.back().get();
}

// Puts ancestors before their descendants. For hand, arm, shoulder, each below the next, the arm
// moves to the front first, then the shoulder, which leaves shoulder, arm, hand.
void SkeletonInstance::SortExtraNodes() {
    // Moving an ancestor to the head and starting over ends: each move puts a node before one more of its
    // descendants, and a list of n nodes has fewer than n * n such pairs.
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t p = 0; p < mExtraNodes.size() && !moved; ++p)
            for (size_t n = p + 1; n < mExtraNodes.size(); ++n) {
                const Node* earlier = mExtraNodes[p]->mData.mpNode.Get();
                const Node* later = mExtraNodes[n]->mData.mpNode.Get();
                if (earlier && later && later->ContainsNode(earlier)) {
                    // Moves the one element to the front and keeps the others in their relative
                    // order.
                    std::rotate(mExtraNodes.begin(), mExtraNodes.begin() + ptrdiff_t(n),
                                mExtraNodes.begin() + ptrdiff_t(n) + 1);
                    moved = true;
                    break;
                }
            }
    }
}

// Takes rest transforms, flags and scales anew from `from`, or from the instance's own skeleton
// when it is null. Bones are matched by name, so the other skeleton may order its entries
// differently, and bones it does not have keep their data. mpSkeleton itself is not replaced.
void SkeletonInstance::ResetHomogenousInfo(Skeleton* from) {
    Skeleton* skeleton = from ? from : mpSkeleton;
    if (!skeleton) return;
    skeleton->ComputeBindData();
    for (int32_t i = 0; i < skeleton->GetEntryCount(); ++i) {
        const Skeleton::Entry& e = skeleton->mEntries[i];
        SklNodeData* bone = FindNode(e.mJointName);
        if (!bone) continue;
        bone->mRest = e.mRestXform;
        // Replaces all flags, including the pose space chosen by InitPoseSpace and the inverse
        // kinematics mark, so the next value added to the bone chooses its pose space again.
        bone->mBoneFlags = e.mFlags.Bits();
        SetBoneScale(*bone, e);
    }
}

// Visits nothing and only reports whether there is an object; the skeleton handle is reported by
// MetaOperation_CollectUsedResources.
int32_t SkeletonInstance::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    return object ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t SkeletonInstance::MetaOperation_CollectUsedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                             void* userData) {
    auto* instance = static_cast<SkeletonInstance*>(object);
    auto* collector = static_cast<UsedResourceCollector*>(userData);
    if (!instance || !collector) return eMetaOp_Fail;
    // A handle that names no record adds nothing, and the operation still succeeds.
    if (HandleObjectInfo* record = instance->mhSkeleton.GetHandleObjectInfo()) collector->mResources.insert(record);
    return eMetaOp_Succeed;
}

// The instance lives on its agent's node as an attachment. The agent is a pointer slot, described as counted
// pointers are (a type that is never stored). The bones are not described: each holds its node by pointer
// (nodes come from their pool and are counted), so a bone is no node record a description could walk.
void MetaTypeSetUp<SklNodeData>::Describe(MetaTypeBuilder<SklNodeData>& b) {
    b.Lifetime(&MetaLifetime<SklNodeData>::kTable);
    b.Member("mpNode", MetaFieldOffset(&SklNodeData::mpNode), MetaCountedPtrDescription());
}

void MetaTypeSetUp<SkeletonInstance>::Describe(MetaTypeBuilder<SkeletonInstance>& b) {
    b.Lifetime(&MetaLifetime<SkeletonInstance>::kTable);
    b.Member("mpAgent", MetaFieldOffset(&SkeletonInstance::mpAgent), MetaCountedPtrDescription());
    b.Member("mhSkeleton", &SkeletonInstance::mhSkeleton);
    b.Operation(MetaOpId::MetaOperation_VisitHandles, &SkeletonInstance::MetaOperation_VisitHandles);
    b.Operation(kMetaOperation_CollectUsedResources, &SkeletonInstance::MetaOperation_CollectUsedResources);
}
