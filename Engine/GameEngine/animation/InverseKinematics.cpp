/*
 * Bends a run of bones towards a goal and feeds the solved transforms back to the animation system
 * as animated values. Playing a chore clones the template entry, keeps the clone on the controller
 * and builds one value per chain bone plus a solver chain. A value evaluated at weight 0 requests
 * a solve; PreSolve sets the goal, PostSolve copies the joints into the values and raises their
 * weight to 1, and Finish drops it to 0 again. The two concrete kinds differ in where the goal
 * comes from: a scene node or a target animation's pose.
 */
#include "GameEngine/animation/InverseKinematics.h"

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/IKSkeleton.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>

namespace {

// AddChainValues stamps this kind on the values it makes, and InverseKinematics::Bind passes the
// same kind when it looks up the target animation's values.
constexpr int8_t kIKValueKind = 3;

// A zero divisor leaves its component as it is instead of giving infinity or NaN: (6, 4, 5) by (2,
// 0, 1) gives (3, 4, 5).
Vector3 DivideIKComponents(const Vector3& v, const Vector3& by) {
    auto divide = [](float a, float b) { return b != 0.0f ? a / b : a; };
    return Vector3(divide(v.x, by.x), divide(v.y, by.y), divide(v.z, by.z));
}

} // namespace

const InverseKinematicsKeys& InverseKinematicsKeys::Get() {
    static const InverseKinematicsKeys keys;
    return keys;
}

// ---- Values ---------------------------------------------------------------------------------------------------

MetaClassDescription* IKAnimatedValue::GetValueType() const { return TypeDescriptionOf<Transform>(); }

// The solve request comes before the null check, so a call without a result still triggers it. The
// weight decides what is written: with a contribution of 0.5, weight 1 gives contribution 0.5 and
// additive mix 0, while weight 0 gives contribution 0 and additive mix 1. A null contribution
// counts as 1.
void IKAnimatedValue::ComputeValue(void* result, PlaybackController*, float, const float* contribution) {
    if (mWeight == 0.0f && mpOwner && mpOwner->mpSkeletonInstance) mpOwner->mpSkeletonInstance->mbIKSolveRequested = true;
    if (!result) return;
    auto* out = static_cast<ComputedValue<Transform>*>(result);
    const float c = (contribution ? contribution[0] : 1.0f) * mWeight;
    out->mValue = mSolved;
    out->mContribution = c;
    out->mRotationContribution = c;
    out->mAdditiveMix = 1.0f - mWeight;
}

// ---- Entries --------------------------------------------------------------------------------------------------

InverseKinematicsBase::~InverseKinematicsBase() {
    // Has to come before Release, which nulls the skeleton instance pointer needed to unregister.
    if (mpSkeletonInstance) mpSkeletonInstance->RemoveIKEntry(this);
    // The derived part is already destroyed here, so the virtual ClearChain inside Release
    // resolves to the empty base version.
    Release();
    // Values may outlive the entry in a mixer; without this, their ComputeValue would follow a
    // dangling owner.
    for (int32_t i = 0; i < GetValueCount(); ++i)
        if (IKAnimatedValue* value = GetValue(i)) value->mpOwner = nullptr;
}

MetaClassDescription* InverseKinematicsBase::GetMetaClassDescription() const {
    return TypeDescriptionOf<InverseKinematicsBase>();
}

// The cast relies on mAnimation holding nothing but the values added by AddChainValues. An index
// out of range gives null.
IKAnimatedValue* InverseKinematicsBase::GetValue(int32_t index) const {
    if (index < 0 || index >= mAnimation.mValues.GetSize()) return nullptr;
    return static_cast<IKAnimatedValue*>(mAnimation.mValues[index].Get());
}

