/*
 * Bends chains of bones so that their end bones reach for goal points, by cyclic coordinate
 * descent: each joint in turn swings the end towards the goal, and sweeps repeat until the error
 * or the progress is small. Bones hold a local pose and a world pose derived from it; Solve
 * refreshes the world poses, works through the chains in order and refreshes again. AddBone keeps
 * parents ahead of their children, and the world updates rely on that. Bones and chains refer to
 * each other by index. Angles are in radians, and the rotation helpers expect unit quaternions and
 * unit axes.
 */
#include "Host/ik/IkSolver.h"

#include <algorithm>
#include <cmath>

namespace ik {

namespace {

constexpr float kPi = 3.14159265f;

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// The turn about the unit axis that the rotation holds, within (-pi, pi].
float TwistAngle(const Quat& q, const Vec3& axis) {
    // The doubled atan2 spans -2 pi to 2 pi, because q and -q are the same rotation; folding gives
    // both one answer. For q = (0, 0, 0, -1) it yields 2 pi, which folds to 0.
    float angle = 2.0f * std::atan2(q.x * axis.x + q.y * axis.y + q.z * axis.z, q.w);
    if (angle > kPi) angle -= 2.0f * kPi;
    if (angle <= -kPi) angle += 2.0f * kPi;
    return angle;
}

// The angle between two rotations (0 to pi).
float TurnBetween(const Quat& a, const Quat& b) {
    // The absolute value treats q and -q as equal; the cap keeps rounding above 1 from making acos
    // return NaN.
    const float d = std::min(1.0f, std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w));
    return 2.0f * std::acos(d);
}

} // namespace

// The product applies r first, then q, so parent times local gives world.
Quat Mul(const Quat& q, const Quat& r) {
    return Quat{q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y + q.y * r.w + q.z * r.x - q.x * r.z,
                q.w * r.z + q.z * r.w + q.x * r.y - q.y * r.x, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}

Vec3 Rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = Scale(Cross(u, v), 2.0f);
    return Add(Add(v, Scale(t, q.w)), Cross(u, t));
}

// This is the inverse only for a unit quaternion.
Quat Conjugate(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }

Quat Normalized(const Quat& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (s < 1e-20f) return Quat{};
    const float k = 1.0f / std::sqrt(s);
    return Quat{q.x * k, q.y * k, q.z * k, q.w * k};
}

Quat FromAxisAngle(const Vec3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

Quat FromEuler(float ax, float ay, float az) {
    const Quat qx = FromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, ax);
    const Quat qy = FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, ay);
    const Quat qz = FromAxisAngle(Vec3{0.0f, 0.0f, 1.0f}, az);
    // Turns about x first, then y, then z; ToEuler reads the angles back in the same order.
    return Normalized(Mul(qz, Mul(qy, qx)));
}

void ToEuler(const Quat& q, float& ax, float& ay, float& az) {
    const float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    const float r10 = 2.0f * (q.x * q.y + q.w * q.z);
    const float r20 = 2.0f * (q.x * q.z - q.w * q.y);
    const float r21 = 2.0f * (q.y * q.z + q.w * q.x);
    const float r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    // The y angle comes back within -pi/2 to pi/2 only. A pure y turn of 120 degrees reads as x
    // 180, y 60, z 180, so ranges apply to those values.
    ay = std::asin(std::clamp(-r20, -1.0f, 1.0f));
    if (std::fabs(r20) > 0.99999f) {
        // Gimbal lock: the x and z turns share one axis; give it all to x.
        const float r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
        const float r12 = 2.0f * (q.y * q.z - q.w * q.x);
        ax = std::atan2(-r12, r11);
        az = 0.0f;
        return;
    }
    ax = std::atan2(r21, r22);
    az = std::atan2(r10, r00);
}

int32_t Skeleton::AddBone(const Bone& bone) {
    Bone added = bone;
    // A parent must already be in the list; any other index, the bone's own included, makes it a
    // root. This lets UpdateWorld finish in one pass.
    if (added.mParent >= int32_t(mBones.size())) added.mParent = -1;
    const float axis = Length(added.mHingeAxis);
    added.mHingeAxis = axis > 1e-6f ? Scale(added.mHingeAxis, 1.0f / axis) : Vec3{0.0f, 1.0f, 0.0f};
    added.mRestRot = Normalized(added.mRestRot);
    mBones.push_back(added);
    return int32_t(mBones.size()) - 1;
}

