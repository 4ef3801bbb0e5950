#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleAffectorSet.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/render/FrameJobBatch.h"

#include <cstdint>
#include <vector>

class Scene;

// The particle simulation of one scene, made by the scene on first request and deleted with it: its
// emitters, affectors, affector sets (one per particle group) and buckets (one per bucket key).
//
// A frame (main thread): affectors read their transforms, marked sets rebuild, emitters spawn (BeginFrame);
// each bucket's render step queues its simulation and vertex fills on the "CPU" pool; the end of the frame
// waits for them, gives the draws their counts, and deletes buckets without users idle for more than 5 s.
// In a frame build the jobs are counted by the frame's batch and that end is the batch's last callback for
// this scene, so the jobs run on while the rest of the frame is built.
class ParticleManager {
public:
    explicit ParticleManager(Scene* scene) : mpScene(scene) {}
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;
    ~ParticleManager() { Clear(); }

    // A whole step without drawing: BeginFrame, every bucket's step with no view, EndFrame.
    void Update(float frameTime);
    // The scene's render step brackets its render objects (the buckets among them) with these two.
    void BeginFrame(float frameTime);
    // With the frame's batch the end is left to the batch (when it can hold the callback).
    void EndFrame(FrameJobBatch* batch = nullptr);
    bool IsFrameOpen() const { return mbFrameOpen; }
    // A bucket's job for this frame, counted by the batch's group or the manager's own; run inline when the
    // pool cannot take it.
    void QueueJob(ParticleBucket* bucket, FrameJobBatch* batch = nullptr);
    JobGroup& GetFrameJobs() { return mFrameJobs; }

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
    // Buckets are listed in the order made, affector sets newest first.
    ParticleAffectorSet* GetFirstAffectorSet() const { return mAffectorSets.GetHead(); }

    Scene* mpScene = nullptr;
    int32_t mUpdateCount = 0; // frames stepped, for the scene's tests

private:
    LinkedList<ParticleEmitter> mEmitters;
    LinkedList<ParticleAffector> mAffectors;
    LinkedList<ParticleAffectorSet> mAffectorSets;
    LinkedList<ParticleBucket> mBuckets;
    // After every job of the frame: the draws' counts and the idle buckets' deletion.
    void FinishFrame();
    static void FinishFrameCallback(void* manager);

    JobGroup mFrameJobs;
    std::vector<ParticleBucket*> mQueued; // buckets with a job this frame
    bool mbFrameOpen = false;
    // The batch's record of the end of this frame; a frame build's batch finishes before any scene (and
    // so any manager) can close, so the record never outlives the manager.
    FrameJobCallback mFinishCallback;
};
