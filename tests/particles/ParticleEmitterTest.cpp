// Emitters and affectors as agent modules of a real scene: the module's keys and defaults, the spawn cone and
// fades the keys set, how many particles each rate, burst and scale gives per frame, which emitters share a
// bucket, and the counts the emitter answers.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/AgentModules.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using scripttest::AgentSceneScriptTest;

namespace {

// Runs emitters and affectors inside an opened scene. SetUp builds the module sets the agent
// classes inherit from. A test opens a scene of named agents, writes keys with SetKey, steps the
// scene's particle manager with Update and reads counts from the emitter or its bucket. The sprite
// and the properties are plain members that agents reach through handles, so the fixture has to
// outlive every scene it opens, and TearDown sees to that.
class ParticleEmitterTest : public AgentSceneScriptTest {
protected:
    // The order matters: the named sets must exist before Module can find them, and the emitter
    // and affector defaults go in before LoadModuleSets. The class sets then take a module set as
    // parent, which is how an agent of class_emitter.prop comes to hold the emitter keys without
    // setting any.
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file)
            NewNamedSet(AgentModules::GetModuleFileName(file));
        ParticleEmitter::AddModuleDefaults(*Module(ParticleEmitter::kModuleFile));
        ParticleAffector::AddModuleDefaults(*Module(ParticleAffector::kModuleFile));
        AgentModules::LoadModuleSets();
        PropertySet::LoadedSet(ClassSet("class_emitter.prop"))
            ->AddParent(Handle<PropertySet>(String(ParticleEmitter::kModuleFile)), true, true, false, false);
        PropertySet::LoadedSet(ClassSet("class_affector.prop"))
            ->AddParent(Handle<PropertySet>(String(ParticleAffector::kModuleFile)), true, true, false, false);
        // One animation of four frames starting at frame 0, and below it one default properties
        // animation. That single entry is what the index list falls back on when no animation name
        // matches.
        mSprite.mAnimations.Push(ParticleSprite::Animation{Symbol("burn"), 0, 4});
        mProperties.mAnimations.Push(ParticleProperties::Animation{});
        // The handle's record points at a fixture member, not at an object the resource system
        // loaded, so the pointer has to be taken out again in TearDown.
        mhSprite = Handle<ParticleSprite>(
            HandleObjectInfoTable::CreateForObject(&mSprite, TypeDescriptionOf<ParticleSprite>(), true, Symbol("flame.sprite")));
        mhProperties = Handle<ParticleProperties>(HandleObjectInfoTable::CreateForObject(
            &mProperties, TypeDescriptionOf<ParticleProperties>(), true, Symbol("flame.particle")));
    }
    // Scenes go first, while the resources their emitters refer to are still there. Next the
    // object pointers in the handle records are nulled, since the objects are members of this
    // fixture and a record must not keep pointing at them. The handles and the module sets are
    // cleared after that, and the base class comes last.
    void TearDown() override {
        Scene::RemoveAllScenes();
        for (HandleBase* handle : {static_cast<HandleBase*>(&mhSprite), static_cast<HandleBase*>(&mhProperties)})
            if (HandleObjectInfo* record = handle->GetHandleObjectInfo()) record->mpObject.store(nullptr);
        mhSprite.Clear();
        mhProperties.Clear();
        AgentModules::ClearModuleSets();
        AgentSceneScriptTest::TearDown();
    }

    // Finds a set by its module file name. SetUp dereferences the result at once, so it must have
    // made a set of that name beforehand.
    static PropertySet* Module(const char* file) { return PropertySet::LoadedSet(Handle<PropertySet>(String(file))); }

    // Each call makes a new scene name (sparks1.scene, sparks2.scene and so on), so a test can
    // open one scene after another. Agents are added before Open. A null class gives an agent
    // without an emitter or affector.
    Scene* OpenScene(const std::vector<std::pair<const char*, const char*>>& agents) {
        const std::string name = "sparks" + std::to_string(++mScenes) + ".scene";
        Scene* scene = MakeScene(name.c_str());
        for (const auto& [agent, cls] : agents) AddRecord(scene, agent, cls);
        scene->Open();
        return scene;
    }
    // The flush delivers the change callbacks before returning, so a test can check the emitter on
    // the next line without an Update. T is deduced from the argument and selects the key's type:
    // pass 2.0f, not 2, for a float key.
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        Find(agent)->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }
    // An emitter with both resources, enabled.
    ParticleEmitter* Ready(const char* agent) {
        // Both resources are needed before anything spawns; an emitter lacking its sprite never
        // takes a bucket. The result is null if the agent has no emitter, so callers check it
        // before use.
        SetKey(agent, "Emitter - Sprite", mhSprite);
        SetKey(agent, "Emitter - Properties", mhProperties);
        return ParticleEmitter::GetAgentEmitter(Find(agent));
    }

    ParticleSprite mSprite;
    ParticleProperties mProperties;
    Handle<ParticleSprite> mhSprite;
    Handle<ParticleProperties> mhProperties;
    int mScenes = 0;
};

} // namespace

