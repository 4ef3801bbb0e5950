#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>
#include <vector>

class ParticleAffector;
class ParticleManager;

// The parameter records are plain values in standard vectors: nothing streams, copies or scripts them through
// a type description, so they have none (nor do the arrays that hold them).

// A point pulling particles, in world space.
struct ParticleAttractorParams {
    Vector3 mPosition;
    float mInverseRadius = 0.0f;
    float mStrength = 0.0f;
};
// A particle on the non-negative side (n . p + d >= 0) uses up one count of its kill group, and dies at the
// next such plane once the count is 0.
struct ParticleKillPlaneParams {
    Vector3 mNormal;
    float mDistance = 0.0f;
    int32_t mKillGroup = 0;
};
struct ParticleCollisionPlaneParams {
    Vector3 mNormal;
    float mDistance = 0.0f;
    float mBounce = 0.0f;
};

// What the simulation reads of a set; empty arrays leave the caller's fields as they were.
struct ParticleAffectorParamsView {
    Vector3 mForce;
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    const uint32_t* mpKillCounters = nullptr;
    int32_t mAttractorCount = 0;
    int32_t mKillPlaneCount = 0;
    int32_t mCollisionPlaneCount = 0;
    int32_t mKillCounterCount = 0;
};

// The affectors of one particle group of a scene, flattened into plain arrays for the simulation. Owned by
// the scene's particle manager; rebuilt on the main thread, read by the simulation.
class ParticleAffectorSet : private ListNode<ParticleAffectorSet> {
    friend class LinkedList<ParticleAffectorSet>;
    friend class ParticleManager;

public:
    ParticleAffectorSet(ParticleManager* manager, const Symbol& group) : mpManager(manager), mGroup(group) {}

    // Appends, also an affector already listed; marks the set.
    void AddAffector(ParticleAffector* affector);
    // Removes every occurrence; marks the set only when there was one.
    void RemoveAffector(ParticleAffector* affector);
    void MarkForRebuild() { mbRebuild = true; }
    bool IsMarked() const { return mbRebuild; }
    // Flattens the enabled affectors into the arrays when marked.
    void Rebuild();
    void GetParams(ParticleAffectorParamsView& view) const;

    const Symbol& GetGroup() const { return mGroup; }
    int32_t GetAffectorCount() const { return int32_t(mAffectors.size()); }

    ParticleManager* mpManager;
    Symbol mGroup;
    std::vector<ParticleAffector*> mAffectors; // not counted: affectors leave their sets when they go
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    std::vector<uint32_t> mKillCounters;
    Vector3 mForce;
    bool mbRebuild = true;
};
