/*
 * Flattens the enabled affectors of a list into one summed force and plain arrays of attractors,
 * kill planes, kill counters and collision planes. List changes only raise mbRebuild; Rebuild does
 * the work, and GetParams hands out pointers into the arrays. Rebuild must therefore run before
 * GetParams, and the pointers last only until the arrays are next rebuilt.
 */
#include "GameEngine/particles/ParticleAffectorSet.h"

#include "GameEngine/particles/ParticleAffector.h"

#include <algorithm>
#include <cmath>

void ParticleAffectorSet::AddAffector(ParticleAffector* affector) {
    mAffectors.push_back(affector);
    mbRebuild = true;
}

void ParticleAffectorSet::RemoveAffector(ParticleAffector* affector) {
    const auto end = std::remove(mAffectors.begin(), mAffectors.end(), affector);
    if (end == mAffectors.end()) return;
    mAffectors.erase(end, mAffectors.end());
    mbRebuild = true;
}

namespace {

// Extents are half sizes along the matrix's first three rows, and the fourth row is the centre:
// with rows of length 1, an extent of 0.5 spans 1 unit.
Vector3 Corner(const Matrix4& m, const Vector3& e, float sx, float sy, float sz) {
    return Vector3(m[3][0] + sx * e.x * m[0][0] + sy * e.y * m[1][0] + sz * e.z * m[2][0],
                   m[3][1] + sx * e.x * m[0][1] + sy * e.y * m[1][1] + sz * e.z * m[2][1],
                   m[3][2] + sx * e.x * m[0][2] + sy * e.y * m[1][2] + sz * e.z * m[2][2]);
}

} // namespace

void ParticleAffectorSet::Rebuild() {
    if (!mbRebuild) return;
    mForce = Vector3();
    mAttractors.clear();
    mKillPlanes.clear();
    mCollisionPlanes.clear();
    mKillCounters.clear();
    for (const ParticleAffector* affector : mAffectors) {
        const ParticleAffector::Params& p = affector->mParams;
        if (!p.mbEnabled) continue;
        switch (p.mKind) {
        case EnumParticleAffectorType::eParticleAffector_Force:
            mForce = mForce + p.mAxis * p.mForceStrength;
            break;
        case EnumParticleAffectorType::eParticleAffector_Attractor:
            // The inverse distance is stored, 10 becoming 0.1; the floor keeps a zero or negative
            // distance from dividing by zero or flipping the sign.
            mAttractors.push_back({p.mPosition, 1.0f / std::max(p.mAttractorMaxDistance, 1e-6f), p.mAttractorStrength});
            break;
        case EnumParticleAffectorType::eParticleAffector_KillPlane:
            // For axis (0, 0, 1) at z = 2 this gives normal (0, 0, -1) and offset 2, so a point at
            // z = 0 scores 2 and one at z = 5 scores -3. The index names the counter pushed next.
            mKillPlanes.push_back({p.mAxis * -1.0f, Dot(p.mAxis, p.mPosition), int32_t(mKillCounters.size())});
            mKillCounters.push_back(0);
            break;
        case EnumParticleAffectorType::eParticleAffector_KillBox: {
            const Matrix4& m = p.mWorldMatrix;
            const Vector3& e = p.mKillVolumeExtents;
            const Vector3 c[8] = {
                Corner(m, e, -1, -1, -1), Corner(m, e, -1, -1, 1), Corner(m, e, -1, 1, 1), Corner(m, e, -1, 1, -1),
                Corner(m, e, 1, -1, -1),  Corner(m, e, 1, -1, 1),  Corner(m, e, 1, 1, 1),  Corner(m, e, 1, 1, -1),
            };
            // Each triple is a corner and two neighbours whose cross product points out of the box
            // while the matrix does not mirror; {7, 3, 6} gives +Y. Reordering corners or indices
            // would turn normals round.
            static const int32_t kFaces[6][3] = {{7, 3, 6}, {4, 5, 0}, {0, 1, 3}, {4, 7, 5}, {0, 3, 4}, {1, 5, 2}};
            const float sign = p.mbKillInside ? -1.0f : 1.0f;
            for (const auto& face : kFaces) {
                const Vector3& a = c[face[0]];
                Vector3 n = Cross(c[face[1]] - a, c[face[2]] - a);
                const float len2 = n.LengthSquared();
                n = n * (1.0f / std::sqrt(len2 < 1e-20f ? 1.0f : len2));
                const Vector3 sn = n * sign;
                mKillPlanes.push_back({sn, -Dot(sn, a), int32_t(mKillCounters.size())});
                // Killing outside gives each face its own counter at 0. Killing inside pushes none
                // in the loop, so all six planes share one index, whose counter starts at 5.
                if (!p.mbKillInside) mKillCounters.push_back(0);
            }
            if (p.mbKillInside) mKillCounters.push_back(5);
            break;
        }
        case EnumParticleAffectorType::eParticleAffector_CollisionPlane:
            mCollisionPlanes.push_back({p.mAxis * -1.0f, Dot(p.mAxis, p.mPosition), std::max(p.mColliderBounce, 0.0f)});
            break;
        default:
            break;
        }
    }
    mbRebuild = false;
}

void ParticleAffectorSet::GetParams(ParticleAffectorParamsView& view) const {
    view.mForce = mForce;
    // An empty array leaves the view's pointer and count as the caller set them.
    if (!mAttractors.empty()) {
        view.mpAttractors = mAttractors.data();
        view.mAttractorCount = int32_t(mAttractors.size());
    }
    if (!mKillPlanes.empty()) {
        view.mpKillPlanes = mKillPlanes.data();
        view.mKillPlaneCount = int32_t(mKillPlanes.size());
    }
    if (!mCollisionPlanes.empty()) {
        view.mpCollisionPlanes = mCollisionPlanes.data();
        view.mCollisionPlaneCount = int32_t(mCollisionPlanes.size());
    }
    if (!mKillCounters.empty()) {
        view.mpKillCounters = mKillCounters.data();
        view.mKillCounterCount = int32_t(mKillCounters.size());
    }
}
