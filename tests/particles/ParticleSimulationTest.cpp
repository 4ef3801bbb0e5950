// Affector sets and the bucket's step on hand-made particles: what each kind of affector adds to its set, how
// spawned particles catch up with their initial age, the kill-plane counters, collisions, the live counts the
// emitters read, and the drawing set-up a key gives a bucket.

#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using testsupport::ExpectVector;

namespace {

using Kind = EnumParticleAffectorType;

std::unique_ptr<ParticleAffector> MakeAffector(int32_t kind, const Vector3& position, const Vector3& axis) {
    auto affector = std::make_unique<ParticleAffector>();
    ParticleAffector::Params& p = affector->mParams;
    p.mKind = kind;
    p.mbEnabled = true;
    p.mPosition = position;
    p.mAxis = axis;
    p.mWorldMatrix.Compose(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), position);
    p.mForceStrength = 1.0f;
    p.mAttractorStrength = 1.0f;
    p.mAttractorMaxDistance = 10.0f;
    p.mKillVolumeExtents = Vector3(0.5f, 0.5f, 0.5f);
    p.mColliderBounce = 1.0f;
    return affector;
}

ParticleSpawnRecord Record(ParticleEmitterState* state, const Vector3& position, const Vector3& velocity,
                           float lifespan = 10.0f, float age = 0.0f) {
    ParticleSpawnRecord r{};
    r.mpState = state;
    r.mPosition = position;
    r.mVelocity = velocity;
    r.mSizeX = r.mSizeY = 1.0f;
    r.mIntensity = r.mAlpha = r.mBounce = 1.0f;
    r.mLifespan = lifespan;
    r.mInitialAge = age;
    return r;
}

// A bucket of no manager whose group's set is built from the given affectors.
struct Fixture {
    explicit Fixture(std::vector<std::unique_ptr<ParticleAffector>> list) : affectors(std::move(list)) {
        for (auto& affector : affectors) set.AddAffector(affector.get());
        set.Rebuild();
        bucket.mpAffectorSet = &set;
        state = new ParticleEmitterState();
    }
    // Emits one particle as its emitter would (the emitter counts it live) and answers it.
    ParticleBucket::Entry& Emit(const ParticleSpawnRecord& record) {
        state->mLiveCount.fetch_add(1);
        bucket.Emit(&record, 1);
        return bucket.GetEntry(bucket.GetCount() - 1);
    }

    std::vector<std::unique_ptr<ParticleAffector>> affectors;
    ParticleAffectorSet set{nullptr, Symbol("sparks")};
    ParticleBucket bucket{nullptr, ParticleBucketKey()};
    Ptr<ParticleEmitterState> state;
};

} // namespace

TEST(ParticleAffectorSetTest, RebuildFlattensEnabledAffectorsByKind) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    {
        // A disabled affector adds nothing; two forces add.
        std::vector<std::unique_ptr<ParticleAffector>> list;
        list.push_back(MakeAffector(Kind::eParticleAffector_Force, Vector3(), up));
        list.push_back(MakeAffector(Kind::eParticleAffector_Force, Vector3(), Vector3(1.0f, 0.0f, 0.0f)));
        list.back()->mParams.mForceStrength = 2.0f;
        list.push_back(MakeAffector(Kind::eParticleAffector_Attractor, Vector3(), up));
        list.back()->mParams.mbEnabled = false;
        Fixture f(std::move(list));
        ExpectVector(f.set.mForce, Vector3(2.0f, 1.0f, 0.0f));
        EXPECT_TRUE(f.set.mAttractors.empty());
        // Disabling every affector empties the set at the next rebuild.
        for (auto& affector : f.affectors) affector->mParams.mbEnabled = false;
        f.set.MarkForRebuild();
        f.set.Rebuild();
        ExpectVector(f.set.mForce, Vector3());
    }
    {
        // A kill box with "Kill Inside": six planes sharing a counter of 5; the next kill plane gets the next
        // counter; max distance 0 gives an inverse radius of 1e6.
        std::vector<std::unique_ptr<ParticleAffector>> list;
        list.push_back(MakeAffector(Kind::eParticleAffector_KillBox, Vector3(), up));
        list.back()->mParams.mbKillInside = true;
        list.push_back(MakeAffector(Kind::eParticleAffector_KillPlane, Vector3(0.0f, -5.0f, 0.0f), up));
        list.push_back(MakeAffector(Kind::eParticleAffector_Attractor, Vector3(), up));
        list.back()->mParams.mAttractorMaxDistance = 0.0f;
        list.push_back(MakeAffector(Kind::eParticleAffector_CollisionPlane, Vector3(), up));
        list.back()->mParams.mColliderBounce = -3.0f;
        Fixture f(std::move(list));
        ASSERT_EQ(f.set.mKillPlanes.size(), 7u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(f.set.mKillPlanes[i].mKillGroup, 0) << i;
        EXPECT_EQ(f.set.mKillPlanes[6].mKillGroup, 1);
        EXPECT_EQ(f.set.mKillCounters, (std::vector<uint32_t>{5u, 0u}));
        ASSERT_EQ(f.set.mAttractors.size(), 1u);
        EXPECT_FLOAT_EQ(f.set.mAttractors[0].mInverseRadius, 1e6f);
        ASSERT_EQ(f.set.mCollisionPlanes.size(), 1u);
        EXPECT_EQ(f.set.mCollisionPlanes[0].mBounce, 0.0f);
        // Every face of the box kills inside only: the centre is on the non-negative side of all six.
        for (int i = 0; i < 6; ++i) {
            const ParticleKillPlaneParams& p = f.set.mKillPlanes[i];
            EXPECT_NEAR(Dot(p.mNormal, Vector3()) + p.mDistance, 0.5f, 1e-5f) << i;
        }
    }
}