// Runs on the template, which stays unbound: the work is done on the clone from NewBinding. The
// binding object is found or created once per controller and collects an entry for every play. An
// entry is returned even if the agent turns out to have no skeleton instance.
InverseKinematicsBase* InverseKinematicsBase::BindToChoreAgent(ChorePlayContext& context, Agent* agent,
                                                               PropertySet* resourceProperties) {
    PlaybackController* controller = context.mpController;
    if (!controller) return nullptr;
    auto* binding = controller->FindObjData<InverseKinematicsBinding>(Symbol());
    if (!binding) {
        binding = EngineNew<InverseKinematicsBinding>();
        if (!binding) return nullptr;
        // The controller did not take the binding, so it is still owned here and has to be
        // deleted.
        if (!controller->AddObjData(Symbol(), binding)) {
            EngineDelete(binding);
            return nullptr;
        }
    }
    // A controller bound again lets its earlier entries go; their values may still sit in mixers, so they
    // stay alive with the controller.
    for (InverseKinematicsBase* earlier : binding->mEntries) {
        if (earlier->mpSkeletonInstance) earlier->mpSkeletonInstance->RemoveIKEntry(earlier);
        earlier->Release();
    }
    InverseKinematicsBase* entry = NewBinding();
    if (!entry) return nullptr;
    // Stored before it is bound, so the binding owns the entry whatever BindEntry finds.
    binding->mEntries.push_back(entry);
    entry->BindEntry(context, agent, resourceProperties);
    return entry;
}

// Drops any previous values and chain, then sets the instance, controller and property pointers
// before calling Bind, because the overrides read them. Registration with the skeleton instance
// comes last, when the values and chain have been built.
int32_t InverseKinematicsBase::BindEntry(ChorePlayContext& context, Agent* agent, PropertySet* resourceProperties) {
    mAnimation.ClearValues();
    ClearChain();
    delete mpChain;
    mpChain = nullptr;
    SkeletonInstance* instance = FindSkeletonInstance(agent);
    // An agent without a skeleton instance is not an error: the entry stays empty and is not
    // registered.
    if (!instance) return eMetaOp_Succeed;
    mpSkeletonInstance = instance;
    mpController = context.mpController;
    mpBoundProperties = resourceProperties;
    Bind(agent);
    if (context.mpAddValue && mAnimation.mValues.GetSize() > 0)
        Animation::MetaOperation_CollectChoreResources(&mAnimation, TypeDescriptionOf<Animation>(), nullptr, &context);
    instance->AddIKEntry(this);
    return eMetaOp_Succeed;
}

// Goes up through the scene node's parent and looks that name up in the skeleton instance. The
// null result at the top is what ends the walks in AddChainValues and Bind.
SklNodeData* InverseKinematicsBase::ParentBone(SklNodeData* bone) const {
    if (!bone || !bone->mpNode || !bone->mpNode->mpParent || !mpSkeletonInstance) return nullptr;
    return mpSkeletonInstance->FindNode(bone->mpNode->mpParent->mName);
}

// Values are stored end bone first: length 3 from a hand gives hand, forearm, upper arm. The walk
// stops early when the parents run out, and a length of 0 or less adds nothing.
void InverseKinematicsBase::AddChainValues(SklNodeData* bone, int32_t length) {
    for (int32_t i = 0; bone && i < length; ++i, bone = ParentBone(bone)) {
        auto* value = new IKAnimatedValue();
        if (!value) return;
        // The bone's name is the only link back to it: MarkBones and PostSolve use it to find the
        // bone and the solver joint.
        value->mName = bone->mpNode->mName;
        value->SetValueKind(kIKValueKind);
        value->mFlags |= AnimationValueInterfaceBase::eValueNoNameCollect;
        value->mpOwner = this;
        if (!mAnimation.AddValue(value)) {
            delete value;
            return;
        }
    }
}

void InverseKinematicsBase::MarkBones() {
    if (!mpSkeletonInstance) return;
    for (int32_t i = 0; i < GetValueCount(); ++i)
        if (IKAnimatedValue* value = GetValue(i))
            if (SklNodeData* bone = mpSkeletonInstance->FindNode(value->mName)) bone->mBoneFlags |= SklNodeData::eDrivenByIK;
}

