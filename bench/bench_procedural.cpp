// One solve of a four-bone limited chain through the IK skeleton (pose copied in from the skeleton instance,
// the descent, the end correction) against the same descent run straight on the kit's plain bone arrays from
// the same start pose; and the look-at of 100 hosts (each host's frame read from its node, the direction to
// its target, the constraint choice and the look rotation) against the same maths over plain arrays of
// positions and rotations.

#include "GameEngine/animation/IKSkeleton.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/ik/IkSolver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The static's initialiser runs on the first call only, so a benchmark can call this at its start
// whatever filter or order is used, and however often the library re-enters the function while it
// looks for an iteration count.
void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        return true;
    }();
    (void)started;
}

// root, then shoulder (ball), elbow (hinge), wrist (ball) and hand, each limited.
Skeleton Arm() {
    Skeleton skeleton;
    const char* names[] = {"root", "shoulder", "elbow", "wrist", "hand"};
    const Vector3 offsets[] = {{0, 1, 0}, {0, 0.2f, 0}, {1, 0, 0}, {0.9f, 0, 0}, {0.3f, 0, 0}};
    for (int32_t i = 0; i < 5; ++i) {
        Skeleton::Entry* entry = skeleton.mEntries.AddElement();
        entry->mJointName = Symbol(names[i]);
        // Each entry hangs from the one before it: the root (0) gets parent -1, the hand (4) gets
        // 3. The root's parent name stays unset.
        entry->mParentIndex = i - 1;
        if (i > 0) entry->mParentName = Symbol(names[i - 1]);
        entry->mLocalPos = offsets[i];
        for (int axis = 0; axis < 3; ++axis) entry->mConstraints.mAxisRange[axis] = TRange<float>{-1.2f, 1.2f};
    }
    // The elbow is entry 2. This follows the loop because it replaces the -1.2 to 1.2 the loop
    // gave axis 0 by 0 to 2.4, the same span but bending one way only; axes 1 and 2 keep the
    // loop's range.
    skeleton.mEntries[2].mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    skeleton.mEntries[2].mConstraints.mHingeAxis = Vector3(0, 0, 1);
    skeleton.mEntries[2].mConstraints.mAxisRange[0] = TRange<float>{0.0f, 2.4f};
    skeleton.ComputeBindData();
    return skeleton;
}

// Both solvers aim here. With no rotations the hand rests at (2.2, 1.2, 0) and the shoulder at (0,
// 1.2, 0). The goal is about 1.54 from the shoulder and the arm is 2.2 long, so the chain has to
// bend rather than just swing round.
const Vector3 kGoal(1.1f, 2.1f, 0.6f);

void BM_IkSolveThroughSkeleton(benchmark::State& state) {
    StartUp();
    Skeleton skeleton = Arm();
    SkeletonInstance* instance = skeleton.CreateInstance(nullptr, nullptr, nullptr);
    IKSkeleton_OpenTissue ik;
    std::unique_ptr<IKChain> chain(ik.CreateChain(Symbol("hand"), 4, false));
    chain->SetGoal(Transform(Quaternion(), kGoal));
    // One solve ahead of the loop keeps first-time work out of the measurement.
    ik.Solve(instance);
    for (auto _ : state) {
        ik.Solve(instance);
        Transform out;
        // The read-back is timed too: it builds a Symbol and asks for the joint by name, where the
        // plain version reads the rotation of bone 2 directly.
        benchmark::DoNotOptimize(ik.GetJointTransform(Symbol("shoulder"), out));
    }
    // The chain would otherwise live to the end of the function and so outlast the instance it was
    // solved on. The instance is a raw pointer owned here, given back while its skeleton still
    // exists.
    chain.reset();
    EngineDelete(instance);
}
BENCHMARK(BM_IkSolveThroughSkeleton);

void BM_IkSolvePlainArrays(benchmark::State& state) {
    ik::Skeleton kit;
    const Vector3 offsets[] = {{0, 1, 0}, {0, 0.2f, 0}, {1, 0, 0}, {0.9f, 0, 0}, {0.3f, 0, 0}};
    kit.AddBone(ik::Bone{}); // the instance root
    for (int32_t i = 0; i < 5; ++i) {
        ik::Bone bone;
        // Bone 0 is the extra instance root, so skeleton entry i becomes bone i + 1 and its parent
        // is bone i. The elbow, entry 2, is bone 3 under bone 2. The limits below must match those
        // in Arm() or the two solves stop being comparable.
        bone.mParent = i;
        bone.mRestPos = bone.mPos = ik::Vec3{offsets[i].x, offsets[i].y, offsets[i].z};
        for (auto& range : bone.mRanges) range = ik::Range{-1.2f, 1.2f};
        if (i == 2) {
            bone.mType = ik::JointType::eHinge;
            bone.mHingeAxis = ik::Vec3{0, 0, 1};
            bone.mRanges[0] = ik::Range{0.0f, 2.4f};
        }
        kit.AddBone(bone);
    }
    // Bone 5 is the hand; four bones counted back from it are the hand, wrist, elbow and shoulder.
    const int32_t chain = kit.AddChain(5, 4);
    kit.GetChain(chain).mGoal = ik::Vec3{kGoal.x, kGoal.y, kGoal.z};
    std::vector<ik::Quat> start;
    // Taken before the first solve. Without putting these back, each solve would start from the
    // last one's result instead of the same distance from the goal.
    for (int32_t b = 0; b < kit.GetBoneCount(); ++b) start.push_back(kit.GetBone(b).mRot);
    const ik::SolveSettings settings = IKSkeleton_OpenTissue::DefaultSettings();
    for (auto _ : state) {
        // The same start pose every solve, as the skeleton's copy-in gives it.
        for (int32_t b = 0; b < kit.GetBoneCount(); ++b) kit.GetBone(b).mRot = start[size_t(b)];
        kit.Solve(settings);
        benchmark::DoNotOptimize(kit.GetBone(2).mRot);
    }
}
BENCHMARK(BM_IkSolvePlainArrays);

