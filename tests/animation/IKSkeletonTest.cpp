/*
 * Solves inverse kinematics chains on a five-bone arm and compares the solved joints with the pose
 * held by the instance's nodes. Each test creates a skeleton and an instance, makes a chain on a
 * solver, sets its goal and calls Solve, then folds the solved locals down to the bone to see
 * where it ended. The solver keeps its result apart from the nodes, so tests can move the animated
 * pose between solves and tell the two poses apart. Lifetimes matter throughout: chains and solver
 * refer to each other, and either may go first.
 */
#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/IKSkeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using testsupport::ExpectVector;

namespace {

// Instances are given back with EngineDelete rather than plain delete, so the smart pointer needs
// a deleter of its own.
struct InstanceDeleter {
    void operator()(SkeletonInstance* instance) const { EngineDelete(instance); }
};
using InstancePtr = std::unique_ptr<SkeletonInstance, InstanceDeleter>;

// root at (0, 1, 0); shoulder, elbow, wrist along x (1, 1, 0.5); hand at the wrist's end.
Skeleton Arm() {
    Skeleton skeleton = SkeletonOfNames({Symbol("root"), Symbol("shoulder"), Symbol("elbow"), Symbol("wrist"),
                                         Symbol("hand")},
                                        {-1, 0, 1, 2, 3});
    // Positions are relative to the parent: elbow and wrist each lie 1 along x from the bone above
    // and the hand 0.5, which puts the hand at (2.5, 1, 0) when nothing is turned.
    skeleton.mEntries[0].mLocalPos = Vector3(0, 1, 0);
    skeleton.mEntries[2].mLocalPos = Vector3(1, 0, 0);
    skeleton.mEntries[3].mLocalPos = Vector3(1, 0, 0);
    skeleton.mEntries[4].mLocalPos = Vector3(0.5f, 0, 0);
    // Comes after the positions are set, because the bind data is derived from them.
    skeleton.ComputeBindData();
    return skeleton;
}

// The solved place of a bone in the root's space, folding the solved locals of the bones above it (those
// the solver lacks keep their node's local).
Transform Solved(IKSkeleton& ik, SkeletonInstance& instance, const char* bone) {
    // Locals are gathered from the bone upwards and then folded from the top down. The named bone
    // must exist, since the result of FindNode is dereferenced unchecked.
    Transform world;
    std::vector<Transform> locals;
    for (Node* node = instance.FindNode(Symbol(bone))->mpNode.Get(); node && node != instance.GetRootNode();
         node = node->mpParent) {
        Transform local = node->mLocalXform;
        ik.GetJointTransform(node->mName, local);
        locals.push_back(local);
    }
    for (auto it = locals.rbegin(); it != locals.rend(); ++it) {
        // The translation is added before the rotation is updated, because a local offset is
        // turned by the bones above it and not by its own rotation. With a parent turned 90
        // degrees about z, a child at (1, 0, 0) lands on +y.
        world.mTrans = world.mTrans + world.mRot.Rotate(it->mTrans);
        world.mRot = world.mRot * it->mRot;
    }
    return world;
}

// The length counts the end bone itself: length 3 turns elbow and wrist, length 2 only the wrist,
// and 9, longer than the arm, may turn all but the hand. The goals lie within reach; for length 2
// the goal is 0.5 from the wrist at (2, 1, 0), exactly the hand's offset.
TEST(IKSkeletonTest, ChainsReachTheirGoalsAndOnlyTheirOwnBonesTurn) {
    struct Case {
        int32_t length;
        Vector3 goal;
        std::vector<const char*> still; // bones whose rotation stays the node's
    };
    const Case cases[] = {
        {3, Vector3(1.2f, 2.3f, 0.4f), {"root", "shoulder", "hand"}},
        {2, Vector3(2.3f, 1.4f, 0.0f), {"root", "shoulder", "elbow", "hand"}},
        {9, Vector3(-0.5f, 2.0f, 1.5f), {"hand"}},
    };
    for (const Case& c : cases) {
        Skeleton skeleton = Arm();
        InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
        ASSERT_NE(instance, nullptr);
        IKSkeleton_OpenTissue ik;
        ik.SetSkeletonInstance(instance.get());
        std::unique_ptr<IKChain> chain(ik.CreateChain(Symbol("hand"), c.length, false));
        chain->SetGoal(Transform(Quaternion(), c.goal));
        ik.Solve(instance.get());
        // Ten sweeps at most: long chains end near the goal, not always within the tolerance.
        ExpectVector(Solved(ik, *instance, "hand").mTrans, c.goal, 0.02f);
        for (const char* name : c.still) {
            Transform joint;
            // A bone the solver does not hold cannot have been turned by it, so it is passed over.
            if (!ik.GetJointTransform(Symbol(name), joint)) continue;
            EXPECT_TRUE(joint.mRot.Equals(instance->FindNode(Symbol(name))->mpNode->mLocalXform.mRot))
                << "length " << c.length << ", " << name;
        }
    }
}

TEST(IKSkeletonTest, EndBonesSnapOntoNearGoalsAndMatchTheGoalRotation) {
    struct Case {
        const char* what;
        // Distance from the hand to the goal along z. The snapping limit lies somewhere between
        // the two values used.
        float miss;
        bool snaps;
    };
    // Chain length 1: only the hand itself, so nothing but the correction can move it.
    const Case cases[] = {{"a near goal snaps", 0.002f, true}, {"a far goal does not", 0.01f, false}};
    for (const Case& c : cases) {
        Skeleton skeleton = Arm();
        InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
        Node* elbow = instance->FindNode(Symbol("elbow"))->mpNode.Get();
        // The bent elbow turns the hand's parent space away from the root's, so a correction
        // written into the hand's local without converting it would miss the goal.
        elbow->SetLocalRotation(Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.7f));
        IKSkeleton_OpenTissue ik;
        std::unique_ptr<IKChain> chain(ik.CreateChain(Symbol("hand"), 1, true));
        // Taken before Solve: this is where the hand must still be when the goal is too far to
        // snap.
        const Vector3 hand = Solved(ik, *instance, "hand").mTrans;
        const Quaternion turn = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.5f);
        const Vector3 goal = hand + Vector3(0, 0, c.miss);
        chain->SetGoal(Transform(turn, goal));
        ik.Solve(instance.get());
        const Transform solved = Solved(ik, *instance, "hand");
        ExpectVector(solved.mTrans, c.snaps ? goal : hand, 1e-5f);
        // A quaternion and its negative describe the same rotation, so the dot product may be 1 or
        // -1 and its size is compared.
        EXPECT_NEAR(std::fabs(solved.mRot.Dot(turn)), 1.0f, 1e-5f) << c.what;
        Transform wrist;
        ASSERT_TRUE(ik.GetJointTransform(Symbol("wrist"), wrist));
        // The correction may change only the hand's own local; the wrist above it must keep its
        // node's rotation.
        EXPECT_TRUE(wrist.mRot.Equals(instance->FindNode(Symbol("wrist"))->mpNode->mLocalXform.mRot));
    }
}