TEST_F(ParticleEmitterTest, TheModuleSetHoldsItsKeysAndAttachesEmittersAndAffectors) {
    PropertySet defaults;
    ParticleEmitter::AddModuleDefaults(defaults);
    // Counts the emitter's own defaults in a fresh set, so adding or removing a module key means
    // changing this number.
    EXPECT_EQ(defaults.GetNumKeys(false), 54);
    float value = 0.0f;
    ASSERT_TRUE(defaults.GetKeyValue<float>(Symbol("Emitter - Fade Far End"), value, 0));
    EXPECT_EQ(value, 300.0f);
    ASSERT_TRUE(defaults.GetKeyValue<float>(Symbol("Emitter - Teleport Threshold"), value, 0));
    EXPECT_EQ(value, -1.0f);

    Scene* scene = OpenScene({{"Flame", "class_emitter.prop"}, {"Pull", "class_affector.prop"}, {"Plain", nullptr}});
    ASSERT_NE(scene, nullptr);
    ParticleEmitter* emitter = ParticleEmitter::GetAgentEmitter(Find("Flame"));
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(ParticleEmitter::GetAgentEmitter(Find("Plain")), nullptr);
    EXPECT_TRUE(emitter->mbEnabled);
    EXPECT_EQ(emitter->mSpawnRate, 1.0f);
    EXPECT_EQ(emitter->mKey.mBlendMode.mVal, BlendMode::eDefault);
    // The fade default has travelled from the key into the state that the emitter shares with its
    // particles.
    EXPECT_EQ(emitter->GetState()->mFadeFarEnd, 300.0f);
    // A new affector is an enabled attractor in no group.
    ParticleAffector* affector = Find("Pull")->GetNode()->FindObjData<ParticleAffector>(Symbol());
    ASSERT_NE(affector, nullptr);
    EXPECT_TRUE(affector->mParams.mbEnabled);
    EXPECT_EQ(affector->mParams.mKind, EnumParticleAffectorType::eParticleAffector_Attractor);
    EXPECT_EQ(affector->mParams.mAttractorMaxDistance, 10.0f);
    // Naming a group puts it in that group's set; renaming moves it.
    SetKey<::Set<Symbol>>("Pull", "Affector - Groups", ::Set<Symbol>{Symbol("sparks")});
    ParticleManager* manager = scene->GetParticleManager();
    // The false argument asks for a lookup without creating the set, so finding it shows that the
    // key change made it.
    ASSERT_NE(manager->FindAffectorSet(Symbol("sparks"), false), nullptr);
    EXPECT_EQ(manager->FindAffectorSet(Symbol("sparks"), false)->GetAffectorCount(), 1);
    SetKey<::Set<Symbol>>("Pull", "Affector - Groups", ::Set<Symbol>{Symbol("embers")});
    // The old group's set stays in the manager with no members, so it can still be found and
    // dereferenced here.
    EXPECT_EQ(manager->FindAffectorSet(Symbol("sparks"), false)->GetAffectorCount(), 0);
    EXPECT_EQ(manager->FindAffectorSet(Symbol("embers"), false)->GetAffectorCount(), 1);
    // Destroying the agent takes the affector out of its sets.
    Agent::Destroy(scene->FindAgentInfo(Symbol("Pull"))->mpAgent);
    EXPECT_EQ(manager->FindAffectorSet(Symbol("embers"), false)->GetAffectorCount(), 0);
}

