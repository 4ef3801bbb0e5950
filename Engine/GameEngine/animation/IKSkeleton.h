#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"

#include <cstdint>
#include <memory>
#include <vector>

class SkeletonInstance;
struct SklNodeData;
namespace ik {
class Skeleton;
struct SolveSettings;
} // namespace ik

// A chain of an IK skeleton: from an ancestor bone down to its end bone, which reaches for the goal.
class IKChain {
public:
    virtual ~IKChain() = default;
    // The goal in the skeleton root's space.
    virtual void SetGoal(const Transform& goal) = 0;
    // The next solve starts the chain from the animated pose again.
    virtual void RequestRestart() = 0;
};

// The solver side of an agent's inverse kinematics: the chains of its IK entries over its skeleton
// instance, solved once per frame in the order they were made.
class IKSkeleton {
public:
    virtual ~IKSkeleton() = default;
    virtual void SetSkeletonInstance(SkeletonInstance* instance) = 0;
    // A new chain the skeleton owns until the caller deletes it (chain length: the end bone and the
    // length - 1 bones above it).
    virtual IKChain* CreateChain(const Symbol& endBone, int32_t length, bool matchRotation) = 0;
    virtual void Solve(SkeletonInstance* instance) = 0;
    // The bone's solved local transform; false when the solver has no bone of that name.
    virtual bool GetJointTransform(const Symbol& bone, Transform& out) = 0;
};

class IKSkeleton_OpenTissue;

// A chain over the kit of Host/ik.
class IKChain_OpenTissue : public IKChain {
public:
    IKChain_OpenTissue(IKSkeleton_OpenTissue* owner, const Symbol& endBone, int32_t length, bool matchRotation);
    // Leaves the owner's chain list, which then rebuilds.
    ~IKChain_OpenTissue() override;
    void SetGoal(const Transform& goal) override { mGoal = goal; }
    void RequestRestart() override { mbRestart = true; }

    IKSkeleton_OpenTissue* mpOwner = nullptr;
    Symbol mEndBone;
    int32_t mChainLength = 1;
    bool mbMatchRotation = false;
    bool mbRestart = false;
    Transform mGoal;
    int32_t mKitChain = -1; // the kit's chain, -1 until the kit is rebuilt
};

// The IK skeleton over the kit: kit bones for every node from each chain's end bone up to the instance's
// root, with the skeleton's rest transforms and joint limits; the current pose is copied in before each
// solve, and the end bones are corrected after it (match rotation; snap onto a goal closer than
// sqrt(1e-5)).
class IKSkeleton_OpenTissue : public IKSkeleton {
public:
    IKSkeleton_OpenTissue();
    ~IKSkeleton_OpenTissue() override;

    void SetSkeletonInstance(SkeletonInstance* instance) override { mpInstance = instance; }
    IKChain* CreateChain(const Symbol& endBone, int32_t length, bool matchRotation) override;
    void Solve(SkeletonInstance* instance) override;
    bool GetJointTransform(const Symbol& bone, Transform& out) override;

    // The settings every solve runs with (iterations at most 10, tolerance 0.001, limits applied).
    static ik::SolveSettings DefaultSettings();

    SkeletonInstance* mpInstance = nullptr;
    std::vector<IKChain_OpenTissue*> mChains; // not owned; in creation order
    bool mbRebuild = false;

private:
    friend class IKChain_OpenTissue;
    void Rebuild(SkeletonInstance* instance);
    int32_t KitBoneFor(SkeletonInstance* instance, SklNodeData* node, int32_t depth);
    int32_t FindKitBone(const Symbol& name) const;

    std::unique_ptr<ik::Skeleton> mpKit;
    std::vector<Symbol> mKitNames;       // the kit's bones by name
    std::vector<SklNodeData*> mKitNodes; // and the instance's bone each stands for (null for the root)
};