// Needs to run before the solver, since it sets the goal and may request a restart. With a last
// solve at 2.0 and a current time of 0.1 the chain restarts; an equal or later time lets it
// continue. Without a controller the time is taken as 0.
void InverseKinematicsBase::PreSolve() {
    ComputeGoal();
    const float now = mpController ? mpController->mCurrentTime : 0.0f;
    // A time that went backwards (a loop) starts the chain from the animated pose again.
    if (mbHasSolveTime && mLastSolveTime > now && mpChain) mpChain->RequestRestart();
    mLastSolveTime = now;
    mbHasSolveTime = true;
}

// Needs to run after the solver. A value whose joint is not found is skipped and keeps its old
// transform and weight, so it does not start playing a pose that was never solved.
void InverseKinematicsBase::PostSolve() {
    IKSkeleton* ik = mpSkeletonInstance ? mpSkeletonInstance->mpIKSkeleton.get() : nullptr;
    if (!ik) return;
    for (int32_t i = 0; i < GetValueCount(); ++i) {
        IKAnimatedValue* value = GetValue(i);
        Transform solved;
        if (!value || !ik->GetJointTransform(value->mName, solved)) continue;
        // Back into pose space: the bone's local translation is its translation rotation applied to the
        // scaled pose translation.
        if (SklNodeData* bone = mpSkeletonInstance->FindNode(value->mName))
            solved.mTrans = DivideIKComponents(bone->mTranslationRotation.Conjugate().Rotate(solved.mTrans),
                                             bone->mTranslationScale);
        value->mSolved = solved;
        value->mWeight = 1.0f;
    }
}

// Back at weight 0, the values contribute nothing and their next evaluation asks for a new solve.
// The solved transforms themselves stay in place.
void InverseKinematicsBase::Finish() {
    for (int32_t i = 0; i < GetValueCount(); ++i)
        if (IKAnimatedValue* value = GetValue(i)) value->mWeight = 0.0f;
}

// Leaves the values in mAnimation alone, as mixers may still hold them; with the skeleton instance
// null they no longer request solves. The caller has to call RemoveIKEntry first, because the
// pointer is lost here.
void InverseKinematicsBase::Release() {
    ClearChain();
    delete mpChain;
    mpChain = nullptr;
    mpBoundProperties = nullptr;
    mpSkeletonInstance = nullptr;
    mpController = nullptr;
}

InverseKinematicsBinding::~InverseKinematicsBinding() {
    // Each entry's destructor also unregisters it from its skeleton instance if it is still bound.
    for (InverseKinematicsBase* entry : mEntries) EngineDelete(entry);
    mEntries.clear();
}

// ---- Attach ---------------------------------------------------------------------------------------------------

InverseKinematicsAttach::InverseKinematicsAttach()
    : mTargetNode("root"), mAttachAgent(InverseKinematicsKeys::Get().mDefault),
      mAttachNode(InverseKinematicsKeys::Get().mDefault) {}

// These defaults repeat the constructor's values and the chain length initialiser; keep them in
// step when one changes.
void InverseKinematicsAttach::FillModuleProperties(PropertySet& set) {
    const InverseKinematicsKeys& keys = InverseKinematicsKeys::Get();
    set.SetKeyValue<Symbol>(keys.mTargetNode, Symbol("root"), true);
    set.SetKeyValue<int32_t>(keys.mChainLength, 1, true);
    set.SetKeyValue<Symbol>(keys.mAttachAgent, keys.mDefault, true);
    set.SetKeyValue<Symbol>(keys.mAttachNode, keys.mDefault, true);
}

bool InverseKinematicsAttach::BuildModuleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    FillModuleProperties(set);
    return LoadPropertySetFromLocation(location, String("module_inversekinematicsattach.prop"), set);
}

MetaClassDescription* InverseKinematicsAttach::GetMetaClassDescription() const {
    return TypeDescriptionOf<InverseKinematicsAttach>();
}

// The copy constructor copies the settings, while its base part starts with no values, chain or
// skeleton instance.
InverseKinematicsBase* InverseKinematicsAttach::NewBinding() const { return EngineNew<InverseKinematicsAttach>(*this); }