// One emitter takes all the angles in turn, so the order of the cases is part of the test. The
// ignored and refused angles expect the values left by the case before them.
TEST_F(ParticleEmitterTest, KeysSetTheSpawnConeFadesAndTimeScale) {
    OpenScene({{"Flame", "class_emitter.prop"}});
    ParticleEmitter* e = ParticleEmitter::GetAgentEmitter(Find("Flame"));
    ASSERT_NE(e, nullptr);
    struct Case {
        Vector2 angle;
        float cosine;
        float scaleX;
        float scaleY;
    };
    // The cosine is that of half the larger angle and each scale is an angle divided by the
    // larger: (30, 10) gives cos 15° = 0.9659258 with scales 1 and 10/30. Taking 10.0005 would
    // give 0.33335, far enough from 1/3 for the comparison to notice. The second (30, 10) opens
    // the cone again, so that (0, -10) has to close it itself.
    const Case cases[] = {
        {Vector2(30.0f, 10.0f), 0.9659258f, 1.0f, 1.0f / 3.0f},
        {Vector2(10.0f, 30.0f), 0.9659258f, 1.0f / 3.0f, 1.0f},
        {Vector2(10.0005f, 30.0f), 0.9659258f, 1.0f / 3.0f, 1.0f}, // within 0.001: ignored
        {Vector2(0.0f, 0.0f), 1.0f, 0.0f, 0.0f},
        // A larger angle of 0 spans nothing: along the axis, never a division by 0.
        {Vector2(-10.0f, 0.0f), 1.0f, 0.0f, 0.0f},
        {Vector2(30.0f, 10.0f), 0.9659258f, 1.0f, 1.0f / 3.0f},
        {Vector2(0.0f, -10.0f), 1.0f, 0.0f, 0.0f},
        // Not a number: refused, the cone stays.
        {Vector2(std::numeric_limits<float>::quiet_NaN(), 10.0f), 1.0f, 0.0f, 0.0f},
        {Vector2(10.0f, std::numeric_limits<float>::infinity()), 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SetKey("Flame", "Emitter - Spawn Angle", c.angle);
        EXPECT_FLOAT_EQ(e->mConeCosine, c.cosine) << c.angle.x << "," << c.angle.y;
        EXPECT_FLOAT_EQ(e->mConeScaleX, c.scaleX) << c.angle.x << "," << c.angle.y;
        EXPECT_FLOAT_EQ(e->mConeScaleY, c.scaleY) << c.angle.x << "," << c.angle.y;
    }
    // The last accepted angle was (0, -10). The refused ones left neither their NaN nor their 10
    // in the stored angle.
    EXPECT_EQ(e->mSpawnAngle.x, 0.0f);
    SetKey("Flame", "Emitter - Fade Near Start", 2.0f);
    SetKey("Flame", "Emitter - Fade Near End", 2.0f);
    // Start and end are equal, which would make the inverse of the range a division by zero. The
    // result is 1 / 0.001, as for a range of 0.001.
    EXPECT_FLOAT_EQ(e->GetState()->mInverseNearRange, 1000.0f);
    // A negative time scale is held at 0, so time stops for the particles and does not run
    // backwards.
    SetKey("Flame", "Emitter - Time Scale", -3.0f);
    EXPECT_EQ(e->GetState()->mTimeScale, 0.0f);
}

// Particles of a cone without span leave along its axis with finite positions and velocities, so they draw
// and die as any other.
TEST_F(ParticleEmitterTest, AConeWithoutSpanSpawnsAlongTheAxis) {
    for (const Vector2& angle : {Vector2(-10.0f, 0.0f), Vector2(0.0f, -10.0f)}) {
        SCOPED_TRACE(testing::Message() << angle.x << "," << angle.y);
        Scene* scene = OpenScene({{"Flame", "class_emitter.prop"}});
        ParticleEmitter* e = Ready("Flame");
        ASSERT_NE(e, nullptr);
        SetKey("Flame", "Emitter - Spawn Angle", angle);
        // 40 per second over the single 0.25 s step gives exactly 10 particles. Equal minimum and
        // maximum speeds leave no randomness in the length of the velocity, so z can be compared
        // with 2.
        SetKey("Flame", "Emitter - Spawn Rate", 40.0f);
        SetKey("Flame", "Emitter - PP Speed Min", 2.0f);
        SetKey("Flame", "Emitter - PP Speed Max", 2.0f);
        scene->GetParticleManager()->Update(0.25f);
        ASSERT_EQ(e->TakeSpawnCount(), 10);
        ParticleBucket* bucket = e->GetBucket();
        ASSERT_NE(bucket, nullptr);
        ASSERT_EQ(bucket->GetCount(), 10);
        for (int32_t i = 0; i < bucket->GetCount(); ++i) {
            const ParticleBucket::Entry& p = bucket->GetEntry(i);
            EXPECT_TRUE(std::isfinite(p.mPosition.x) && std::isfinite(p.mPosition.y) && std::isfinite(p.mPosition.z));
            EXPECT_FLOAT_EQ(p.mVelocity.x, 0.0f) << i;
            EXPECT_FLOAT_EQ(p.mVelocity.y, 0.0f) << i;
            EXPECT_FLOAT_EQ(p.mVelocity.z, 2.0f) << i;
        }
        // The next angle opens another scene with an agent of the same name, so this one has to go
        // first. The emitter and bucket pointers are dead from here on.
        Scene::RemoveAllScenes();
    }
}

TEST_F(ParticleEmitterTest, RatesBurstsAndScalesGiveWholeParticlesPerFrame) {
    // One row of the table: setUp writes the keys once the scene is open, and spawned[i] is the
    // count expected from a step of frames[i] seconds.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::vector<float> frames;
        std::vector<int32_t> spawned;
    };
    // Fractions carry over between frames: rate 10 owes 2.5 in 0.25 s, spawns 2, keeps 0.5 and
    // spawns 3 next. With burst duration 0 the rate is a number of particles, all spawned in the
    // first frame. With duration 2 the 10 are spread at 5 per second, so 0.5 s owes 2.5 and the
    // counts alternate 2 and 3; the fifth frame still spawns and the sixth gives none. The
    // remaining rows must spawn nothing.
    const std::vector<Case> cases = {
        {"rate 10, continuous", [] { SetKey("Flame", "Emitter - Spawn Rate", 10.0f); }, {0.25f, 0.25f}, {2, 3}},
        {"rate 5, burst 0",
         [] {
             SetKey("Flame", "Emitter - Spawn Rate", 5.0f);
             SetKey("Flame", "Emitter - Spawn Burst Duration", 0.0f);
         },
         {0.1f, 0.1f},
         {5, 0}},
        {"rate 10, burst 2",
         [] {
             SetKey("Flame", "Emitter - Spawn Rate", 10.0f);
             SetKey("Flame", "Emitter - Spawn Burst Duration", 2.0f);
         },
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         {2, 3, 2, 3, 2, 0}},
        {"scale 0",
         [] {
             SetKey("Flame", "Emitter - Spawn Rate", 10.0f);
             SetKey("Flame", "Emitter - PP Scale Min", 0.0f);
             SetKey("Flame", "Emitter - PP Scale Max", 0.0f);
         },
         {0.25f, 0.25f},
         {0, 0}},
        {"negative rate", [] { SetKey("Flame", "Emitter - Spawn Rate", -5.0f); }, {0.25f, 0.25f}, {0, 0}},
        {"time scale 0",
         [] {
             SetKey("Flame", "Emitter - Spawn Rate", 10.0f);
             SetKey("Flame", "Emitter - Time Scale", 0.0f);
         },
         {0.25f, 0.25f},
         {0, 0}},
        {"rate not a number",
         [] { SetKey("Flame", "Emitter - Spawn Rate", std::numeric_limits<float>::quiet_NaN()); },
         {0.25f, 0.25f},
         {0, 0}},
        {"rate -inf", [] { SetKey("Flame", "Emitter - Spawn Rate", -std::numeric_limits<float>::infinity()); },
         {0.25f, 0.25f},
         {0, 0}},
    };
    for (const Case& c : cases) {
        // A new scene for each case starts the emitter with nothing owed and its burst not yet
        // spent.
        Scene* scene = OpenScene({{"Flame", "class_emitter.prop"}});
        ParticleEmitter* e = Ready("Flame");
        ASSERT_NE(e, nullptr) << c.what;
        c.setUp();
        std::vector<int32_t> spawned;
        for (float dt : c.frames) {
            scene->GetParticleManager()->Update(dt);
            // Taking the count also resets it, so each entry holds one frame's particles and not a
            // running total.
            spawned.push_back(e->TakeSpawnCount());
            // This also catches NaN, because any comparison with NaN is false.
            EXPECT_GE(e->mSpawnAccumulator, 0.0f) << c.what;
        }
        EXPECT_EQ(spawned, c.spawned) << c.what;
        EXPECT_EQ(e->TakeSpawnCount(), 0) << c.what;
        Scene::RemoveAllScenes();
    }
}