int32_t Skeleton::FindBone(const std::string& name) const {
    for (size_t i = 0; i < mBones.size(); ++i)
        if (mBones[i].mName == name) return int32_t(i);
    return -1;
}

int32_t Skeleton::AddChain(int32_t endBone, int32_t length) {
    if (endBone < 0 || endBone >= int32_t(mBones.size())) return -1;
    int32_t first = endBone;
    // Climbs at most length - 1 parents and stops early at a root; a length of 1 or less leaves
    // just the end bone.
    for (int32_t i = 1; i < length && mBones[size_t(first)].mParent >= 0; ++i) first = mBones[size_t(first)].mParent;
    Chain chain;
    chain.mFirst = first;
    chain.mEnd = endBone;
    // The goal starts at the end bone's stored world position, which is as current as the last
    // world update.
    chain.mGoal = mBones[size_t(endBone)].mWorldPos;
    mChains.push_back(chain);
    return int32_t(mChains.size()) - 1;
}

void Skeleton::Clear() {
    mBones.clear();
    mChains.clear();
}

// Updates this one bone, not its children; the parent's world pose must be current already.
void Skeleton::UpdateWorldFrom(int32_t index) {
    Bone& bone = mBones[size_t(index)];
    if (bone.mParent < 0) {
        bone.mWorldPos = bone.mPos;
        bone.mWorldRot = bone.mRot;
        return;
    }
    const Bone& parent = mBones[size_t(bone.mParent)];
    bone.mWorldPos = Add(parent.mWorldPos, Rotate(parent.mWorldRot, bone.mPos));
    bone.mWorldRot = Mul(parent.mWorldRot, bone.mRot);
}

void Skeleton::UpdateWorld() {
    for (int32_t i = 0; i < int32_t(mBones.size()); ++i) UpdateWorldFrom(i);
}

Quat Skeleton::ApplyLimits(const Bone& bone, const Quat& local) {
    // Limits are measured from the rest rotation, so a range around 0 is a range around the rest
    // pose.
    const Quat offset = Normalized(Mul(Conjugate(bone.mRestRot), local));
    if (bone.mType == JointType::eHinge) {
        const float angle = std::clamp(TwistAngle(offset, bone.mHingeAxis), bone.mRanges[0].mMin, bone.mRanges[0].mMax);
        return Normalized(Mul(bone.mRestRot, FromAxisAngle(bone.mHingeAxis, angle)));
    }
    float a[3];
    ToEuler(offset, a[0], a[1], a[2]);
    for (int i = 0; i < 3; ++i) a[i] = std::clamp(a[i], bone.mRanges[i].mMin, bone.mRanges[i].mMax);
    return Normalized(Mul(bone.mRestRot, FromEuler(a[0], a[1], a[2])));
}

void Skeleton::Solve(const SolveSettings& settings) {
    UpdateWorld();
    for (Chain& chain : mChains) SolveChain(chain, settings);
    // Brings along the bones that hang off the solved paths, which SolveChain does not update.
    UpdateWorld();
}

