/*
 * Solves inverse kinematics on a separate set of bones, the kit: the instance's pose is copied in,
 * the kit is solved, and the results stay there until GetJointTransform reads them. Creating or
 * deleting a chain only sets mbRebuild; the next Solve then builds the kit afresh before using it.
 * Kit bones, mKitNames and mKitNodes share one index, with 0 kept for the root. Chains and
 * skeleton point at each other and may be destroyed in either order, since each destructor clears
 * the other's link.
 */
#include "GameEngine/animation/IKSkeleton.h"

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "Host/ik/IkSolver.h"

#include <algorithm>

namespace {

ik::Vec3 ToKit(const Vector3& v) { return ik::Vec3{v.x, v.y, v.z}; }
ik::Quat ToKit(const Quaternion& q) { return ik::Quat{q.x, q.y, q.z, q.w}; }
Vector3 FromKit(const ik::Vec3& v) { return Vector3(v.x, v.y, v.z); }
Quaternion FromKit(const ik::Quat& q) { return Quaternion(q.x, q.y, q.z, q.w); }

// Deeper than any skeleton: a node chain that loops is not followed further.
constexpr int32_t kMaxDepth = 512;

} // namespace

IKChain_OpenTissue::IKChain_OpenTissue(IKSkeleton_OpenTissue* owner, const Symbol& endBone, int32_t length,
                                       bool matchRotation)
    : mpOwner(owner), mEndBone(endBone), mChainLength(length), mbMatchRotation(matchRotation) {}

IKChain_OpenTissue::~IKChain_OpenTissue() {
    if (!mpOwner) return;
    auto& chains = mpOwner->mChains;
    chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
    mpOwner->mbRebuild = true;
}

IKSkeleton_OpenTissue::IKSkeleton_OpenTissue() : mpKit(std::make_unique<ik::Skeleton>()) {}

IKSkeleton_OpenTissue::~IKSkeleton_OpenTissue() {
    // The callers own the chains, so they are detached here and not deleted. The null owner tells
    // a chain's destructor that there is no list left to leave.
    for (IKChain_OpenTissue* chain : mChains) {
        chain->mpOwner = nullptr;
        chain->mKitChain = -1;
    }
    mChains.clear();
    mpInstance = nullptr;
}

ik::SolveSettings IKSkeleton_OpenTissue::DefaultSettings() {
    ik::SolveSettings settings;
    settings.mMode = 1;
    settings.mbFromRest = false;
    settings.mMaxIterations = 10;
    settings.mGoalTolerance = 0.001f;
    settings.mMinStepAngle = 1e-5f;
    settings.mMinImprovement = 1e-5f;
    settings.mDegenerateLength = 1e-4f;
    settings.mMaxStepTurns = 0.5f;
    settings.mDamping = 0.0f;
    settings.mbApplyLimits = true;
    return settings;
}

IKChain* IKSkeleton_OpenTissue::CreateChain(const Symbol& endBone, int32_t length, bool matchRotation) {
    // A length of 0 or less becomes 1, which is the end bone alone.
    auto* chain = new IKChain_OpenTissue(this, endBone, std::max(1, length), matchRotation);
    mChains.push_back(chain);
    mbRebuild = true;
    return chain;
}

int32_t IKSkeleton_OpenTissue::FindKitBone(const Symbol& name) const {
    for (size_t i = 0; i < mKitNames.size(); ++i)
        if (mKitNames[i] == name) return int32_t(i);
    return -1;
}

// Returns the kit index of a bone, adding it and its missing ancestors first. The recursion adds
// the parent before the child: for root, arm, hand, asking for hand gives arm index 1 with parent
// 0, then hand index 2 with parent 1. A later chain ending at arm finds index 1 by name, so shared
// bones are added once. It gives -1 for a bone without a node or past the depth limit; a parent
// that fails this way is replaced by the root.
int32_t IKSkeleton_OpenTissue::KitBoneFor(SkeletonInstance* instance, SklNodeData* bone, int32_t depth) {
    if (!bone || !bone->mpNode) return -1;
    const Symbol name = bone->mpNode->mName;
    const int32_t found = FindKitBone(name);
    if (found >= 0) return found;
    if (depth > kMaxDepth) return -1;
    Node* parentNode = bone->mpNode->mpParent;
    int32_t parent = 0; // the kit's root stands for the instance's root node
    if (parentNode && parentNode != instance->GetRootNode()) {
        parent = KitBoneFor(instance, instance->FindAnyNode(parentNode->mName), depth + 1);
        if (parent < 0) parent = 0;
    }
    ik::Bone kit;
    kit.mParent = parent;
    const Skeleton* skeleton = instance->GetSkeleton();
    const int32_t entryIndex = skeleton ? skeleton->FindEntryIndex(name) : -1;
    // A bone without a skeleton entry keeps the kit's default rest pose, joint type and ranges.
    if (entryIndex >= 0) {
        const Skeleton::Entry& entry = skeleton->mEntries[entryIndex];
        kit.mRestPos = ToKit(entry.mLocalPos);
        kit.mRestRot = ToKit(entry.mLocalQuat);
        const BoneContraints& limits = entry.mConstraints;
        if (limits.mBoneType == BoneContraints::eBoneType_Hinge) kit.mType = ik::JointType::eHinge;
        if (limits.mBoneType == BoneContraints::eBoneType_Ball) kit.mType = ik::JointType::eBall;
        kit.mHingeAxis = ToKit(limits.mHingeAxis);
        for (int i = 0; i < 3; ++i) kit.mRanges[i] = ik::Range{limits.mAxisRange[i].min, limits.mAxisRange[i].max};
    }
    kit.mPos = ToKit(bone->mpNode->mLocalXform.mTrans);
    kit.mRot = ToKit(bone->mpNode->mLocalXform.mRot);
    // These three additions must stay together, because Solve uses one index for the kit bone and
    // its node.
    const int32_t index = mpKit->AddBone(kit);
    mKitNames.push_back(name);
    mKitNodes.push_back(bone);
    return index;
}