// An infinite rate owes more than the cap in every step that has time in it: the emitter spawns as many as it
// can in each such frame (the per-frame cap or its scratch room), steadily, and never owes a number that is
// not one; a step without time spawns nothing, as for any rate.
TEST_F(ParticleEmitterTest, AnInfiniteRateSpawnsItsMostEveryFrame) {
    Scene* scene = OpenScene({{"Flame", "class_emitter.prop"}});
    ParticleEmitter* e = Ready("Flame");
    ASSERT_NE(e, nullptr);
    SetKey("Flame", "Emitter - Spawn Rate", std::numeric_limits<float>::infinity());
    // A life of 0.01 s is about two of the steps below, so old batches die off during the test and
    // do not pile up.
    SetKey("Flame", "Emitter - PP Lifespan Min", 0.01f);
    SetKey("Flame", "Emitter - PP Lifespan Max", 0.01f);
    ParticleManager* manager = scene->GetParticleManager();
    std::vector<int32_t> spawned;
    // The step of 0 sits in the middle on purpose: infinity times 0 is NaN, and if that reached
    // the accumulator the two frames after it would show it.
    for (float dt : {0.005f, 0.005f, 0.0f, 0.005f, 0.005f}) {
        manager->Update(dt);
        spawned.push_back(e->TakeSpawnCount());
        EXPECT_TRUE(std::isfinite(e->mSpawnAccumulator) && e->mSpawnAccumulator >= 0.0f) << e->mSpawnAccumulator;
    }
    // Has to stop the test here, since the comparison below measures the other frames against this
    // count and would hold for an emitter that never spawned.
    ASSERT_GT(spawned[0], 0);
    EXPECT_LE(spawned[0], ParticleEmitter::kMaxSpawnPerFrame);
    EXPECT_EQ(spawned, (std::vector<int32_t>{spawned[0], spawned[0], 0, spawned[0], spawned[0]}));
}

