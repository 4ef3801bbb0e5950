// A bucket drawn into a frame graph over the recording device, once on a device with vertex programs 3.0 and
// vertex texture fetch and once on one without: the layout, the draw range, the parameter blocks and the
// textures each draw carries.

#include "render/RenderDeviceTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace particledevicedrawtest {

// The smallest program for each stage; the tests look at recorded draws, not at pixels.
const char* const kVertexText = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
const char* const kPixelText = "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(1.0); }\n";

// The stored program is the four-byte little-endian token followed directly by the text without
// its closing zero, so the buffer holds 4 + strlen(text) bytes. A failed assertion returns from
// this helper only: the test is marked as failed, but MakeEntry carries on.
void SetProgram(BinaryBuffer& buffer, uint32_t token, const char* text) {
    testsupport::Bytes bytes = testsupport::LE32(token);
    bytes.insert(bytes.end(), text, text + std::strlen(text));
    ASSERT_TRUE(buffer.SetData(int32_t(bytes.size()), bytes.data()));
}

// Builds an entry with a single pass for one variance. Provide calls it once for each distinct
// variance and hands the result to the binary.
RxEffectBinaryDataHlsl_D3D* MakeEntry(uint32_t variance) {
    auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
    entry->mVariance = variance;
    RxEffectBinaryDataCg::Pass pass;
    // Model 2.0 programs, which both devices run.
    SetProgram(pass.mVertexProgram, 0xFFFE0200u, kVertexText);
    SetProgram(pass.mFragmentProgram, 0xFFFF0200u, kPixelText);
    pass.mVertexDecl.mStreamFlags = 0x1;
    pass.mVertexParameters.Push({eEffectParameter_BufferObject, 0, 0, 8});
    pass.mNeededParameters.Set(eEffectParameter_BufferObject);
    entry->mPasses.Push(pass);
    // With one pass, the entry needs exactly what that pass needs; with more passes this would
    // have to gather the needs of them all.
    entry->mNeededParameters = pass.mNeededParameters;
    return entry;
}

struct DeviceCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    bool oldDevice; // no vertex programs 3.0, no vertex texture fetch
};

// Brings up the device, the effect system and a frame graph with one view and two passes, then
// registers a sprite and particle properties that are members of the fixture itself. Since the
// handle table refers to those members, TearDown has to detach them before the table goes.
class ParticleDeviceDrawTest : public rendertest::RenderDeviceTest, public ::testing::WithParamInterface<DeviceCase> {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        // Chosen before Initialize() below. The layout test first checks that this setting really
        // takes both capabilities away.
        if (GetParam().oldDevice) mConfig = GfxRecordingConfig::Minimal();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        ASSERT_TRUE(Initialize());
        // This setting is not held by the fixture, so TearDown turns it on again for the tests
        // that follow.
        SetRenderMultithreaded(false);
        RenderThreadStart();
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        ASSERT_TRUE(CreateStaticRenderResources());
        ASSERT_TRUE(mGraph.Setup());
        RenderTargetTable* targets = mGraph.NewTargetTable();
        RenderScene* scene = mGraph.NewScene();
        ASSERT_TRUE(targets && scene);
        mCamera.SetNearClip(0.1f);
        mCamera.SetFarClip(100.0f);
        RenderViewDesc view;
        view.mpCamera = &mCamera;
        mpView = mGraph.AddView(scene, view);
        ASSERT_NE(mpView, nullptr);
        RenderPassDesc desc;
        // Ordinary buckets are expected to draw in the pass with index 4, low-resolution ones in
        // the pass with index 5.
        desc.mPassIndex = 4;
        mpPass = mpView->AddPass(desc, *targets);
        ASSERT_NE(mpPass, nullptr);
        desc.mPassIndex = 5; // low-resolution buckets
        mpLowPass = mpView->AddPass(desc, *targets);
        ASSERT_NE(mpLowPass, nullptr);