TEST(ParticleAffectorSetTest, AddingTwiceListsTwiceAndRemovingRemovesBothOrNothing) {
    ParticleAffectorSet set(nullptr, Symbol("g"));
    auto a = MakeAffector(Kind::eParticleAffector_Force, Vector3(), Vector3(0.0f, 0.0f, 1.0f));
    auto other = MakeAffector(Kind::eParticleAffector_Force, Vector3(), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(set.IsMarked()); // a new set rebuilds before its first use
    set.AddAffector(a.get());
    set.AddAffector(a.get());
    set.Rebuild();
    ExpectVector(set.mForce, Vector3(0.0f, 0.0f, 2.0f));
    set.RemoveAffector(other.get());
    EXPECT_FALSE(set.IsMarked());
    set.RemoveAffector(a.get());
    EXPECT_TRUE(set.IsMarked());
    EXPECT_EQ(set.GetAffectorCount(), 0);
}

TEST(ParticleBucketTest, InitialAgeCatchesUpUnderTheGroupsForce) {
    std::vector<std::unique_ptr<ParticleAffector>> list;
    list.push_back(MakeAffector(Kind::eParticleAffector_Force, Vector3(), Vector3(0.0f, -1.0f, 0.0f)));
    list.back()->mParams.mForceStrength = 10.0f;
    Fixture f(std::move(list));
    const ParticleBucket::Entry& e = f.Emit(Record(f.state.Get(), Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), 10.0f, 0.5f));
    ExpectVector(e.mPosition, Vector3(0.5f, -1.25f, 0.0f), 1e-6f);
    ExpectVector(e.mVelocity, Vector3(1.0f, -5.0f, 0.0f), 1e-6f);
}

TEST(ParticleBucketTest, KillPlanesUseUpTheirGroupsCounterBeforeKilling) {
    // Two planes of one group whose counter is 1: x >= 0 and y >= 0.
    struct Case {
        Vector3 position;
        bool lives;
    };
    const Case cases[] = {
        {Vector3(-1.0f, -1.0f, 0.0f), true}, // on neither
        {Vector3(1.0f, -1.0f, 0.0f), true},  // on one: the counter pays
        {Vector3(1.0f, 1.0f, 0.0f), false},  // on both: the second kills
    };
    for (const Case& c : cases) {
        Fixture f({});
        f.set.mKillPlanes = {{Vector3(1.0f, 0.0f, 0.0f), 0.0f, 0}, {Vector3(0.0f, 1.0f, 0.0f), 0.0f, 0}};
        f.set.mKillCounters = {1u};
        f.Emit(Record(f.state.Get(), c.position, Vector3()));
        f.bucket.Simulate(0.01f);
        EXPECT_EQ(f.bucket.GetCount(), c.lives ? 1 : 0) << c.position.x << "," << c.position.y;
        EXPECT_EQ(f.state->mLiveCount.load(), c.lives ? 1 : 0);
    }
}

TEST(ParticleBucketTest, ACollisionPushesBackAndBouncesOrKillsWhenTooDeep) {
    // Plane n = +y, d = 0: a particle 0.05 in front moving at 2n bounces with 0.5 to -n.
    struct Case {
        float side;
        bool lives;
    };
    for (const Case& c : {Case{0.05f, true}, Case{0.11f, false}}) {
        Fixture f({});
        f.set.mCollisionPlanes = {{Vector3(0.0f, 1.0f, 0.0f), 0.0f, 0.5f}};
        f.Emit(Record(f.state.Get(), Vector3(0.0f, c.side, 0.0f), Vector3(0.0f, 2.0f, 0.0f)));
        // A step of no time shows the collision alone.
        f.bucket.Simulate(0.0f);
        ASSERT_EQ(f.bucket.GetCount(), c.lives ? 1 : 0) << c.side;
        if (!c.lives) continue;
        EXPECT_NEAR(f.bucket.GetEntry(0).mPosition.y, -0.0015f, 1e-6f);
        ExpectVector(f.bucket.GetEntry(0).mVelocity, Vector3(0.0f, -1.0f, 0.0f), 1e-6f);
    }
}

