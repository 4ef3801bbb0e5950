#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The inverse-kinematics kit beneath the engine's IK skeleton: bones with rest transforms and joint limits,
// chains from an ancestor bone to an end bone with a goal position, and a cyclic coordinate descent that
// turns the chain's joints (nearest the end first) until the end bone's origin reaches the goal. Headless
// and deterministic: the same bones, pose and goals always give the same result. Main thread only.
namespace ik {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// x, y, z, w; the identity by default. Products apply the right operand first.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

Quat Mul(const Quat& a, const Quat& b);
Vec3 Rotate(const Quat& q, const Vec3& v);
Quat Conjugate(const Quat& q);
Quat Normalized(const Quat& q);
Quat FromAxisAngle(const Vec3& unitAxis, float angle);
// Rotation by ax about x, then ay about y, then az about z (q = qz qy qx).
Quat FromEuler(float ax, float ay, float az);
// The inverse of FromEuler, ay within [-pi/2, pi/2].
void ToEuler(const Quat& q, float& ax, float& ay, float& az);

enum class JointType : int32_t { eHinge = 0, eBall = 1 };

struct Range {
    float mMin = -3.1415927f;
    float mMax = 3.1415927f;
};

// A joint's limits bound its turn away from the rest rotation (local = rest x offset). A ball joint bounds
// the offset's angles about x, y and z (FromEuler's order) by the three ranges; a hinge turns about its axis
// (in its own frame) only, by an angle within the first range.
struct Bone {
    std::string mName;
    int32_t mParent = -1;   // -1 for a root; roots never turn
    Vec3 mRestPos;
    Quat mRestRot;
    JointType mType = JointType::eBall;
    Vec3 mHingeAxis{0.0f, 1.0f, 0.0f};
    Range mRanges[3];
    Vec3 mPos; // current local transform
    Quat mRot;
    Vec3 mWorldPos; // valid after UpdateWorld or a solve
    Quat mWorldRot;
};

// Ten fields, in this order: descent mode (1, the only one); start from the rest pose (false: from the
// current pose); iterations at most; goal tolerance; a sweep whose largest joint turn is below this angle
// stops; a sweep that brings the end closer by less than this stops; a lever shorter than this turns
// nothing; the largest turn of one joint in one step, in half turns; the part of each step held back; the
// limits applied after every step.
struct SolveSettings {
    int32_t mMode = 1;
    bool mbFromRest = false;
    int32_t mMaxIterations = 10;
    float mGoalTolerance = 0.001f;
    float mMinStepAngle = 1e-5f;
    float mMinImprovement = 1e-5f;
    float mDegenerateLength = 1e-4f;
    float mMaxStepTurns = 0.5f;
    float mDamping = 0.0f;
    bool mbApplyLimits = true;
};

struct Chain {
    int32_t mFirst = -1; // the chain's top bone (an ancestor of the end bone, or the end bone)
    int32_t mEnd = -1;
    Vec3 mGoal;
    // Filled by a solve: sweeps run and the end's distance from the goal after them.
    int32_t mIterations = 0;
    float mError = 0.0f;
};

class Skeleton {
public:
    // Bones are added parents first; answers the new bone's index.
    int32_t AddBone(const Bone& bone);
    int32_t FindBone(const std::string& name) const;
    // The chain from the bone `length - 1` parents above the end (the top bone when the walk runs out) to the
    // end; -1 for an unknown end bone.
    int32_t AddChain(int32_t endBone, int32_t length);
    void Clear();

    Bone& GetBone(int32_t index) { return mBones[size_t(index)]; }
    const Bone& GetBone(int32_t index) const { return mBones[size_t(index)]; }
    int32_t GetBoneCount() const { return int32_t(mBones.size()); }
    Chain& GetChain(int32_t index) { return mChains[size_t(index)]; }
    int32_t GetChainCount() const { return int32_t(mChains.size()); }

    // World transforms of every bone from the local ones (roots sit where their local transform puts them).
    void UpdateWorld();
    // Solves every chain in the order they were added, then leaves the world transforms valid.
    void Solve(const SolveSettings& settings);
    // Keeps the offset of one bone within its limits.
    static Quat ApplyLimits(const Bone& bone, const Quat& local);

private:
    void SolveChain(Chain& chain, const SolveSettings& settings);
    void UpdateWorldFrom(int32_t bone);

    std::vector<Bone> mBones;
    std::vector<Chain> mChains;
    std::vector<int32_t> mJoints; // scratch: the turning joints of the chain being solved, end first
};

} // namespace ik