void InverseKinematicsAttach::Bind(Agent*) {
    const InverseKinematicsKeys& keys = InverseKinematicsKeys::Get();
    if (mpBoundProperties) {
        mpBoundProperties->GetKeyValue<Symbol>(keys.mTargetNode, mTargetNode, PropertySet::eWithParents);
        mpBoundProperties->GetKeyValue<int32_t>(keys.mChainLength, mChainLength, PropertySet::eWithParents);
        mpBoundProperties->GetKeyValue<Symbol>(keys.mAttachAgent, mAttachAgent, PropertySet::eWithParents);
        mpBoundProperties->GetKeyValue<Symbol>(keys.mAttachNode, mAttachNode, PropertySet::eWithParents);
    }
    if (!mpSkeletonInstance) return;
    // The values and the chain are built from the same node and length, so that PostSolve can find
    // a joint for each value by name. The settings must therefore be read first. The false stands
    // where InverseKinematics passes mbMatchRotation.
    AddChainValues(mpSkeletonInstance->FindNode(mTargetNode), mChainLength);
    if (IKSkeleton* ik = mpSkeletonInstance->GetIKSkeleton()) mpChain = ik->CreateChain(mTargetNode, mChainLength, false);
}

// Agent and node are looked up again at each solve, so the goal follows a moving node. If either
// is missing, SetGoal is not called for this solve.
void InverseKinematicsAttach::ComputeGoal() {
    if (!mpChain || !mpSkeletonInstance) return;
    const Symbol& fallback = InverseKinematicsKeys::Get().mDefault;
    Agent* agent = mAttachAgent == fallback ? mpSkeletonInstance->mpAgent : Agent::FindAgent(mAttachAgent);
    if (!agent) return;
    Ptr<Node> node;
    if (mAttachNode == fallback)
        node = agent->GetNode();
    else
        Agent::FindSkeletonNode(node, agent, mAttachNode);
    Node* root = mpSkeletonInstance->GetRootNode();
    if (!node || !root) return;
    const Transform R = root->GetGlobalTransform();
    const Transform A = node->GetGlobalTransform();
    // Expresses the attach node relative to the skeleton's root node; for a unit quaternion the
    // conjugate is the inverse. With an unrotated root at (10, 0, 0) and the node at (12, 0, 0),
    // the goal is (2, 0, 0).
    const Quaternion inverse = R.mRot.Conjugate();
    mpChain->SetGoal(Transform(inverse * A.mRot, inverse.Rotate(A.mTrans - R.mTrans)));
}

// ---- Target animation -----------------------------------------------------------------------------------------

InverseKinematics::InverseKinematics() : mTargetNode("root") {}

// Written by hand to leave mChainEntries empty, so a new setting has to be added to this list or
// NewBinding will lose it.
InverseKinematics::InverseKinematics(const InverseKinematics& other)
    : InverseKinematicsBase(other), mhTargetAnimation(other.mhTargetAnimation), mTargetNode(other.mTargetNode),
      mChainLength(other.mChainLength), mbMatchRotation(other.mbMatchRotation) {}

MetaClassDescription* InverseKinematics::GetMetaClassDescription() const { return TypeDescriptionOf<InverseKinematics>(); }

InverseKinematicsBase* InverseKinematics::NewBinding() const { return EngineNew<InverseKinematics>(*this); }

void InverseKinematics::FillModuleProperties(PropertySet& set) {
    const InverseKinematicsKeys& keys = InverseKinematicsKeys::Get();
    set.SetKeyValue<Symbol>(keys.mTargetNode, Symbol("root"), true);
    set.SetKeyValue<int32_t>(keys.mChainLength, 1, true);
    set.SetKeyValue<bool>(keys.mMatchRotation, false, true);
}

bool InverseKinematics::BuildModuleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    FillModuleProperties(set);
    return LoadPropertySetFromLocation(location, String("module_inversekinematics.prop"), set);
}