TEST(ParticleBucketTest, LiveCountsFollowDeathsAndDroppedEntriesAcrossBuckets) {
    // One emitter's particles in two buckets (its key changed between spawns): every way out subtracts once.
    Ptr<ParticleEmitterState> state = new ParticleEmitterState();
    auto first = std::make_unique<ParticleBucket>(nullptr, ParticleBucketKey());
    ParticleBucket second(nullptr, ParticleBucketKey());
    const ParticleSpawnRecord shortLived = Record(state.Get(), Vector3(), Vector3(), 0.5f);
    const ParticleSpawnRecord longLived = Record(state.Get(), Vector3(), Vector3(), 100.0f);
    const ParticleSpawnRecord firstRecords[] = {shortLived, longLived, longLived};
    state->mLiveCount += 3;
    first->Emit(firstRecords, 3);
    state->mLiveCount += 2;
    second.Emit(firstRecords, 2);
    EXPECT_EQ(state->mLiveCount.load(), 5);
    first->Simulate(1.0f);
    second.Simulate(1.0f);
    EXPECT_EQ(state->mLiveCount.load(), 3);
    second.DropAll(); // a quality change or a failed draw
    EXPECT_EQ(state->mLiveCount.load(), 2);
    first.reset(); // a destroyed bucket
    EXPECT_EQ(state->mLiveCount.load(), 0);
    EXPECT_EQ(state->mRefCount.load(), 1);
}

TEST(ParticleBucketTest, TheKeyAndDeviceChooseLayoutStrideAndBlendStates) {
    const uint32_t vtf = 1u << ParticleBucket::kCapVertexTextureFetch;
    const uint32_t vp3 = 1u << ParticleBucket::kCapVertexPrograms3;
    struct LayoutCase {
        bool face;
        uint32_t caps;
        int32_t layout;
        int32_t stride;
    };
    const LayoutCase layouts[] = {
        {false, vtf | vp3, 0, 52}, {false, vp3, 1, 52}, {true, vtf | vp3, 2, 68},
        {true, vp3, 3, 68},        {false, vtf, 0, 60}, {true, 0, 3, 76},
    };
    for (const LayoutCase& c : layouts) {
        const int32_t layout = ParticleBucket::LayoutFor(c.face, c.caps);
        EXPECT_EQ(layout, c.layout) << c.face << " " << c.caps;
        EXPECT_EQ(ParticleBucket::VertexStride(layout, c.caps), c.stride) << c.face << " " << c.caps;
    }
    struct BlendCase {
        int32_t blend;
        int32_t blendClass;
    };
    for (const BlendCase& c : {BlendCase{-1, 0}, {0, 0}, {1, 2}, {2, 1}, {5, 2}, {9, 2}, {10, 1}, {14, 1}, {15, 0}})
        EXPECT_EQ(ParticleBucket::BlendModeClass(c.blend), c.blendClass) << c.blend;

    ASSERT_TRUE(ResourceSystem::Initialize());
    // Blend -1 takes the sprite's; "Add" draws blended into list 4 without depth writes, colour only.
    ParticleSprite sprite;
    sprite.mBlendMode.mVal = BlendMode::eAdd;
    ParticleBucketKey key;
    key.mBlendMode.mVal = BlendMode::eDefault;
    key.mhSprite = Handle<ParticleSprite>(
        HandleObjectInfoTable::CreateForObject(&sprite, TypeDescriptionOf<ParticleSprite>(), false, Symbol("add.sprite")));
    ASSERT_FALSE(key.mhSprite.IsEmpty());
    ASSERT_EQ(key.mhSprite.GetObject(), &sprite);
    {
        ParticleBucket bucket(nullptr, key);
        EXPECT_EQ(bucket.mBlendClass, 2);
        EXPECT_EQ(bucket.mRenderList, 4);
        EXPECT_FALSE(bucket.mbDepthWrite);
        EXPECT_EQ(bucket.mColorWriteMask, 7u);
        // Low resolution moves blended particles to list 5 but leaves opaque ones alone.
        key.mbLowResolution = true;
        ParticleBucket low(nullptr, key);
        EXPECT_EQ(low.mRenderList, 5);
        key.mBlendMode.mVal = BlendMode::eNormal;
        ParticleBucket opaque(nullptr, key);
        EXPECT_EQ(opaque.mRenderList, 4);
        EXPECT_TRUE(opaque.mbDepthWrite);
    }
    if (HandleObjectInfo* record = key.mhSprite.GetHandleObjectInfo()) record->mpObject.store(nullptr);
    key = ParticleBucketKey();
    ResourceSystem::Shutdown();
}