// Follows two bursts of five through disable, enable and death by age. The step lengths are chosen
// around the 0.5 s lifespan so that the bursts die in different steps.
TEST_F(ParticleEmitterTest, ABurstRepeatsAfterDisableAndEnableAndCountsFollowTheParticles) {
    Scene* scene = OpenScene({{"Sparks", "class_emitter.prop"}});
    ParticleEmitter* e = Ready("Sparks");
    ASSERT_NE(e, nullptr);
    SetKey("Sparks", "Emitter - Spawn Rate", 5.0f);
    SetKey("Sparks", "Emitter - Spawn Burst Duration", 0.0f);
    SetKey("Sparks", "Emitter - PP Lifespan Min", 0.5f);
    SetKey("Sparks", "Emitter - PP Lifespan Max", 0.5f);
    ParticleManager* manager = scene->GetParticleManager();
    manager->Update(0.1f);
    EXPECT_EQ(e->TakeSpawnCount(), 5);
    EXPECT_EQ(e->GetParticleCount(), 5);
    manager->Update(0.1f);
    EXPECT_EQ(e->TakeSpawnCount(), 0);
    SetKey("Sparks", "Emitter - Enabled", false);
    // A step taken while disabled, before the emitter is enabled again. Its spawn count is not
    // read, so the 5 checked below covers this frame too and shows that it added nothing.
    manager->Update(0.1f);
    SetKey("Sparks", "Emitter - Enabled", true);
    manager->Update(0.1f);
    EXPECT_EQ(e->TakeSpawnCount(), 5);
    EXPECT_EQ(e->GetParticleCount(), 10);
    // The first five die of age; the rest go with the scene's buckets.
    manager->Update(0.25f);
    // Since their spawning step the first five have aged 0.1 + 0.1 + 0.1 + 0.25 = 0.55 s, past
    // their 0.5 s. The second five have aged 0.25 s and live until the next step takes them to
    // 0.55 s.
    EXPECT_EQ(e->GetParticleCount(), 5);
    manager->Update(0.3f);
    EXPECT_EQ(e->GetParticleCount(), 0);
}