void Skeleton::SolveChain(Chain& chain, const SolveSettings& settings) {
    chain.mIterations = 0;
    // The path from the top bone down to the end; the joints turn end first.
    mJoints.clear();
    for (int32_t b = chain.mEnd;; b = mBones[size_t(b)].mParent) {
        mJoints.push_back(b);
        if (b == chain.mFirst || mBones[size_t(b)].mParent < 0) break;
    }
    std::reverse(mJoints.begin(), mJoints.end());
    const size_t pathLength = mJoints.size();
    if (settings.mbFromRest)
        for (int32_t b : mJoints) {
            mBones[size_t(b)].mPos = mBones[size_t(b)].mRestPos;
            mBones[size_t(b)].mRot = mBones[size_t(b)].mRestRot;
        }
    for (int32_t b : mJoints) UpdateWorldFrom(b);

    const Bone& end = mBones[size_t(chain.mEnd)];
    float error = Length(Sub(chain.mGoal, end.mWorldPos));
    // A setting of 0.25 allows 45 degrees a step; with damping 0.2, a wanted turn of 90 degrees
    // becomes 45 * 0.8 = 36.
    const float maxStep = std::max(0.0f, settings.mMaxStepTurns) * kPi;
    const float keep = 1.0f - std::clamp(settings.mDamping, 0.0f, 1.0f);
    for (int32_t iteration = 0; iteration < settings.mMaxIterations && error > settings.mGoalTolerance; ++iteration) {
        float largestTurn = 0.0f;
        // The decrement comes before the body, so the end bone is skipped: its own turn cannot
        // move its position. With four bones, k runs 2, 1, 0.
        for (size_t k = pathLength - 1; k-- > 0;) {
            Bone& joint = mBones[size_t(mJoints[k])];
            // A root stays as it is; the code below needs a parent's world rotation.
            if (joint.mParent < 0) continue;
            const Vec3 toEnd = Sub(end.mWorldPos, joint.mWorldPos);
            const Vec3 toGoal = Sub(chain.mGoal, joint.mWorldPos);
            if (Length(toEnd) < settings.mDegenerateLength || Length(toGoal) < settings.mDegenerateLength) continue;
            const Bone& parent = mBones[size_t(joint.mParent)];
            Quat local;
            if (joint.mType == JointType::eHinge) {
                // Turn about the hinge by the angle between the two levers seen along its axis.
                const Vec3 axis = Rotate(joint.mWorldRot, joint.mHingeAxis);
                const Vec3 a = Sub(toEnd, Scale(axis, Dot(toEnd, axis)));
                const Vec3 b = Sub(toGoal, Scale(axis, Dot(toGoal, axis)));
                if (Length(a) < settings.mDegenerateLength || Length(b) < settings.mDegenerateLength) continue;
                // A signed angle about the axis; the lever lengths cancel out in atan2.
                float angle = std::atan2(Dot(axis, Cross(a, b)), Dot(a, b));
                angle = std::clamp(angle, -maxStep, maxStep) * keep;
                const Quat offset = Mul(Conjugate(joint.mRestRot), joint.mRot);
                // The limits apply to the total turn from rest, not to this step. A joint at 170
                // degrees turned by 30 gives 200, folded to -160.
                float turned = TwistAngle(Normalized(offset), joint.mHingeAxis) + angle;
                if (turned > kPi) turned -= 2.0f * kPi;
                if (turned <= -kPi) turned += 2.0f * kPi;
                if (settings.mbApplyLimits)
                    turned = std::clamp(turned, joint.mRanges[0].mMin, joint.mRanges[0].mMax);
                local = Normalized(Mul(joint.mRestRot, FromAxisAngle(joint.mHingeAxis, turned)));
            } else {
                const Vec3 cross = Cross(toEnd, toGoal);
                const float sine = Length(cross);
                // Parallel levers give no axis to turn about, whether the goal lies straight ahead
                // or straight behind.
                if (sine < 1e-12f) continue;
                float angle = std::atan2(sine, Dot(toEnd, toGoal));
                angle = std::min(angle, maxStep) * keep;
                const Quat turn = FromAxisAngle(Scale(cross, 1.0f / sine), angle);
                // The turn is in world space, so it goes in front of the world rotation; the
                // parent's inverse then brings the result back to local.
                local = Normalized(Mul(Conjugate(parent.mWorldRot), Mul(turn, joint.mWorldRot)));
                if (settings.mbApplyLimits) local = ApplyLimits(joint, local);
            }
            // Taken after the limits and before the old rotation is overwritten, so a joint held
            // at its limit counts as still.
            largestTurn = std::max(largestTurn, TurnBetween(local, joint.mRot));
            joint.mRot = local;
            // Refreshes the path from this joint down, since the next joint up aims with the end's
            // new position.
            for (size_t j = k; j < pathLength; ++j) UpdateWorldFrom(mJoints[j]);
        }
        ++chain.mIterations;
        const float next = Length(Sub(chain.mGoal, end.mWorldPos));
        const float gain = error - next;
        error = next;
        // A sweep that moved the end away may still lead on (limits turn joints the long way round).
        if (largestTurn < settings.mMinStepAngle || std::fabs(gain) < settings.mMinImprovement) break;
    }
    // The distance after the last sweep, which need not be the smallest one reached.
    chain.mError = error;
}

} // namespace ik