        // Registered under its name before the sprite's handle is made from the same name, so that
        // the handle leads to this texture.
        mpSheet = NewTexture("sheet.d3dtx");
        mSprite.mhTexture[0] = Handle<RxTexture>(String("sheet.d3dtx"));
        // A sheet of 4 by 2 cells has 8 in all, the number given to the animation below. The
        // layout test reads 4 and 2 back from the first two integers of the particle block.
        mSprite.mTextureX = 4;
        mSprite.mTextureY = 2;
        mSprite.mAnimations.Push(ParticleSprite::Animation{Symbol("burn"), 0, 8});
        mhSprite = Handle<ParticleSprite>(
            HandleObjectInfoTable::CreateForObject(&mSprite, TypeDescriptionOf<ParticleSprite>(), false, Symbol("flame.sprite")));
        mProperties.mAnimations.Push(ParticleProperties::Animation{});
        mpPositionMap = EngineNew<RxTexture>();
        mpColorMap = EngineNew<RxTexture>();
        // Maps go in at 0 and 2 while 1 stays empty, so the layout test can tell a map bound at
        // its own index from maps packed together.
        mProperties.SetTexture(0, mpPositionMap);
        mProperties.SetTexture(2, mpColorMap);
        mhProperties = Handle<ParticleProperties>(HandleObjectInfoTable::CreateForObject(
            &mProperties, TypeDescriptionOf<ParticleProperties>(), false, Symbol("flame.particle")));
    }
    void TearDown() override {
        // The thread stops before the heap is reset, because the frame graph and its draws were
        // built over that heap.
        RenderThreadStop();
        SetRenderMultithreaded(true);
        mHeap.Reset();
        mProperties.SetTexture(0, nullptr);
        mProperties.SetTexture(2, nullptr);
        // The sprite and the properties live inside the fixture, not in allocations of their own.
        // Their records must drop the pointers before the table's objects are deleted further
        // down, or the deletion would reach into the fixture.
        for (HandleBase* handle : {static_cast<HandleBase*>(&mhSprite), static_cast<HandleBase*>(&mhProperties)})
            if (HandleObjectInfo* record = handle->GetHandleObjectInfo()) record->mpObject.store(nullptr);
        mhSprite.Clear();
        mhProperties.Clear();
        mSprite.mhTexture[0] = Handle<RxTexture>();
        for (Handle<RxEffectBinary>& handle : mHandles)
            if (auto* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
                // Several handles can share one record, since Provide adds a handle even when the
                // binary already exists. Emptying the record before the release makes a second
                // handle find null and skip it, so the binary is released once.
                handle.GetHandleObjectInfo()->SetObject(nullptr);
                RxRenderResource::Release(binary);
            }
        mHandles.clear();
        // From here the systems go down roughly in reverse of SetUp: static resources, effects,
        // handle table, type descriptions, and the device fixture last.
        DestroyStaticRenderResources();
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    static RxTexture* NewTexture(const char* name) {
        auto* texture = static_cast<RxTexture*>(TypeDescriptionOf<RxTexture>()->New());
        HandleObjectInfoTable::CreateForObject(texture, TypeDescriptionOf<RxTexture>(), true, Symbol(name));
        return texture;
    }

    // The "Particle" binary for the bucket's features, with the program its blend features pick, and one for
    // each set of lighting flags a lit bucket can add to them.
    void Provide(const ParticleBucket& bucket) {
        const uint32_t features = bucket.GetEffectFeatures(false);
        // The reference is good for this call only: a later emplace_back may move the vector's
        // storage.
        Handle<RxEffectBinary>& handle = mHandles.emplace_back();
        ResolveEffectBinaryHandle(handle, eEffectType_Particle, features, 0);
        ASSERT_FALSE(handle.IsEmpty());
        // Buckets with equal features share one binary. Its entries stay those of the first call
        // and are not extended for a later bucket's blend features.
        if (handle.GetHandleObjectInfo()->GetObject()) return;
        auto* binary = EngineNew<RxEffectBinary>(eEffectType_Particle, features, 0);
        constexpr uint32_t kLightingBits = eObjectLighting_Diffuse | eObjectLighting_Specular |
                                           eObjectLighting_Harmonics | eObjectLighting_Rim |
                                           eObjectLighting_LightmapSpecular;
        std::vector<uint32_t> provided;
        // Counts through every number up to the mask and skips those with a bit outside it, which
        // leaves each combination of the flags. With a mask of binary 101, the values 0, 1, 4 and
        // 5 pass while 2 and 3 are skipped.
        for (uint32_t lighting = 0; lighting <= kLightingBits; ++lighting) {
            if (lighting & ~kLightingBits) continue;
            // Both values are set afresh in each round, because the reduction takes them as
            // variables it can change.
            uint32_t reducedFeatures = features;
            uint32_t variance = bucket.mBlendFeatures | lighting;
            ReduceEffectFeatures(eEffectType_Particle, 0, reducedFeatures, variance);
            // Different lighting flags can reduce to the same variance, so the comparison is made
            // after the reduction and each variance gets one entry.
            if (std::find(provided.begin(), provided.end(), variance) != provided.end()) continue;
            provided.push_back(variance);
            binary->AddEntry(MakeEntry(variance));
        }
        handle.GetHandleObjectInfo()->SetObject(binary);
    }

    // The lighting block of the newest draw in the pass (it leads the list).
    const float* LastDrawsLights() const {
        const RenderInst* inst = mpPass->mDrawList.GetHead();
        if (!inst) return nullptr;
        const RxEffectParameterGroup* group = inst->mParameters.Find(eEffectParameter_BufferLights);
        return group ? static_cast<const float*>(group->FindDirect(eEffectParameter_BufferLights)) : nullptr;
    }

    // Fills in what the tests' keys have in common. A test sets low resolution or a lighting group
    // on the result before it makes the bucket, as the bucket is built from the key.
    ParticleBucketKey Key(bool faceDirection) const {
        ParticleBucketKey key;
        key.mQualityLevel = RenderGetCurrentQualityLevel();
        key.mhSprite = mhSprite;
        key.mhProperties = mhProperties;
        key.mbFaceDirection = faceDirection;
        return key;
    }

    // Has to stay declared before mGraph, whose initialiser uses it: members are built in the
    // order of declaration and destroyed in reverse.
    LinearHeap mHeap{0x80000};
    RenderFrameGraph mGraph{mHeap, nullptr};
    Camera mCamera; // at the origin, looking along +z
    RenderView* mpView = nullptr;
    RenderPass* mpPass = nullptr;
    RenderPass* mpLowPass = nullptr;
    std::vector<Handle<RxEffectBinary>> mHandles;
    ParticleSprite mSprite;
    ParticleProperties mProperties;
    Handle<ParticleSprite> mhSprite;
    Handle<ParticleProperties> mhProperties;
    RxTexture* mpSheet = nullptr;
    RxTexture* mpPositionMap = nullptr;
    RxTexture* mpColorMap = nullptr;
};