TEST_F(ParticleEmitterTest, EqualKeysShareABucketAndKeyChangesDropIt) {
    Scene* scene = OpenScene({{"A", "class_emitter.prop"}, {"B", "class_emitter.prop"}, {"NoSprite", "class_emitter.prop"}});
    ParticleEmitter* a = Ready("A");
    ParticleEmitter* b = Ready("B");
    ParticleEmitter* bare = ParticleEmitter::GetAgentEmitter(Find("NoSprite"));
    // Gets the properties but no sprite, unlike the two emitters made with Ready.
    SetKey("NoSprite", "Emitter - Properties", mhProperties);
    ParticleManager* manager = scene->GetParticleManager();
    manager->Update(0.1f);
    ASSERT_NE(a->GetBucket(), nullptr);
    EXPECT_EQ(a->GetBucket(), b->GetBucket());
    // Each emitter sharing the bucket counts as one user, and a bucket with users is not dropped
    // for being idle.
    EXPECT_EQ(a->GetBucket()->mUsers, 2);
    EXPECT_EQ(bare->GetBucket(), nullptr); // a missing sprite spawns nothing and takes no bucket
    EXPECT_EQ(manager->GetBucketCount(), 1);

    // The animation names rebuild the index list and keep the bucket; the properties drop it.
    SetKey("A", "Emitter - Property Animations", ::Set<Symbol>{Symbol("none")});
    EXPECT_NE(a->GetBucket(), nullptr);
    // The key change only empties the list; the next Update rebuilds it. No animation is named
    // "none", yet the rebuilt list holds one index.
    EXPECT_EQ(a->mPropertyAnimationIndices.GetSize(), 0);
    manager->Update(0.1f);
    EXPECT_EQ(a->mPropertyAnimationIndices.GetSize(), 1); // never empty after a rebuild
    SetKey("A", "Emitter - Local Space", true);
    // The bucket is given up as soon as the key changes, and a new one is taken in the next
    // Update.
    EXPECT_EQ(a->GetBucket(), nullptr);
    SetKey("B", "Emitter - Local Space", true);
    manager->Update(0.1f);
    ASSERT_NE(a->GetBucket(), nullptr);
    // Both emitters now have the same settings again, but in local space that does not make them
    // share a bucket.
    EXPECT_NE(a->GetBucket(), b->GetBucket());
    // The old shared bucket has no users; it goes after more than 5 s without particles.
    EXPECT_EQ(manager->GetBucketCount(), 3);
    // At the default rate of 1 the earlier steps of 0.1 s owed less than one particle, so the old
    // bucket is empty. Six steps of 1 s take its idle time past 5 s, while the two new buckets
    // stay because they have users.
    for (int i = 0; i < 6; ++i) manager->Update(1.0f);
    EXPECT_EQ(manager->GetBucketCount(), 2);
}