// Rebuilding also drops the rotations kept from earlier solves: each bone added again starts from
// its node's current local transform.
void IKSkeleton_OpenTissue::Rebuild(SkeletonInstance* instance) {
    mpKit->Clear();
    mKitNames.clear();
    mKitNodes.clear();
    ik::Bone root;
    mpKit->AddBone(root);
    mKitNames.push_back(instance->GetRootNode() ? instance->GetRootNode()->mName : Symbol());
    mKitNodes.push_back(nullptr);
    for (IKChain_OpenTissue* chain : mChains) KitBoneFor(instance, instance->FindAnyNode(chain->mEndBone), 0);
    for (IKChain_OpenTissue* chain : mChains) {
        const int32_t end = FindKitBone(chain->mEndBone);
        // A chain whose end bone was not found gets -1, and Solve passes over it until a later
        // rebuild finds the bone.
        chain->mKitChain = end >= 0 ? mpKit->AddChain(end, chain->mChainLength) : -1;
    }
    mbRebuild = false;
}

void IKSkeleton_OpenTissue::Solve(SkeletonInstance* instance) {
    if (!instance) instance = mpInstance;
    if (!instance) return;
    if (mbRebuild) Rebuild(instance);
    if (Node* root = instance->GetRootNode()) root->GetGlobalTransform();

    // The current pose goes in; bones the solver drives keep their last solved rotation.
    for (size_t i = 1; i < mKitNodes.size(); ++i) {
        SklNodeData* node = mKitNodes[i];
        if (!node || !node->mpNode) continue;
        ik::Bone& kit = mpKit->GetBone(int32_t(i));
        // The position is refreshed even for driven bones, which also removes any snap offset
        // added after the previous solve.
        kit.mPos = ToKit(node->mpNode->mLocalXform.mTrans);
        if (!(node->mBoneFlags & SklNodeData::eDrivenByIK)) kit.mRot = ToKit(node->mpNode->mLocalXform.mRot);
    }
    for (IKChain_OpenTissue* chain : mChains) {
        if (chain->mKitChain < 0) continue;
        ik::Chain& kitChain = mpKit->GetChain(chain->mKitChain);
        // Only the goal's translation goes to the solver; its rotation is applied to the end bone
        // afterwards.
        kitChain.mGoal = ToKit(chain->mGoal.mTrans);
        if (chain->mbRestart) {
            // Walks from the end bone up to the chain's first bone, inclusive, replacing the
            // solved rotations that the loop above kept for driven bones. The root, index 0, has
            // no node and is not reached.
            for (int32_t b = kitChain.mEnd; b > 0; b = mpKit->GetBone(b).mParent) {
                SklNodeData* node = mKitNodes[size_t(b)];
                if (node && node->mpNode) {
                    mpKit->GetBone(b).mPos = ToKit(node->mpNode->mLocalXform.mTrans);
                    mpKit->GetBone(b).mRot = ToKit(node->mpNode->mLocalXform.mRot);
                }
                if (b == kitChain.mFirst) break;
            }
            chain->mbRestart = false;
        }
    }
    mpKit->Solve(DefaultSettings());

    // The end bones take the goal's rotation when asked, and snap onto a goal they nearly reach.
    for (IKChain_OpenTissue* chain : mChains) {
        if (chain->mKitChain < 0) continue;
        ik::Bone& end = mpKit->GetBone(mpKit->GetChain(chain->mKitChain).mEnd);
        const Quaternion worldRot = FromKit(end.mWorldRot);
        const Quaternion parentRot = end.mParent >= 0 ? FromKit(mpKit->GetBone(end.mParent).mWorldRot) : Quaternion();
        // The snap applies below a squared distance of 1e-5, about 0.0032 units: an error of 0.002
        // gives 4e-6 and is closed, one of 0.004 gives 1.6e-5 and stays.
        const Vector3 d = chain->mGoal.mTrans - FromKit(end.mWorldPos);
        Quaternion local = FromKit(end.mRot);
        Vector3 position = FromKit(end.mPos);
        // The world rotation is parent * local, so local * conjugate(world) leaves the inverse of
        // the parent's rotation. Multiplying by the goal's rotation then gives the local rotation
        // that turns the end bone to the goal in root space.
        if (chain->mbMatchRotation) local = (local * worldRot.Conjugate() * chain->mGoal.mRot).Normalized();
        // The error is measured in the root's space and moved into the parent's, so the snap is exact.
        if (d.LengthSquared() < 1e-5f) position = position + parentRot.Conjugate().Rotate(d);
        end.mRot = ToKit(local);
        end.mPos = ToKit(position);
    }
}

// The transform is relative to the parent bone and includes the end-bone corrections of the last
// Solve. A chain created since then has no effect here until the next Solve.
bool IKSkeleton_OpenTissue::GetJointTransform(const Symbol& bone, Transform& out) {
    const int32_t index = FindKitBone(bone);
    if (index < 0) return false;
    const ik::Bone& kit = mpKit->GetBone(index);
    out = Transform(FromKit(kit.mRot), FromKit(kit.mPos));
    return true;
}