TEST_P(ParticleDeviceDrawTest, EachLayoutDrawsItsParticlesWithTheBucketsBlocksAndMaps) {
    const bool old = GetParam().oldDevice;
    ASSERT_EQ(RenderDevice::HasCapability(ParticleBucket::kCapVertexPrograms3), !old);
    ASSERT_EQ(RenderDevice::HasCapability(ParticleBucket::kCapVertexTextureFetch), !old);
    // Without the capabilities the layout number is one higher and a record 8 bytes longer (52 to
    // 60, 68 to 76). Facing adds 16 bytes on either device (52 to 68, 60 to 76). Low resolution
    // changes the pass and the depth targets but not the layout.
    const struct {
        bool face;
        int32_t layout;
        int32_t stride;
        bool lowResolution = false;
    } kCases[] = {
        {false, old ? 1 : 0, old ? 60 : 52},
        {true, old ? 3 : 2, old ? 76 : 68},
        {false, old ? 1 : 0, old ? 60 : 52, true},
    };
    Ptr<ParticleEmitterState> state(new ParticleEmitterState());
    state->mGlobalAlpha = 1.0f;
    // The particles stand at distances 1, 2 and 3, past the near fade that ends at 0.5 and well
    // short of the far fade that starts at 299.
    state->SetFadeNear(0.0f, 0.5f);
    state->SetFadeFar(299.0f, 300.0f);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.face ? "facing" : c.lowResolution ? "low resolution" : "plain");
        ParticleBucketKey key = Key(c.face);
        key.mbLowResolution = c.lowResolution;
        // No manager is needed for a bucket to step and draw, and without a lighting group its
        // lights stay neutral.
        ParticleBucket bucket(nullptr, key);
        RenderPass* pass = c.lowResolution ? mpLowPass : mpPass;
        ASSERT_EQ(bucket.mLayout, c.layout);
        ASSERT_EQ(bucket.mVertexStride, c.stride);
        Provide(bucket);
        constexpr int32_t n = 3;
        for (int32_t i = 0; i < n; ++i) {
            // Value-initialised, so every field not set below is zero.
            ParticleSpawnRecord r{};
            r.mpState = state.Get();
            r.mPosition = Vector3(0.0f, 0.0f, 1.0f + float(i));
            r.mSizeX = r.mSizeY = 1.0f;
            r.mIntensity = r.mAlpha = 1.0f;
            r.mLifespan = 10.0f;
            state->mLiveCount.fetch_add(1);
            bucket.Emit(&r, 1);
        }
        const int32_t before = pass->mDrawList.GetCount();
        // The step also finds the bounds by which the next call picks its views; drawing straight
        // after Emit would have none to go by.
        bucket.RenderToViews(0.0f, nullptr, 0); // no view: steps only
        EXPECT_EQ(pass->mDrawList.GetCount(), before);
        RenderView* views[] = {mpView};
        bucket.RenderToViews(0.0f, views, 1);
        ASSERT_EQ(pass->mDrawList.GetCount(), before + 1);
        const RenderInst* inst = pass->mDrawList.GetHead(); // the newest draw leads the list
        ASSERT_NE(inst->mpVertexArray, nullptr);
        ASSERT_NE(inst->mpRanges, nullptr);
        // Instanced: one record a particle and two triangles n times; else four records and 2n triangles.
        if (old) {
            // For the 3 particles that is 12 records, a highest index of 11, and 6 triangles drawn
            // as one instance.
            EXPECT_EQ(inst->mMaxIndex, 4 * n - 1);
            EXPECT_EQ(inst->mpRanges->mPrimitiveCount, 2 * n);
            EXPECT_EQ(inst->mpRanges->mInstanceCount, 1);
        } else {
            // The indices cover just the four corners of one quad, 0 to 3, and the 3 particles
            // come from the instance count.
            EXPECT_EQ(inst->mMaxIndex, 3);
            EXPECT_EQ(inst->mpRanges->mPrimitiveCount, 2);
            EXPECT_EQ(inst->mpRanges->mInstanceCount, n);
        }

        // The material, the lights and the textures below are looked up in this same group, so the
        // draw must carry them together with the particle block.
        const RxEffectParameterGroup* group = inst->mParameters.Find(eEffectParameter_BufferParticle);
        ASSERT_NE(group, nullptr);
        const auto* grid = static_cast<const int32_t*>(group->FindDirect(eEffectParameter_BufferParticle));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid[0], 4);
        EXPECT_EQ(grid[1], 2);
        // The neutral material: its alpha reference, and every float finite (no gamma to divide by).
        const auto* material = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferMaterial));
        ASSERT_NE(material, nullptr);
        EXPECT_FLOAT_EQ(material[31], 0.5f);
        for (int32_t i = 0; i < 36; ++i) EXPECT_TRUE(std::isfinite(material[i])) << "material word " << i;
        // No lighting group: only the constant harmonic is lit, white with no alpha.
        const auto* lights = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferLights));
        ASSERT_NE(lights, nullptr);
        for (int32_t i = 0; i < ObjectLightingBlock::eRegisterCount * 4; ++i) {
            // Index i is component i % 4 of register i / 4. For the register r of eSHParam0,
            // floats 4r to 4r + 2 are 1 and float 4r + 3 is 0, as is the rest of the block.
            const bool constant = i / 4 == ObjectLightingBlock::eSHParam0 && i % 4 < 3;
            EXPECT_EQ(lights[i], constant ? 1.0f : 0.0f) << "lighting float " << i;
        }
        // The sheet on the diffuse sampler, the property maps the properties have on theirs.
        EXPECT_EQ(group->GetTexture(eEffectParameter_FirstTexture + ParticleBucket::kSlotDiffuse), mpSheet);
        EXPECT_EQ(group->GetTexture(eEffectParameter_FirstTexture + ParticleBucket::kSlotPositionMap), mpPositionMap);
        // Map i of the properties lands i samplers after the position map. Map 1 was not set, so
        // the group must have no entry there at all, not one with a null texture.
        EXPECT_EQ(group->FindIndex(eEffectParameter_FirstTexture + ParticleBucket::kSlotPositionMap + 1), -1);
        EXPECT_EQ(group->GetTexture(eEffectParameter_FirstTexture + ParticleBucket::kSlotPositionMap + 2), mpColorMap);
        // The scene's depth for soft particles, as render targets found when the draw executes.
        EXPECT_EQ(group->GetKind(eEffectParameter_FirstTexture + ParticleBucket::kSlotDepthBuffer),
                  RxEffectParameterGroup::eKind_Target);
        // The two passes read different depth targets, so a bucket that took its targets from the
        // wrong pass would fail here.
        EXPECT_EQ(group->GetTarget(eEffectParameter_FirstTexture + ParticleBucket::kSlotDepthBuffer),
                  c.lowResolution ? 11 : 3);
        EXPECT_EQ(group->GetTarget(eEffectParameter_FirstTexture + ParticleBucket::kSlotLinearDepth),
                  c.lowResolution ? 12 : 7);
    }
}

