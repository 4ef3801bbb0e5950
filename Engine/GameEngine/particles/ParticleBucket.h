#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/particles/ParticleEmitter.h"

#include <cstdint>
#include <vector>

class ParticleAffectorSet;
class ParticleManager;

// The particles of every emitter with one bucket key: held, simulated and (later) drawn together.
//
// The layout number has two bits: 2 when the particles face their direction (entries carry velocity and
// scale by speed), 1 when the device cannot fetch textures in vertex programs (properties are evaluated on
// the processor). Entries are unordered; a dead one is replaced by the last.
class ParticleBucket : private ListNode<ParticleBucket> {
    friend class LinkedList<ParticleBucket>;
    friend class ParticleManager;

public:
    static constexpr float kIdleSeconds = 5.0f;
    // Device capability bits the layout depends on.
    static constexpr int32_t kCapVertexPrograms3 = 12;
    static constexpr int32_t kCapVertexTextureFetch = 13;

    struct Entry {
        Ptr<ParticleEmitterState> mpState;
        Vector3 mPosition;
        Vector3 mVelocity;
        float mShape[4] = {};
        float mRadius = 0.0f;
        float mBounce = 0.0f;
        float mIntensity = 0.0f;
        float mAlpha = 0.0f;
        float mLifespan = 0.0f;
        float mSpriteRate = 0.0f;
        float mAge = 0.0f;
        int32_t mSpriteAnimation = 0;
        float mPropertyRow = 0.0f;     // layouts 0 and 2: the property texture's row coordinate
        int32_t mPropertyAnimation = 0; // layouts 1 and 3: the animation evaluated on the processor
        float mScaleBySpeed = 0.0f;
    };

    ParticleBucket(ParticleManager* manager, const ParticleBucketKey& key);
    ParticleBucket(const ParticleBucket&) = delete;
    ParticleBucket& operator=(const ParticleBucket&) = delete;
    // Lets every entry's state go without counting them dead: their emitters' counts lose them here.
    ~ParticleBucket();

    void AddUser() { ++mUsers; }
    void RemoveUser() { --mUsers; }
    int32_t AddReservation(int32_t n) {
        mReservation += n;
        return n;
    }
    bool IsIdle() const { return mUsers == 0 && mIdleTime > kIdleSeconds; }

    // Adds n particles from their spawn records; n <= 0 only reserves.
    void Emit(const ParticleSpawnRecord* records, int32_t n);
    // One step of every live particle under the affectors of the bucket's group.
    void Simulate(float frameTime);
    // Drops every particle, taking them out of their emitters' live counts (a quality change, a failed draw).
    void DropAll();
    // The frame's bookkeeping for a bucket found empty: idle time grows.
    void AddIdleTime(float seconds) { mIdleTime += seconds; }

    int32_t GetCount() const { return int32_t(mEntries.size()); }
    const Entry& GetEntry(int32_t i) const { return mEntries[size_t(i)]; }
    Entry& GetEntry(int32_t i) { return mEntries[size_t(i)]; }
    const ParticleBucketKey& GetKey() const { return mKey; }
    ParticleBucket* GetNext() const { return mpNext; }

    // Drawing set-up derived from the key at creation.
    static int32_t BlendModeClass(int32_t blend);
    static int32_t LayoutFor(bool faceDirection, uint32_t deviceCaps);
    static int32_t VertexStride(int32_t layout, uint32_t deviceCaps);

    ParticleManager* mpManager;
    ParticleBucketKey mKey;
    ParticleAffectorSet* mpAffectorSet = nullptr; // not counted: buckets and sets of one manager die together
    int32_t mLayout = 0;
    int32_t mVertexStride = 0;
    float mSpriteWidth = 0.0f;
    float mSpriteHeight = 0.0f;
    float mIdleTime = 0.0f;
    int32_t mUsers = 0;
    int32_t mReservation = 0;
    Vector3 mBoundsMin;
    Vector3 mBoundsMax;
    int32_t mBlend = 0;
    int32_t mBlendClass = 0;
    int32_t mRenderList = 4;
    uint32_t mColorWriteMask = 15;
    bool mbDepthWrite = true;
    bool mbDepthTest = true;
    std::vector<Entry> mEntries;
    std::vector<uint32_t> mKillCounterScratch;
};