// Fixes the order in which both lists are walked: buckets are appended, affector sets go in at the
// front.
TEST_F(ParticleEmitterTest, BucketsListInTheOrderMadeAndAffectorSetsNewestFirst) {
    // The scene has no emitter, so the lists hold only what this test makes. No Update runs
    // either, so the buckets stay although nobody uses them.
    Scene* scene = OpenScene({{"Plain", nullptr}});
    ASSERT_NE(scene, nullptr);
    ParticleManager* manager = scene->GetParticleManager();
    ASSERT_NE(manager, nullptr);
    std::vector<ParticleBucket*> made;
    for (int32_t layer = 1; layer <= 3; ++layer) {
        // The keys differ only in their render layer, which is enough to give three separate
        // buckets.
        ParticleBucketKey key;
        key.mRenderLayer = layer;
        made.push_back(manager->FindOrCreateBucket(key));
        ASSERT_NE(made.back(), nullptr);
    }
    std::vector<ParticleBucket*> listed;
    for (ParticleBucket* bucket = manager->GetFirstBucket(); bucket; bucket = bucket->GetNext())
        listed.push_back(bucket);
    EXPECT_EQ(listed, made);
    // Passing true creates the set when the group has none yet.
    for (const char* group : {"sparks", "embers", "ash"}) ASSERT_NE(manager->FindAffectorSet(Symbol(group), true), nullptr);
    std::vector<Symbol> groups;
    for (ParticleAffectorSet* set = manager->GetFirstAffectorSet(); set; set = LinkedList<ParticleAffectorSet>::Next(set))
        groups.push_back(set->GetGroup());
    EXPECT_EQ(groups, (std::vector<Symbol>{Symbol("ash"), Symbol("embers"), Symbol("sparks")}));
}

// Reading the live count leaves it as it is, while reading the spawn counter sets it back to 0.
// Eval answers with text, hence the quoted numbers.
TEST_F(ParticleEmitterTest, ScriptsReadTheLiveCountAndTakeTheSpawnCounterOnce) {
    Scene* scene = OpenScene({{"Sparks", "class_emitter.prop"}, {"Plain", nullptr}});
    ASSERT_NE(Ready("Sparks"), nullptr);
    SetKey("Sparks", "Emitter - Spawn Rate", 12.0f);
    // Duration 0 turns the rate into a count, so the single step spawns 12 whatever its length.
    SetKey("Sparks", "Emitter - Spawn Burst Duration", 0.0f);
    scene->GetParticleManager()->Update(0.1f);
    EXPECT_EQ(Eval("ParticleEmitterGetCount('Sparks')"), "12");
    EXPECT_EQ(Eval("ParticleEmitterGetAndResetSpawnCounter('Sparks')"), "12");
    EXPECT_EQ(Eval("ParticleEmitterGetAndResetSpawnCounter('Sparks')"), "0");
    // An agent without an emitter and a name that no agent has both answer 0, so a script need not
    // check first.
    EXPECT_EQ(Eval("ParticleEmitterGetCount('Plain')"), "0");
    EXPECT_EQ(Eval("ParticleEmitterGetCount('Nobody')"), "0");
}