constexpr int kHosts = 100;

// Host i sits 1.6 above a parent at x = i that is turned by 0.01 * i about y. The targets have no
// parent and stay near the origin, x from -3 to 3 and z from 5 to 9, so directions vary: host 3
// has its target about 20 degrees to the side, host 20 more than 70.
struct LookScene {
    std::vector<Ptr<Node>> parents, hosts, targets;
    LookScene() {
        for (int i = 0; i < kHosts; ++i) {
            Ptr<Node> parent, host, target;
            Node::Create(parent);
            Node::Create(host);
            Node::Create(target);
            parent->SetLocalTransform(Transform(Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.01f * float(i)),
                                                Vector3(float(i), 0, 0)));
            host->AttachTo(parent.Get());
            host->SetLocalPosition(Vector3(0, 1.6f, 0));
            target->SetLocalPosition(Vector3(float(i % 7) - 3.0f, 1.0f + float(i % 3), 5.0f + float(i % 5)));
            parents.push_back(parent);
            hosts.push_back(host);
            targets.push_back(target);
        }
    }
};

void BM_LookAtHundredHostsThroughNodes(benchmark::State& state) {
    StartUp();
    LookScene scene;
    Procedural_LookAt lookAt;
    // Points into lookAt's own array, so lookAt has to live as long as the loop.
    const Procedural_LookAt::Constraint* constraints = lookAt.mConstraints.GetData();
    const int32_t count = lookAt.mConstraints.GetSize();
    for (auto _ : state) {
        for (int i = 0; i < kHosts; ++i) {
            Node* host = scene.hosts[size_t(i)].Get();
            const Vector3 point = scene.targets[size_t(i)]->GetGlobalTransform().mTrans;
            const Quaternion saved = host->mLocalXform.mRot;
            // The direction must be measured in the host's frame without its own turn. If last
            // pass's look rotation stayed in, the new angles would be relative to it and the
            // result would change from pass to pass. The world frame is kept as a copy because the
            // saved rotation goes back straight after.
            host->SetLocalRotation(Quaternion());
            const Transform world = host->GetGlobalTransform();
            host->SetLocalRotation(saved);
            const Vector3 d = world.mRot.Conjugate().Rotate(point - world.mTrans);
            float yaw, pitch;
            Procedural_LookAt::ChooseAngles(d, constraints, count, -1, yaw, pitch);
            host->mLocalXform.mRot = Procedural_LookAt::LookRotation(yaw, pitch);
        }
        benchmark::DoNotOptimize(scene.hosts[0]->mLocalXform.mRot);
    }
}
BENCHMARK(BM_LookAtHundredHostsThroughNodes);

void BM_LookAtHundredHostsPlainArrays(benchmark::State& state) {
    StartUp();
    LookScene scene;
    // The hosts' parent frames and positions and the targets, copied out once.
    std::vector<Quaternion> parentRot(kHosts);
    std::vector<Vector3> hostPos(kHosts), targetPos(kHosts);
    std::vector<Quaternion> out(kHosts);
    for (int i = 0; i < kHosts; ++i) {
        const Transform& p = scene.parents[size_t(i)]->GetGlobalTransform();
        parentRot[size_t(i)] = p.mRot;
        // The host's place is worked out by hand from its parent's frame. The parent's rotation
        // alone is stored, as that is the host's world rotation once its own is set to identity.
        hostPos[size_t(i)] = p.mTrans + p.mRot.Rotate(scene.hosts[size_t(i)]->mLocalXform.mTrans);
        targetPos[size_t(i)] = scene.targets[size_t(i)]->GetGlobalTransform().mTrans;
    }
    // Degrees. One fixed pair of ranges stands here in place of the constraint list that
    // ChooseAngles is given.
    const float maxLr = 30, minLr = -30, maxUp = 35, minUp = -20;
    for (auto _ : state) {
        for (int i = 0; i < kHosts; ++i) {
            const Vector3 d = parentRot[size_t(i)].Conjugate().Rotate(targetPos[size_t(i)] - hostPos[size_t(i)]);
            float h = d.x * d.x + d.z * d.z;
            // A target straight above or below leaves no horizontal length, and 1 avoids the
            // division by zero.
            h = h < 1e-20f ? 1.0f : std::sqrt(h);
            // acos yields 0 to 180 degrees, so the sign of d.x supplies the side. For d = (3, 0,
            // 4), h is 5 and acos(0.8) is 36.9 degrees, later cut to 30. The min keeps a ratio
            // rounded above 1 from giving NaN.
            const float yaw = (d.x > 0 ? 1.0f : d.x < 0 ? -1.0f : 0.0f) * std::acos(std::min(1.0f, d.z / h)) * 57.295776f;
            float l = d.LengthSquared();
            l = l < 1e-20f ? 1.0f : std::sqrt(l);
            const float pitch = std::asin(std::clamp(d.y / l, -1.0f, 1.0f)) * 57.295776f;
            Quaternion q;
            // Pitch is limited while up is still positive and negated afterwards, so 35 is the
            // upward limit: d = (0, 3, 4) gives 36.9 degrees, cut to 35 and passed as about -0.61
            // radians.
            q.SetEuler(-std::clamp(pitch, minUp, maxUp) * 0.017453292f, std::clamp(yaw, minLr, maxLr) * 0.017453292f,
                       0.0f);
            out[size_t(i)] = q;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LookAtHundredHostsPlainArrays);

} // namespace
