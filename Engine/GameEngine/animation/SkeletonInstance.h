#pragma once

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Node.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class IKSkeleton;
class InverseKinematicsBase;
class PlaybackController;
class Skeleton;

// One bone of a skeleton instance: its node and its pose. The local transform is always derived from the
// pose: rotation = pose rotation, translation = translation rotation applied to (translation scale ∘ pose
// translation).
struct SklNodeData {
    enum : uint32_t {
        eBlendFromPose = 0x2,     // rotation blends start from the current pose rotation, else from identity
        ePoseSpaceScaled = 0x4,   // pose space fixed with the value's scale and no rotation
        ePoseSpaceSkeleton = 0x8, // pose space fixed keeping the skeleton's scale and rotation
        eDrivenByIK = 0x10,
    };

    SklNodeData();
    // Nodes carry links that cannot be duplicated: a copy is a fresh default record.
    SklNodeData(const SklNodeData&) : SklNodeData() {}
    SklNodeData& operator=(const SklNodeData&) = delete;
    SklNodeData(SklNodeData&&) noexcept = default;

    // Fixes the bone's pose space once; false, with an error line, when it is fixed the other way.
    bool InitPoseSpace(bool keepSkeletonScale, const Vector3& scale);
    void ApplyPose(const Transform& sample, float translationWeight, float rotationWeight, int32_t pass);
    void ApplyPoseAdditive(const Transform& sample, const Transform& additive, float translationWeight,
                           float rotationWeight, int32_t pass);

    Ptr<Node> mpNode;
    Transform mPose;
    Transform mRest;
    Vector3 mTranslationScale;
    Quaternion mTranslationRotation;
    uint32_t mBoneFlags = 0;

private:
    // Steps 1 to 4 of a pose write: false when the pass leaves the bone alone.
    bool BlendPose(const Transform& sample, float wt, float wr, int32_t pass, Transform& out);
    void WriteLocal(const Transform& pose);
};

// The posable copy of a skeleton for one agent: a node per bone under a root node named "Skeleton Instance"
// that hangs under the agent's node, the mixer that folds the whole-pose values playing on it, and one
// skinning matrix per bone. Main thread only.
class SkeletonInstance {
public:
    // Named nodes other modules ask for, not part of the skeleton.
    struct ExtraNode {
        SklNodeData mData;
        // Group name -> membership, as a skeleton entry's: what a chore resource's group filter weighs the
        // node's values by. Empty at creation; a node that stands in for a bone takes the bone's.
        Map<String, float> mResourceGroupMembership;
        AnimationMixerBase* mpMixer = nullptr; // owned; null until a value targets the node
    };

    SkeletonInstance();
    // A copy shares the skeleton (one more lock) and the agent; it owns nothing of the source's: default
    // bones, no mixers, no extra nodes, no matrices.
    SkeletonInstance(const SkeletonInstance& other);
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    virtual ~SkeletonInstance();

    // Instances live on the engine heap (EngineNew, EngineDelete), as their description's lifetime does.
    // Builds the agent's instance when its properties inherit "module_skeleton.prop" and name a loadable
    // "Skeleton File"; null otherwise.
    static SkeletonInstance* SetUpAgent(Agent* agent);

    // Kind 8 (whole pose), 3 (one bone) and 9 (the root bone) values; false when nothing was attached.
    bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void RemoveControllerValues(PlaybackController* controller);

    // One update per frame: a root-only one, or a full one (also after a root-only one of the same frame).
    void Update(bool rootOnly, bool force);
    void UpdateAsBefore();
    void UpdateFull();
    void UpdateRootOnly();
    void EvaluatePose(int32_t pass);

    SklNodeData* FindNode(const Symbol& name);
    SklNodeData* FindAnyNode(const Symbol& name);
    int32_t FindBoneIndex(const Symbol& name) const;
    static int32_t FindNodeIndex(const Skeleton* skeleton, const Symbol& name);
    ExtraNode* FindOrAddNode(const Symbol& name, bool create);
    // Reorders the extra nodes so that each one comes before the extra nodes inside its subtree: they are
    // evaluated parent first.
    void SortExtraNodes();

    // Derives the bind data of the skeleton (this instance's without one) and gives every bone of the same
    // name its rest, flags (which frees its pose space) and translation scale again.
    void ResetHomogenousInfo(Skeleton* from = nullptr);

    Skeleton* GetSkeleton() const { return mpSkeleton; }
    int32_t GetBoneCount() const { return int32_t(mNodes.size()); }
    const Matrix4* GetSkinningMatrices() const { return mMatrices.empty() ? nullptr : mMatrices.data(); }
    Node* GetRootNode() const { return mpRootNode.Get(); }
    AnimationMixerBase* GetPoseMixer() const { return mpPoseMixer; }

    // Inverse kinematics: the solver is made with the first entry and goes with the last.
    IKSkeleton* GetIKSkeleton();
    // Appends the entry, marks its bones and releases it when its controller stops.
    void AddIKEntry(InverseKinematicsBase* entry);
    // Unlinks an entry without releasing it; false when it was not there.
    bool RemoveIKEntry(InverseKinematicsBase* entry);
    void OnIKControllerStopped(PlaybackController*& controller);
    const std::vector<InverseKinematicsBase*>& GetIKEntries() const { return mIKEntries; }

    Agent* mpAgent = nullptr;
    Ptr<Node> mpRootNode;
    HandleLock<Skeleton> mhSkeleton;
    Skeleton* mpSkeleton = nullptr; // the loaded skeleton, not owned
    std::vector<SklNodeData> mNodes; // sized once: bone i is entry i
    std::vector<std::unique_ptr<ExtraNode>> mExtraNodes;
    std::vector<Matrix4> mMatrices;
    AnimationMixerBase* mpPoseMixer = nullptr;
    AnimationMixerBase* mpRootMixer = nullptr;
    int32_t mLastUpdateFrame = -1;
    bool mbLastUpdateFull = false;
    std::vector<InverseKinematicsBase*> mIKEntries; // not owned: each lives on its controller
    std::unique_ptr<IKSkeleton> mpIKSkeleton;
    bool mbIKSolveRequested = false;

    // Operation 54 has nothing to visit: the skeleton is loaded with the agent. Operation 62 adds the
    // skeleton's record to the collector.
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_CollectUsedResources(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);

    // The frame counter updates are stamped with; the engine's frame clock unless a test sets its own.
    static int32_t (*sFrameSource)();

private:
    friend class Skeleton;
    SkeletonInstance* ParentInstance() const;
    static void SetBoneScale(SklNodeData& bone, const Skeleton::Entry& entry);
    void ComputeMatrix(int32_t bone, const Transform& agentWorld);
    void RemarkIKBones();
    void SolveIK();
};

// The agent's skeleton instance, if it has one.
SkeletonInstance* FindSkeletonInstance(Agent* agent);

template <>
struct MetaTypeName<SklNodeData> {
    static constexpr auto kName = MetaName("SklNodeData");
};
// The bone's node is held by counted pointer, not in place: attachments and look-ups keep counts on bone
// nodes, so the record names it as the agent names its node (mpNode), and the node's own description
// carries its stored members.
template <>
struct MetaTypeSetUp<SklNodeData> {
    static void Describe(MetaTypeBuilder<SklNodeData>& b);
};
template <>
struct MetaTypeName<SkeletonInstance> {
    static constexpr auto kName = MetaName("SkeletonInstance");
};
template <>
struct MetaTypeSetUp<SkeletonInstance> {
    static void Describe(MetaTypeBuilder<SkeletonInstance>& b);
};
