/*
 * Checks how a change made to a scene, to its settings or to a render feature reaches the render
 * objects and lights attached to it. The fixture puts one scene on the list of open scenes and
 * gives it two probes that do no more than collect change bits. The scene keeps a mask of its own
 * with the bits already handed out, so a test that wants to see a bit again has to clear that mask
 * as well as the probe's.
 */
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"

#include <gtest/gtest.h>

namespace {

// A render object that only keeps its pending change mask.
class ChangeProbe : public RenderObjectInterface {
public:
    // Clearing here drops any bits set while the base was constructed, so the tests see only those
    // of their own change.
    explicit ChangeProbe(Scene* scene) : RenderObjectInterface(scene, 0) { ClearChangeFlags(); }
    void Render(RenderSceneContext&) override {}
};

// An open scene with two render objects whose masks start clear.
class RenderSceneHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences' refresh goes to the open scenes, at the quality level that supports the brush.
        mpSavedRefresh = RenderPrefs::spRefreshScenes;
        RenderPrefs::spRefreshScenes = nullptr;
        mSavedQuality = RenderGetCurrentQualityLevel();
        RenderSetCurrentQualityLevel(0);
        mScene.mName = "hill";
        mScene.mbActive = true;
        Scene::OpenSceneList().PushBack(&mScene);
    }
    void TearDown() override {
        // The list holds a plain pointer to a member of the fixture, so the scene must leave it
        // before the fixture is destroyed.
        Scene::RemoveFromOpenSceneList(&mScene);
        mScene.mbActive = false;
        RenderSetCurrentQualityLevel(mSavedQuality);
        RenderPrefs::spRefreshScenes = mpSavedRefresh;
    }

    // The value travels as an untyped pointer, so the caller must pass the type the key expects,
    // such as a Color for the tint and a bool for a switch.
    void ApplyKey(const char* key, const void* value) {
        const ScenePropertyKey* row = ScenePropertyKeys::Find(Symbol(key));
        ASSERT_NE(row, nullptr) << key;
        row->mApply(mScene, value);
    }

    void (*mpSavedRefresh)(uint32_t) = nullptr;
    int32_t mSavedQuality = 0;
    Scene mScene;
    // Declared after the scene because they are built with a pointer to it; members are destroyed
    // in reverse order, so the probes go first.
    ChangeProbe mFirst{&mScene};
    ChangeProbe mSecond{&mScene};
};

TEST_F(RenderSceneHandlersTest, ASceneSettingChangeReachesEveryRenderObjectOncePerFrame) {
    const Color tint(0.5f, 0.25f, 0.0f, 1.0f);
    ApplyKey("FX Color Tint", &tint);
    EXPECT_EQ(mFirst.GetChangeFlags(), 0x02u);
    EXPECT_EQ(mSecond.GetChangeFlags(), 0x02u);
    EXPECT_EQ(mScene.mRenderChangeFlags, 0x02u);

    // Bits the scene already holds for this frame are not handed out again.
    mFirst.ClearChangeFlags();
    const Color other(0.0f, 1.0f, 0.0f, 1.0f);
    ApplyKey("FX Color Tint", &other);
    EXPECT_EQ(mFirst.GetChangeFlags(), 0u);

    const bool on = true;
    ApplyKey("FX Ambient Occlusion Enabled", &on);
    // The probe was cleared to 0 above, yet 0x02 is back beside the new 0x08: a change that brings
    // a new bit delivers its full mask.
    EXPECT_EQ(mFirst.GetChangeFlags(), 0x0Au);
    EXPECT_EQ(mSecond.GetChangeFlags(), 0x0Au);

    // The camera's colour override is a setting of the scene too.
    mScene.mRenderChangeFlags = 0;
    mFirst.ClearChangeFlags();
    mScene.SetFXColorOverride(true);
    EXPECT_EQ(mFirst.GetChangeFlags(), 0x22u);
}

TEST_F(RenderSceneHandlersTest, RenderFlagsForAllScenesReachTheRenderObjectsOfEveryOpenScene) {
    Scene::SetRenderFlagsOnAll(0x48);
    EXPECT_EQ(mFirst.GetChangeFlags(), 0x48u);
    EXPECT_EQ(mSecond.GetChangeFlags(), 0x48u);
    EXPECT_EQ(mScene.mRenderChangeFlags, 0x48u);
}

TEST_F(RenderSceneHandlersTest, ALightChangeForAllScenesReachesEveryLight) {
    LightInstance light(&mScene);
    // The three channels differ, so a mixed-up channel would show, and they are exact in binary.
    light.darkColor = Color(0.5f, 0.25f, 0.125f, 1.0f);
    Scene::MarkLightsChangedOnAll(3);
    EXPECT_FLOAT_EQ(light.effectiveColor.r, 0.5f);
    EXPECT_FLOAT_EQ(light.effectiveColor.g, 0.25f);
    EXPECT_FLOAT_EQ(light.effectiveColor.b, 0.125f);
}

TEST_F(RenderSceneHandlersTest, BrushEffectsNeedTheBrushFeatureEnabled) {
    mScene.mSettings.mbFXBrushOutlineEnable = true;
    // The table is shared by the process, so the test destroys it at the end only if it was not
    // there before.
    const bool hadTable = RenderFeatureTable::Get() != nullptr;
    if (!hadTable) {
        EXPECT_FALSE(mScene.IsBrushFXEnabled()) << "no feature is on without the feature table";
    }
    RenderFeatureTable::Create();
    const int32_t brush = RenderFeatureTable::FindFeature(Symbol("brush"));
    ASSERT_GE(brush, 0);
    EXPECT_TRUE(IsRenderFeatureEnabled(brush));
    EXPECT_TRUE(mScene.IsBrushFXEnabled());

    // Switching the feature off refreshes the open scenes and turns the brush off.
    SetRenderFeatureEnabled(brush, false);
    EXPECT_FALSE(mScene.IsBrushFXEnabled());
    EXPECT_EQ(mFirst.GetChangeFlags(), 0xFFu);
    SetRenderFeatureEnabled(brush, true);
    // The feature is on again here, so it is the scene's own setting that turns the brush off:
    // both are needed.
    mScene.mSettings.mbFXBrushOutlineEnable = false;
    EXPECT_FALSE(mScene.IsBrushFXEnabled());
    if (!hadTable) RenderFeatureTable::Destroy();
}

} // namespace
