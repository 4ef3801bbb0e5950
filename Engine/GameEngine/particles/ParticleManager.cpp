/*
 * Steps one scene's particles on the main thread and hands the heavy work to the CPU pool.
 * BeginFrame updates the sources, each bucket's render step can then queue a job, and EndFrame
 * leads to FinishFrame, either directly or as a batch callback. The list of queued buckets links
 * the two halves: QueueJob fills it, and FinishFrame reads and empties it once the jobs are done.
 */
#include "GameEngine/particles/ParticleManager.h"

#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/FrameJobBatch.h"

void ParticleManager::Update(float frameTime) {
    BeginFrame(frameTime);
    mBuckets.ForEach([frameTime](ParticleBucket* bucket) { bucket->RenderToViews(frameTime, nullptr, 0); });
    EndFrame();
}

void ParticleManager::BeginFrame(float frameTime) {
    // A frame left open (a render step that never ended) is closed first: its jobs must not overlap this one.
    if (mbFrameOpen) EndFrame();
    ++mUpdateCount;
    // The order matters: sets rebuild from affectors already updated this frame, and emitters
    // spawn last.
    mAffectors.ForEach([](ParticleAffector* affector) { affector->Update(); });
    mAffectorSets.ForEach([](ParticleAffectorSet* set) { set->Rebuild(); });
    mEmitters.ForEach([frameTime](ParticleEmitter* emitter) { emitter->Update(frameTime); });
    mbFrameOpen = true;
}

void ParticleManager::QueueJob(ParticleBucket* bucket, FrameJobBatch* batch) {
    try {
        // Listed before the job starts, so a failed allocation leaves nothing running that
        // FinishFrame would not know of.
        mQueued.push_back(bucket);
    } catch (const std::bad_alloc&) {
        // Not listed, the job cannot be waited for: it runs now.
        bucket->mpJobGroup = nullptr;
        ParticleBucket::RunJob(bucket);
        return;
    }
    JobGroup& group = batch ? batch->GetJobs() : mFrameJobs;
    bucket->mpJobGroup = &group;
    // Counted before the pool sees the job; otherwise a wait could find the group empty while the
    // job is still pending.
    group.Begin();
    ThreadPool* pool = ThreadPool::Get(ThreadPool::ePool_CPU);
    if (!pool || !pool->QueueWorkItem(&ParticleBucket::RunJob, bucket)) ParticleBucket::RunJob(bucket);
}

void ParticleManager::EndFrame(FrameJobBatch* batch) {
    if (!mbFrameOpen) return;
    // Cleared even when the finish is left to the batch, so a second EndFrame returns early
    // instead of adding the callback twice.
    mbFrameOpen = false;
    if (batch) {
        mFinishCallback.mpFunction = &ParticleManager::FinishFrameCallback;
        mFinishCallback.mpArgument = this;
        batch->AddCallback(mFinishCallback);
        return;
    }
    FinishFrame();
}

void ParticleManager::FinishFrameCallback(void* manager) { static_cast<ParticleManager*>(manager)->FinishFrame(); }

void ParticleManager::FinishFrame() {
    mFrameJobs.Wait();
    for (ParticleBucket* bucket : mQueued) bucket->SetDrawRanges();
    // Emptied before idle buckets are deleted, so no pointer to a deleted bucket stays listed.
    mQueued.clear();
    mBuckets.ForEach([this](ParticleBucket* bucket) {
        if (bucket->IsIdle()) {
            mBuckets.Remove(bucket);
            delete bucket;
        }
    });
}

// Linear search by key; null only when a new bucket cannot be allocated.
ParticleBucket* ParticleManager::FindOrCreateBucket(const ParticleBucketKey& key) {
    for (ParticleBucket* bucket = mBuckets.GetHead(); bucket; bucket = bucket->GetNext())
        if (bucket->GetKey() == key) return bucket;
    auto* bucket = new (std::nothrow) ParticleBucket(this, key);
    if (bucket) mBuckets.PushBack(bucket);
    return bucket;
}

ParticleAffectorSet* ParticleManager::FindAffectorSet(const Symbol& group, bool create) {
    if (group == Symbol()) return nullptr;
    for (ParticleAffectorSet* set = mAffectorSets.GetHead(); set; set = LinkedList<ParticleAffectorSet>::Next(set))
        if (set->GetGroup() == group) return set;
    if (!create) return nullptr;
    auto* set = new (std::nothrow) ParticleAffectorSet(this, group);
    if (set) mAffectorSets.PushFront(set);
    return set;
}

void ParticleManager::Clear() {
    // Jobs of an open frame still read the buckets.
    mFrameJobs.Wait();
    mQueued.clear();
    // Both loops below take the head again on each pass, so they end only because Detach unlinks
    // its object from the list.
    mbFrameOpen = false;
    while (ParticleEmitter* emitter = mEmitters.GetHead()) emitter->Detach();
    while (ParticleAffector* affector = mAffectors.GetHead()) affector->Detach();
    mBuckets.DeleteAll([](ParticleBucket* bucket) { delete bucket; });
    mAffectorSets.DeleteAll([](ParticleAffectorSet* set) { delete set; });
}
