#include "GameEngine/particles/ParticleManager.h"

#include "GameEngine/render/RenderPreferences.h"

void ParticleManager::Update(float frameTime) {
    ++mUpdateCount;
    mAffectors.ForEach([](ParticleAffector* affector) { affector->Update(); });
    mAffectorSets.ForEach([](ParticleAffectorSet* set) { set->Rebuild(); });
    mEmitters.ForEach([frameTime](ParticleEmitter* emitter) { emitter->Update(frameTime); });
    mBuckets.ForEach([this, frameTime](ParticleBucket* bucket) {
        if (bucket->GetKey().mQualityLevel != RenderGetCurrentQualityLevel()) bucket->DropAll();
        if (bucket->GetCount() > 0)
            bucket->Simulate(frameTime);
        else
            bucket->AddIdleTime(frameTime);
        if (bucket->IsIdle()) {
            mBuckets.Remove(bucket);
            delete bucket;
        }
    });
}

ParticleBucket* ParticleManager::FindOrCreateBucket(const ParticleBucketKey& key) {
    for (ParticleBucket* bucket = mBuckets.GetHead(); bucket; bucket = bucket->GetNext())
        if (bucket->GetKey() == key) return bucket;
    auto* bucket = new (std::nothrow) ParticleBucket(this, key);
    if (bucket) mBuckets.PushFront(bucket);
    return bucket;
}

ParticleAffectorSet* ParticleManager::FindAffectorSet(const Symbol& group, bool create) {
    if (group == Symbol()) return nullptr;
    for (ParticleAffectorSet* set = mAffectorSets.GetHead(); set; set = LinkedList<ParticleAffectorSet>::Next(set))
        if (set->GetGroup() == group) return set;
    if (!create) return nullptr;
    auto* set = new (std::nothrow) ParticleAffectorSet(this, group);
    if (set) mAffectorSets.PushBack(set);
    return set;
}

void ParticleManager::Clear() {
    while (ParticleEmitter* emitter = mEmitters.GetHead()) emitter->Detach();
    while (ParticleAffector* affector = mAffectors.GetHead()) affector->Detach();
    mBuckets.DeleteAll([](ParticleBucket* bucket) { delete bucket; });
    mAffectorSets.DeleteAll([](ParticleAffectorSet* set) { delete set; });
}
