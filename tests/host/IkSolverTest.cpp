/*
 * Checks an inverse kinematics solver on small skeletons built in code. Each test adds bones, adds
 * a chain ending at one of them, sets the chain's goal, calls Solve and reads the resulting pose
 * back from the bones. The results are held against a separate grid search over joint angles,
 * against the joint limits, against the set of bones a chain may turn, and against a second
 * identical run. Random goals come from generators with fixed seeds, so a failure can be repeated.
 */
#include "Host/ik/IkSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using ik::Bone;
using ik::JointType;
using ik::Quat;
using ik::Vec3;

float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Starts the bone at its rest position with its hinge about z. Only the first range is filled in,
// which is the one a hinge uses; a ball joint that needs limits on its other two angles must have
// them set by the caller.
Bone MakeBone(const char* name, int32_t parent, Vec3 restPos, JointType type, float min0, float max0) {
    Bone bone;
    bone.mName = name;
    bone.mParent = parent;
    bone.mRestPos = restPos;
    bone.mPos = restPos;
    bone.mType = type;
    bone.mHingeAxis = Vec3{0.0f, 0.0f, 1.0f};
    bone.mRanges[0] = {min0, max0};
    return bone;
}

// A root, then `lengths.size()` hinged bones along x, each turning about z within [min, max]; the last is the
// end bone (it only marks where the chain ends).
ik::Skeleton PlanarArm(const std::vector<float>& lengths, float min, float max) {
    ik::Skeleton skeleton;
    skeleton.AddBone(MakeBone("root", -1, Vec3{}, JointType::eBall, -3.1415927f, 3.1415927f));
    int32_t parent = 0;
    float along = 0.0f;
    for (size_t i = 0; i < lengths.size(); ++i) {
        parent = skeleton.AddBone(MakeBone(("b" + std::to_string(i)).c_str(), parent, Vec3{along, 0.0f, 0.0f},
                                           JointType::eHinge, min, max));
        // Rest positions are relative to the parent, so this is the length of the previous bone
        // and not a running total. For lengths {1, 0.6} the offsets are 0, 1 and 0.6, which puts
        // the end 1.6 from the root.
        along = lengths[i];
    }
    skeleton.AddBone(MakeBone("end", parent, Vec3{along, 0.0f, 0.0f}, JointType::eHinge, 0.0f, 0.0f));
    return skeleton;
}

// The nearest the end of a planar hinged arm gets to the goal over a grid of joint angles. Joint k's world
// angle is (k + 1) * min plus the sum of the first k + 1 grid steps, so one table per joint of the cosine and sine
// of every such sum serves the whole grid, and the search walks it depth first from the partial sums.
float BruteForceError(const std::vector<float>& lengths, float min, float max, const Vec3& goal, int steps) {
    // Needs at least one length and one step. The largest sum of grid steps is joints * steps,
    // hence the extra entry: 2 joints at 720 steps need 1441 sums per joint.
    const size_t joints = lengths.size();
    const size_t sums = joints * size_t(steps) + 1;
    const float step = (max - min) / float(steps);
    std::vector<float> cosines(joints * sums), sines(joints * sums);
    for (size_t k = 0; k < joints; ++k)
        for (size_t sum = 0; sum < sums; ++sum) {
            const float angle = float(k + 1) * min + float(sum) * step;
            cosines[k * sums + sum] = lengths[k] * std::cos(angle);
            sines[k * sums + sum] = lengths[k] * std::sin(angle);
        }
    float bestSquared = 1e30f;
    // A lambda cannot name itself, so it receives itself as the first argument in order to
    // recurse.
    const auto search = [&](const auto& self, size_t k, size_t sum, float x, float y) -> void {
        // Starting the row at the partial sum makes c[i] the entry for sum + i. At joint k the sum
        // is at most k * steps, so the index stays within (k + 1) * steps and never leaves the
        // row.
        const float* c = &cosines[k * sums + sum];
        const float* s = &sines[k * sums + sum];
        for (int i = 0; i <= steps; ++i) {
            const float nx = x + c[i], ny = y + s[i];
            if (k + 1 < joints) {
                self(self, k + 1, sum + size_t(i), nx, ny);
            } else {
                // Squared distances are compared, leaving one square root for the end. The arm
                // stays in the plane z = 0, so a goal off that plane adds a fixed goal.z squared.
                const float dx = nx - goal.x, dy = ny - goal.y;
                bestSquared = std::min(bestSquared, dx * dx + dy * dy + goal.z * goal.z);
            }
        }
    };
    search(search, 0, 0, 0.0f, 0.0f);
    return std::sqrt(bestSquared);
}