TEST(IKSkeletonTest, DrivenBonesKeepTheirSolveUntilARestartTakesThePoseAgain) {
    Skeleton skeleton = Arm();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    IKSkeleton_OpenTissue ik;
    std::unique_ptr<IKChain> chain(ik.CreateChain(Symbol("hand"), 3, false));
    // These are the two bones a chain of length 3 turns. The flag makes a later solve start them
    // from their last solution instead of the node's pose.
    for (const char* name : {"elbow", "wrist"}) instance->FindNode(Symbol(name))->mBoneFlags |= SklNodeData::eDrivenByIK;
    chain->SetGoal(Transform(Quaternion(), Vector3(1.0f, 2.5f, 0.5f)));
    ik.Solve(instance.get());
    Transform solvedElbow;
    ASSERT_TRUE(ik.GetJointTransform(Symbol("elbow"), solvedElbow));

    // The animation moves the elbow; the pose reaches a new goal exactly where the hand now is.
    Node* elbow = instance->FindNode(Symbol("elbow"))->mpNode.Get();
    elbow->SetLocalRotation(Quaternion::FromAxisAngle(Vector3(0, 0, 1), -0.4f));
    // This second solver never solves, so folding through it gives the nodes' own locals and with
    // them the hand of the animated pose.
    IKSkeleton_OpenTissue plain;
    std::unique_ptr<IKChain> probe(plain.CreateChain(Symbol("hand"), 1, false));
    const Vector3 animatedHand = Solved(plain, *instance, "hand").mTrans;
    chain->SetGoal(Transform(Quaternion(), animatedHand));

    // Without a restart the driven elbow starts from its last solve, so the solver must turn it again.
    ik.Solve(instance.get());
    Transform kept;
    ASSERT_TRUE(ik.GetJointTransform(Symbol("elbow"), kept));
    // Starting from the animated rotation would already meet the goal and leave the elbow equal to
    // its node; the difference shows that the start was the earlier solve.
    EXPECT_FALSE(kept.mRot.Equals(elbow->mLocalXform.mRot));
    ExpectVector(Solved(ik, *instance, "hand").mTrans, animatedHand, 0.05f);

    // A restart starts from the animated pose, which already reaches the goal: nothing turns.
    chain->RequestRestart();
    ik.Solve(instance.get());
    Transform restarted;
    ASSERT_TRUE(ik.GetJointTransform(Symbol("elbow"), restarted));
    EXPECT_TRUE(restarted.mRot.Equals(elbow->mLocalXform.mRot));
}

TEST(IKSkeletonTest, AChainLeavingItsSkeletonRebuildsAndBonesOutsideAnswerFalse) {
    Skeleton skeleton = Arm();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    auto ik = std::make_unique<IKSkeleton_OpenTissue>();
    // Held as a raw pointer because it is deleted by hand below, while its solver is still alive.
    IKChain* first = ik->CreateChain(Symbol("wrist"), 2, false);
    // No bone of the arm has this name; Solve must cope with such a chain and still serve the
    // other one.
    std::unique_ptr<IKChain> unknown(ik->CreateChain(Symbol("tail"), 2, false));
    ik->Solve(instance.get());
    Transform out;
    EXPECT_FALSE(ik->GetJointTransform(Symbol("tail"), out));
    // The hand exists in the skeleton but hangs below the chain's end bone, so the solver holds no
    // joint for it.
    EXPECT_FALSE(ik->GetJointTransform(Symbol("hand"), out));
    EXPECT_TRUE(ik->GetJointTransform(Symbol("wrist"), out));
    delete first;
    // Deleting a chain takes it off the solver's list and marks the joints as stale; they are
    // built anew at the next Solve, after which the wrist is no longer known.
    EXPECT_TRUE(ik->mbRebuild);
    EXPECT_EQ(ik->mChains.size(), 1u);
    ik->Solve(instance.get());
    EXPECT_FALSE(ik->GetJointTransform(Symbol("wrist"), out));
    ik.reset(); // the surviving chain outlives its skeleton
    unknown.reset();
}

} // namespace