void InverseKinematics::Bind(Agent*) {
    const InverseKinematicsKeys& keys = InverseKinematicsKeys::Get();
    if (mpBoundProperties) {
        mpBoundProperties->GetKeyValue<Symbol>(keys.mTargetNode, mTargetNode, PropertySet::eWithParents);
        mpBoundProperties->GetKeyValue<int32_t>(keys.mChainLength, mChainLength, PropertySet::eWithParents);
        mpBoundProperties->GetKeyValue<bool>(keys.mMatchRotation, mbMatchRotation, PropertySet::eWithParents);
    }
    mChainEntries.clear();
    if (!mpSkeletonInstance) return;
    auto* target = static_cast<Animation*>(mhTargetAnimation.GetObject());
    const Skeleton* skeleton = mpSkeletonInstance->GetSkeleton();
    const int8_t kind = kIKValueKind;
    // Collects every bone up to the top, not just mChainLength of them: ComputeGoal needs all the
    // parents to place the end bone. The length limits only the bones that are solved.
    for (SklNodeData* bone = mpSkeletonInstance->FindNode(mTargetNode); bone; bone = ParentBone(bone)) {
        ChainEntry entry;
        entry.mpBone = bone;
        const Symbol& name = bone->mpNode->mName;
        if (target) entry.mpValue = target->FindAnimatedValue(name, TypeDescriptionOf<Transform>(), &kind);
        // A bone without a skeleton entry keeps the default rest transform.
        const int32_t index = skeleton ? skeleton->FindEntryIndex(name) : -1;
        if (index >= 0)
            entry.mRest = Transform(skeleton->mEntries[index].mLocalQuat, skeleton->mEntries[index].mLocalPos);
        mChainEntries.push_back(entry);
    }
    AddChainValues(mpSkeletonInstance->FindNode(mTargetNode), mChainLength);
    if (IKSkeleton* ik = mpSkeletonInstance->GetIKSkeleton())
        mpChain = ik->CreateChain(mTargetNode, mChainLength, mbMatchRotation);
}

// Composes the target animation's local transforms from the topmost bone down to the end bone, and
// hands the result to the chain as its goal. A bone the target does not animate uses its rest
// transform.
void InverseKinematics::ComputeGoal() {
    if (!mpChain) return;
    Transform goal;
    const float one = 1.0f;
    const float now = mpController ? mpController->mCurrentTime : 0.0f;
    // Entries are stored end bone first, so they are walked backwards to have each parent applied
    // before its child.
    for (auto it = mChainEntries.rbegin(); it != mChainEntries.rend(); ++it) {
        Transform local = it->mRest;
        if (it->mpValue) {
            ComputedValue<Transform> record;
            it->mpValue->ComputeValue(&record, mpController, now, &one);
            local.mRot = record.mValue.mRot * record.mAdditiveValue.mRot;
            local.mTrans = record.mValue.mTrans + record.mAdditiveValue.mTrans;
            // An animated translation is in pose space and needs the bone's scale and then its
            // rotation. The rest translation is used unchanged.
            if (it->mpBone) {
                const Vector3& s = it->mpBone->mTranslationScale;
                local.mTrans = it->mpBone->mTranslationRotation.Rotate(
                    Vector3(local.mTrans.x * s.x, local.mTrans.y * s.y, local.mTrans.z * s.z));
            }
        }
        // The child's offset is turned by the rotation accumulated so far: a parent at (1, 0, 0)
        // turned 90 degrees about z with a child offset of (2, 0, 0) gives (1, 2, 0).
        goal = Transform(goal.mRot * local.mRot, goal.mTrans + goal.mRot.Rotate(local.mTrans));
    }
    mpChain->SetGoal(goal);
}

// ---- Descriptions ---------------------------------------------------------------------------------------------

void MetaTypeSetUp<InverseKinematicsBase>::Describe(MetaTypeBuilder<InverseKinematicsBase>& b) {
    b.AddFlags(0x1);
    b.Lifetime(&MetaLifetimeVirtual<InverseKinematicsBase>::kTable);
}