// Random goals for free arms; for limited arms, goals a pose within the limits reaches (from the straight
// rest pose a descent may fold the wrong way into a pocket the limits close, which no search from there
// leaves).
TEST(IkSolverTest, TheDescentGetsAsCloseAsABruteForceSearchOverJointAngles) {
    struct Case {
        std::vector<float> lengths;
        float min, max;
        bool reachable;
    };
    const Case cases[] = {
        {{1.0f, 1.0f}, -3.1415927f, 3.1415927f, false},
        {{1.0f, 0.6f}, -1.5f, 1.5f, false},
        {{0.8f, 0.7f, 0.5f}, -3.1415927f, 3.1415927f, false},
        {{0.8f, 0.7f, 0.5f}, -1.2f, 1.2f, true},
        {{1.0f, 1.0f, 1.0f}, -0.5f, 2.0f, true},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2.5f, 2.5f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Case& c : cases) {
        for (int g = 0; g < 12; ++g) {
            // Drawn for the reachable cases too, where it is then overwritten. Removing or
            // reordering a draw shifts every later goal. Coordinates up to 2.5 put some goals
            // beyond an arm's reach, which is why the solver is compared with the grid search and
            // not with zero.
            Vec3 goal{coordinate(random), coordinate(random), 0.0f};
            if (c.reachable) {
                float angle = 0.0f;
                goal = Vec3{};
                for (float length : c.lengths) {
                    // Each joint turns relative to its parent, so the angles add up along the arm.
                    // Every single increment stays within [min, max], even where the sum does not.
                    angle += c.min + (c.max - c.min) * unit(random);
                    goal.x += length * std::cos(angle);
                    goal.y += length * std::sin(angle);
                }
            }
            ik::Skeleton arm = PlanarArm(c.lengths, c.min, c.max);
            const int32_t end = arm.FindBone("end");
            // The length counts the end bone as well: two lengths give a chain of 3, made of b0,
            // b1 and the end, with the root left out.
            const int32_t chain = arm.AddChain(end, int32_t(c.lengths.size()) + 1);
            arm.GetChain(chain).mGoal = goal;
            ik::SolveSettings settings;
            settings.mMaxIterations = 40;
            arm.Solve(settings);
            const float solved = Distance(arm.GetBone(end).mWorldPos, goal);
            // The grid has (steps + 1) to the power of joints points, so three joints get coarser
            // steps: 721 squared is about 520,000 and 91 cubed about 754,000.
            const float brute = BruteForceError(c.lengths, c.min, c.max, goal, c.lengths.size() == 2 ? 720 : 90);
            // One-sided on purpose: the solver is not tied to grid angles and may come closer than
            // the search does.
            EXPECT_LE(solved, brute + 0.08f) << "arm of " << c.lengths.size() << " bones, goal " << goal.x << ", "
                                             << goal.y;
            // The error stored in the chain must describe the final pose, not the one before the
            // last step.
            EXPECT_NEAR(arm.GetChain(chain).mError, solved, 1e-5f);
        }
    }
}

TEST(IkSolverTest, EveryLimitHoldsOnRandomGoals) {
    ik::Skeleton skeleton;
    skeleton.AddBone(MakeBone("root", -1, Vec3{}, JointType::eBall, 0, 0));
    Bone shoulder = MakeBone("shoulder", 0, Vec3{0.0f, 1.0f, 0.0f}, JointType::eBall, -0.7f, 0.4f);
    shoulder.mRanges[1] = {-0.3f, 1.1f};
    shoulder.mRanges[2] = {-1.0f, 0.2f};
    // A rest rotation other than identity shows whether the limits are measured from the rest pose
    // or from zero.
    shoulder.mRestRot = ik::FromEuler(0.1f, 0.2f, 0.0f);
    shoulder.mRot = shoulder.mRestRot;
    const int32_t s = skeleton.AddBone(shoulder);
    Bone elbow = MakeBone("elbow", s, Vec3{1.0f, 0.0f, 0.0f}, JointType::eHinge, 0.0f, 2.2f);
    // This axis is not of unit length. The check below reads the axis back from the skeleton and
    // treats it as a unit vector.
    elbow.mHingeAxis = Vec3{0.0f, 1.0f, 1.0f};
    const int32_t e = skeleton.AddBone(elbow);
    Bone wrist = MakeBone("wrist", e, Vec3{0.8f, 0.0f, 0.0f}, JointType::eBall, -0.2f, 0.2f);
    wrist.mRanges[1] = {-0.5f, 0.5f};
    wrist.mRanges[2] = {-0.1f, 0.9f};
    const int32_t w = skeleton.AddBone(wrist);
    const int32_t hand = skeleton.AddBone(MakeBone("hand", w, Vec3{0.3f, 0.0f, 0.0f}, JointType::eBall, 0, 0));
    const int32_t chain = skeleton.AddChain(hand, 4);
    // Four bones counted back from the hand are hand, wrist, elbow and shoulder, so the chain must
    // start at the shoulder.
    ASSERT_EQ(skeleton.GetChain(chain).mFirst, s);

    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (int g = 0; g < 500; ++g) {
        // The arm reaches at most 1 + 0.8 + 0.3 = 2.1 from the shoulder, so many of these goals
        // cannot be met; the limits must hold for those as well.
        skeleton.GetChain(chain).mGoal = Vec3{coordinate(random), coordinate(random), coordinate(random)};
        skeleton.Solve(ik::SolveSettings{});
        for (int32_t b : {s, e, w}) {
            const Bone& bone = skeleton.GetBone(b);
            // The turn away from the rest pose, which is what the ranges limit. A bone still at
            // rest gives the identity.
            const Quat offset = ik::Mul(ik::Conjugate(bone.mRestRot), bone.mRot);
            if (bone.mType == JointType::eHinge) {
                // Nothing but a turn about the hinge axis, within its range.
                const Vec3& axis = bone.mHingeAxis;
                const float along = offset.x * axis.x + offset.y * axis.y + offset.z * axis.z;
                // The cross product of the offset's vector part with the axis, which is zero when
                // the two are parallel, so its length measures any turn about another axis.
                const float cx = offset.y * axis.z - offset.z * axis.y, cy = offset.z * axis.x - offset.x * axis.z,
                            cz = offset.x * axis.y - offset.y * axis.x;
                const float off = std::sqrt(cx * cx + cy * cy + cz * cz);
                EXPECT_LT(off, 1e-4f) << "goal " << g;
                // A turn by t about a unit axis has w = cos(t / 2) and sin(t / 2) along the axis.
                // For t = 2.2 those are about 0.454 and 0.891, and atan2 gives 1.1, half the
                // angle.
                const float angle = 2.0f * std::atan2(along, offset.w);
                EXPECT_GE(angle, bone.mRanges[0].mMin - 1e-4f) << "goal " << g;
                EXPECT_LE(angle, bone.mRanges[0].mMax + 1e-4f) << "goal " << g;
            } else {
                float a[3];
                ik::ToEuler(offset, a[0], a[1], a[2]);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_GE(a[i], bone.mRanges[i].mMin - 1e-3f) << bone.mName << " axis " << i << " goal " << g;
                    EXPECT_LE(a[i], bone.mRanges[i].mMax + 1e-3f) << bone.mName << " axis " << i << " goal " << g;
                }
            }
        }
    }
}

