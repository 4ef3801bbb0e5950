#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleAffectorSet.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleEmitter.h"

#include <cstdint>

class Scene;

// The particle simulation of one scene, made by the scene on first request and deleted with it: its
// emitters, affectors, affector sets (one per particle group) and buckets (one per bucket key).
//
// A frame (main thread): affectors read their transforms, marked sets rebuild, emitters spawn, buckets step
// their particles, and buckets without users idle for more than 5 s go.
class ParticleManager {
public:
    explicit ParticleManager(Scene* scene) : mpScene(scene) {}
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;
    ~ParticleManager() { Clear(); }

    // Advances the scene's particles for a frame seen through `view`.
    void Update(const Matrix4& view, float frameTime) {
        (void)view;
        Update(frameTime);
    }
    void Update(float frameTime);

    ParticleBucket* FindOrCreateBucket(const ParticleBucketKey& key);
    // The set of a group; made when asked to create. Null for the empty group.
    ParticleAffectorSet* FindAffectorSet(const Symbol& group, bool create);

    void AddEmitter(ParticleEmitter* emitter) { mEmitters.PushBack(emitter); }
    void RemoveEmitter(ParticleEmitter* emitter) { mEmitters.Remove(emitter); }
    void AddAffector(ParticleAffector* affector) { mAffectors.PushBack(affector); }
    void RemoveAffector(ParticleAffector* affector) { mAffectors.Remove(affector); }

    // Scene close and shut-down: unlinks every emitter and affector first (none keeps this manager), then
    // deletes the buckets and the sets.
    void Clear();

    int32_t GetBucketCount() const { return mBuckets.GetCount(); }
    ParticleBucket* GetFirstBucket() const { return mBuckets.GetHead(); }
    int32_t GetAffectorSetCount() const { return mAffectorSets.GetCount(); }

    Scene* mpScene = nullptr;
    int32_t mUpdateCount = 0; // frames stepped, for the scene's tests

private:
    LinkedList<ParticleEmitter> mEmitters;
    LinkedList<ParticleAffector> mAffectors;
    LinkedList<ParticleAffectorSet> mAffectorSets;
    LinkedList<ParticleBucket> mBuckets;
};