TEST_P(ParticleDeviceDrawTest, ALitBucketDrawsWithTheLightsOfItsGroupAndFollowsThemAsTheyChange) {
    Scene scene;
    ParticleManager manager(&scene);
    ParticleBucketKey key = Key(false);
    key.mLightingGroup = Symbol("Fire");
    // The test holds this bucket itself instead of asking the manager for one, so it also has to
    // destroy it before the manager and the scene go.
    auto bucket = std::make_unique<ParticleBucket>(&manager, key);
    ASSERT_NE(bucket->mpLightInstance, nullptr);
    // False means look up without creating, so a group found here was made by the bucket's
    // constructor.
    LightGroup* group = scene.GetLightGroup(Symbol("Fire"), false);
    ASSERT_NE(group, nullptr) << "the bucket makes its scene's group";
    EXPECT_EQ(bucket->mpLightInstance->group, group);
    Provide(*bucket);

    auto lamp = std::make_unique<LightInstance>(&scene);
    lamp->mLightType.mLightType = LightType::ePoint;
    lamp->mColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
    lamp->mDimmer = 1.0f;
    lamp->mIntensity = 1.0f;
    lamp->minDistance = 0.01f;
    lamp->cachedWorldTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    // The place above is written straight into the cached transform. Left stale, it could be
    // worked out again and lost.
    lamp->transformStale = false;
    // Comes after the colour, dimmer and intensity are set, since the effective colour is derived
    // from them.
    lamp->UpdateEffectiveColor();
    group->AddLight(lamp.get());

    Ptr<ParticleEmitterState> state(new ParticleEmitterState());
    state->mGlobalAlpha = 1.0f;
    state->SetFadeNear(0.0f, 0.5f);
    state->SetFadeFar(299.0f, 300.0f);
    RenderView* views[] = {mpView};
    // Adds one more particle, steps the bucket without a view, then draws it and returns the
    // lighting block of that draw. The time steps are zero, so particles from earlier calls do not
    // age towards their lifespan of 10 and the bucket grows by one with each call.
    auto draw = [&]() -> const float* {
        ParticleSpawnRecord r{};
        r.mpState = state.Get();
        r.mPosition = Vector3(0.0f, 0.0f, 2.0f);
        r.mSizeX = r.mSizeY = 1.0f;
        r.mIntensity = r.mAlpha = 1.0f;
        r.mLifespan = 10.0f;
        state->mLiveCount.fetch_add(1);
        bucket->Emit(&r, 1);
        bucket->RenderToViews(0.0f, nullptr, 0); // a step finds the bounds the views are chosen by
        manager.EndFrame();
        const int32_t before = mpPass->mDrawList.GetCount();
        bucket->RenderToViews(0.0f, views, 1);
        manager.EndFrame();
        // An ASSERT cannot be used here, as it returns nothing and this lambda returns a pointer;
        // callers check the pointer instead.
        EXPECT_EQ(mpPass->mDrawList.GetCount(), before + 1) << "a lit bucket still draws";
        return LastDrawsLights();
    };
    const int32_t slot0 = ObjectLightingBlock::SlotComponent(0);
    // A register holds one quantity for several lights side by side, so a light is picked by
    // component. If slot0 were 1, register 2 would be read at float 2 * 4 + 1 = 9.
    auto at = [&](const float* lights, int32_t reg) { return lights[reg * 4 + slot0]; };

    // The lamp is the bucket's first light: its place and colour reach the block.
    const float* lights = draw();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(bucket->mpLightInstance->slots[0].light, lamp.get());
    EXPECT_FLOAT_EQ(at(lights, ObjectLightingBlock::eLightPositionX), 1.0f);
    EXPECT_FLOAT_EQ(at(lights, ObjectLightingBlock::eLightPositionY), 2.0f);
    EXPECT_FLOAT_EQ(at(lights, ObjectLightingBlock::eLightPositionZ), 3.0f);
    // The lamp has red 1.0 and blue 0.25. Only their order is compared, so a factor applied evenly
    // to the colour does not matter.
    EXPECT_GT(at(lights, ObjectLightingBlock::eLightColorR), at(lights, ObjectLightingBlock::eLightColorB));
    EXPECT_NE(bucket->mLightingFeatures & eObjectLighting_Diffuse, 0u);

    // The lamp moves: the next draw reads its new place.
    lamp->cachedWorldTransform.mTrans = Vector3(-4.0f, 0.0f, 1.0f);
    // The lamp's transform was changed directly, so the group has to be told by hand.
    group->OnLightChanged(3, lamp.get());
    lights = draw();
    ASSERT_NE(lights, nullptr);
    EXPECT_FLOAT_EQ(at(lights, ObjectLightingBlock::eLightPositionX), -4.0f);
    EXPECT_FLOAT_EQ(at(lights, ObjectLightingBlock::eLightPositionZ), 1.0f);

    // The group goes with every light of the scene: the bucket draws unlit by its lamp and finds the group
    // again once the scene has one of that name.
    group->RemoveLight(lamp.get());
    // The lamp is taken out beforehand because it outlives this group and joins the next one.
    scene.DeleteAllLightGroups();
    lights = draw();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(bucket->mpLightInstance->slots[0].light, nullptr);
    // Emptying the slot is not enough: a colour left in the block would go on lighting the
    // particles.
    EXPECT_EQ(at(lights, ObjectLightingBlock::eLightColorR), 0.0f);
    // True creates the group. Nothing tells the bucket about it; the next draw has to find it by
    // its name.
    LightGroup* again = scene.GetLightGroup(Symbol("Fire"), true);
    again->AddLight(lamp.get());
    lights = draw();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(bucket->mpLightInstance->group, again);
    EXPECT_EQ(bucket->mpLightInstance->slots[0].light, lamp.get());
    for (int32_t i = 0; i < ObjectLightingBlock::eRegisterCount * 4; ++i)
        EXPECT_TRUE(std::isfinite(lights[i])) << "lighting float " << i;

    // Order matters: the lamp leaves the group, then the bucket goes, then the lamp. Left to
    // scope, the lamp would be destroyed first, being declared later, while the bucket's slot
    // still pointed to it.
    again->RemoveLight(lamp.get());
    bucket.reset();
    lamp.reset();
}