TEST(IkSolverTest, ChainLengthDecidesWhichBonesTurnAndTheRootNeverDoes) {
    struct Case {
        int32_t length;
        std::vector<bool> turns; // root, b0, b1, b2, end
    };
    const Case cases[] = {
        {1, {false, false, false, false, false}},
        {2, {false, false, false, true, false}},
        {3, {false, false, true, true, false}},
        {9, {false, true, true, true, false}},
    };
    for (const Case& c : cases) {
        ik::Skeleton arm = PlanarArm({1.0f, 1.0f, 1.0f}, -3.1415927f, 3.1415927f);
        // Gives the root a rotation of its own, so the comparison would also notice the solver
        // resetting it to identity.
        arm.GetBone(0).mRot = ik::FromEuler(0.0f, 0.3f, 0.0f);
        const int32_t chain = arm.AddChain(arm.FindBone("end"), c.length);
        // The end has index 4, so lengths 1, 2 and 3 start at 4, 3 and 2. Length 9 would start at
        // -4 and is held at 0, the root, which still must not turn.
        EXPECT_EQ(arm.GetChain(chain).mFirst, std::max(0, arm.FindBone("end") - (c.length - 1)));
        arm.GetChain(chain).mGoal = Vec3{0.5f, 1.5f, -0.4f};
        std::vector<Bone> before;
        for (int32_t b = 0; b < arm.GetBoneCount(); ++b) before.push_back(arm.GetBone(b));
        arm.Solve(ik::SolveSettings{});
        for (int32_t b = 0; b < arm.GetBoneCount(); ++b) {
            const Bone& now = arm.GetBone(b);
            // Compares bits, so even the smallest change counts as a turn, and a bone outside the
            // chain must be left exactly as it was.
            const bool turned = std::memcmp(&now.mRot, &before[size_t(b)].mRot, sizeof(Quat)) != 0;
            EXPECT_EQ(turned, c.turns[size_t(b)]) << "length " << c.length << ", bone " << now.mName;
            EXPECT_EQ(std::memcmp(&now.mPos, &before[size_t(b)].mPos, sizeof(Vec3)), 0);
        }
    }
}

TEST(IkSolverTest, SolvesAreDeterministicAndStopWithinTheTolerance) {
    // Builds everything anew on each call, so the two runs share no state and any difference must
    // come from the solver itself.
    auto solve = [] {
        ik::Skeleton arm = PlanarArm({1.0f, 0.7f, 0.4f}, -2.0f, 2.0f);
        const int32_t chain = arm.AddChain(arm.FindBone("end"), 4);
        arm.GetChain(chain).mGoal = Vec3{0.9f, 1.1f, 0.0f};
        arm.Solve(ik::SolveSettings{});
        return arm;
    };
    ik::Skeleton first = solve();
    ik::Skeleton second = solve();
    for (int32_t b = 0; b < first.GetBoneCount(); ++b)
        EXPECT_EQ(std::memcmp(&first.GetBone(b).mRot, &second.GetBone(b).mRot, sizeof(Quat)), 0);
    // The goal is about 1.42 from the root and the arm is 2.1 long, so it can be reached and a
    // small error is a fair demand. Index 0 is the only chain added.
    EXPECT_LE(first.GetChain(0).mError, 0.001f);
    EXPECT_LE(first.GetChain(0).mIterations, 10);
}

} // namespace