// In a frame build the buckets' jobs are counted by the frame's batch: the draws get their counts and the
// idle buckets go only when the batch finishes, not when the scene's objects are done.
TEST_P(ParticleDeviceDrawTest, InAFrameBuildTheBatchGivesTheDrawsTheirCountsAndEndsTheManagersFrame) {
    Scene scene;
    ParticleManager manager(&scene);
    ParticleBucket* bucket = manager.FindOrCreateBucket(Key(false));
    // Facing makes this key differ from the first, so the manager holds two buckets. This one gets
    // no particles and is not drawn, so it needs no effect binary.
    ParticleBucketKey idleKey = Key(true);
    ParticleBucket* idle = manager.FindOrCreateBucket(idleKey);
    ASSERT_TRUE(bucket && idle);
    Provide(*bucket);
    Ptr<ParticleEmitterState> state(new ParticleEmitterState());
    state->mGlobalAlpha = 1.0f;
    state->SetFadeNear(0.0f, 0.5f);
    state->SetFadeFar(299.0f, 300.0f);
    constexpr int32_t n = 2;
    for (int32_t i = 0; i < n; ++i) {
        ParticleSpawnRecord r{};
        r.mpState = state.Get();
        r.mPosition = Vector3(0.0f, 0.0f, 2.0f + float(i));
        r.mSizeX = r.mSizeY = 1.0f;
        r.mIntensity = r.mAlpha = 1.0f;
        r.mLifespan = 10.0f;
        state->mLiveCount.fetch_add(1);
        bucket->Emit(&r, 1);
    }
    // A first frame without a batch finds the bounds the view is chosen by.
    manager.BeginFrame(0.0f);
    bucket->RenderToViews(0.0f, nullptr, 0);
    manager.EndFrame();

    // Allocated from the linear heap, which does not run destructors, hence the explicit
    // destructor call at the end of the test.
    FrameJobBatch* batch = mHeap.New<FrameJobBatch>();
    ASSERT_NE(batch, nullptr);
    batch->Init(&mHeap);
    batch->Begin();
    manager.BeginFrame(0.0f);
    // One second beyond the limit, so the bucket is due to be removed at the end of this frame.
    idle->AddIdleTime(ParticleBucket::kIdleSeconds + 1.0f);
    RenderView* views[] = {mpView};
    const int32_t before = mpPass->mDrawList.GetCount();
    bucket->RenderToViews(0.0f, views, 1, batch);
    // Given the batch, the manager puts off its end of frame: the removal becomes a callback that
    // runs after those of the draws.
    manager.EndFrame(batch);
    ASSERT_EQ(mpPass->mDrawList.GetCount(), before + 1);
    // The same draw is kept across Finish(), which fills in its ranges in place.
    const RenderInst* inst = mpPass->mDrawList.GetHead();
    EXPECT_EQ(inst->mpRanges, nullptr) << "no count before the batch's jobs have ended";
    // One view draws, so 1 + 1 = 2 callbacks.
    EXPECT_EQ(batch->GetCallbackCount(), 2) << "one per drawing view, then the manager's end";
    EXPECT_EQ(manager.GetBucketCount(), 2) << "an idle bucket stays while the frame's jobs may run";

    // Waits for the jobs and runs the callbacks: the draw gets its ranges, and then the manager
    // removes the idle bucket.
    batch->Finish();
    ASSERT_NE(inst->mpRanges, nullptr);
    if (GetParam().oldDevice) {
        // With 2 particles this is 4 triangles in one draw; the instanced form below has 2
        // triangles and 2 instances.
        EXPECT_EQ(inst->mpRanges->mPrimitiveCount, 2 * n);
    } else {
        EXPECT_EQ(inst->mpRanges->mPrimitiveCount, 2);
        EXPECT_EQ(inst->mpRanges->mInstanceCount, n);
    }
    EXPECT_EQ(manager.GetBucketCount(), 1);
    EXPECT_EQ(manager.GetFirstBucket(), bucket);
    // The job group belongs to the finished frame, so the surviving bucket must not hold on to it.
    EXPECT_EQ(bucket->mpJobGroup, nullptr);
    batch->~FrameJobBatch();
}

// Runs each test above once per device; the lambda turns the case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Devices, ParticleDeviceDrawTest,
                         ::testing::Values(DeviceCase{"Current", false}, DeviceCase{"WithoutVertexPrograms3", true}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

} // namespace particledevicedrawtest
