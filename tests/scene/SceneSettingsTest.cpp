/*
 * Drives a Scene through the rows of ScenePropertyKeys and checks what each value does to the
 * scene, its settings and the global audio state. A test fills the property set, hooks the rows to
 * the scene, and then changes keys and reads the result back. Values set before hooking arrive in
 * one push; later ones arrive when the pending callbacks are flushed. Audio keys must be in the
 * set before hooking, since their rows are skipped otherwise. The audio levels and the reverb
 * preset outlive a scene, so the fixture saves and restores them around each test.
 */
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "props/PropsTestSupport.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using propstest::ConsoleRecorder;

// A scene whose settings follow the keys of one property set, the way its scene agent's set drives it.
class SceneSettingsTest : public propstest::PropsTest {
protected:
    void SetUp() override {
        PropsTest::SetUp();
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "hill";
        mpSet = NewSet();
        // These three values are not members of the scene, so a new scene does not reset them.
        // They are read before a test can hook anything, which makes them the true values to go
        // back to.
        mSavedMaster = SceneAudioState::sMasterLevel;
        mSavedReverb = SceneAudioState::sReverbPreset;
        mSavedMusic = GameEngine::GetSceneAudioMusicVolume();
    }
    void TearDown() override {
        SceneAudioState::sMasterLevel = mSavedMaster;
        SceneAudioState::sReverbPreset = mSavedReverb;
        GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio_Music, mSavedMusic);
        // The callbacks are registered under the scene's pointer, so they leave the set while the
        // scene still exists. The base fixture is torn down last because the set came from it.
        if (mpSet) mpSet->RemoveAllKeyCallbacks(mpScene.get());
        mpScene.reset();
        PropsTest::TearDown();
    }

    // Hooks the keys and pushes the values the set holds, as the scene agent's listener does.
    int32_t Hook() {
        // Hooking comes first because the push only reaches callbacks that are already registered.
        // The returned count is the number of rows hooked, which is lower than the table size when
        // audio keys are absent.
        const int32_t hooked = ScenePropertyKeys::HookAll(mpScene.get(), *mpSet);
        mpSet->CallAllKeyCallbacks(mpScene.get());
        return hooked;
    }
    // T must be the type of the key's row, or the handler is not reached. The flush delivers the
    // change before returning, so a test can check the scene on the next line.
    template <class T>
    void Change(const char* key, const T& value) {
        mpSet->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }

    std::unique_ptr<Scene> mpScene;
    // Callbacks on this set are keyed by mpScene, so the two are tied together until TearDown
    // separates them.
    PropertySet* mpSet = nullptr;
    float mSavedMaster = 1.0f;
    int32_t mSavedReverb = 0;
    float mSavedMusic = 1.0f;
};

TEST_F(SceneSettingsTest, TheTableHoldsEveryKeyOnceWithADescribedType) {
    std::set<std::string> keys;
    int32_t onlyWhenPresent = 0;
    for (size_t i = 0; i < ScenePropertyKeys::kCount; ++i) {
        const ScenePropertyKey& row = ScenePropertyKeys::GetTable()[i];
        SCOPED_TRACE(row.mKey);
        // The insert reports false for a name already in the set, so a duplicate row fails here
        // under its own key. The size check after the loop then pins the number of distinct names.
        EXPECT_TRUE(keys.insert(row.mKey).second);
        ASSERT_NE(row.mType(), nullptr);
        // Compares addresses, not contents: the lookup has to give back the very row in the table,
        // so a second row with the same name could not pass for it.
        EXPECT_EQ(ScenePropertyKeys::Find(Symbol(row.mKey)), &row);
        onlyWhenPresent += row.mbOnlyWhenPresent ? 1 : 0;
    }
    EXPECT_EQ(keys.size(), 109u);
    // The audio rows 10 to 19 are hooked only when the set has them.
    EXPECT_EQ(onlyWhenPresent, 10);
    EXPECT_EQ(ScenePropertyKeys::Find(Symbol("Scene Audio Event Banks"))->mType(),
              (TypeDescriptionOf<DCArray<FileName<SoundEventBankDummy>>>()));
    EXPECT_EQ(ScenePropertyKeys::Find(Symbol("FX Tonemap Type"))->mType(), TypeDescriptionOf<EnumTonemapType>());
    EXPECT_EQ(ScenePropertyKeys::Find(Symbol("Scene Audio Reverb"))->mType(), TypeDescriptionOf<SoundReverbPreset>());
    EXPECT_EQ(ScenePropertyKeys::Find(Symbol("Not A Scene Key")), nullptr);
}

TEST_F(SceneSettingsTest, AbsentKeysKeepTheDefaultsAndAbsentAudioKeysAreNotHooked) {
    // 109 rows less the 10 that need their key present leaves 99.
    EXPECT_EQ(Hook(), 99);
    EXPECT_FLOAT_EQ(mpScene->mTimeScale, 1.0f);
    EXPECT_TRUE(mpScene->mbInputEnabled);
    EXPECT_TRUE(mpScene->mbPreloadable);
    EXPECT_FLOAT_EQ(mpScene->mSettings.mFXTonemapWhitePoint, 1.0f);
    EXPECT_FLOAT_EQ(mpScene->mSettings.mFrameBufferScaleFactor, 1.0f);
    EXPECT_FLOAT_EQ(mpScene->mSettings.mHDRLightmapsIntensity, 1.0f);
    // Hooking an empty set must not look like a change, or a new scene would start with render
    // work pending.
    EXPECT_EQ(mpScene->mRenderChangeFlags, 0u);
    // An audio key added after the hooks were made reaches nothing until the scene agent is made again.
    Change<float>("Scene Audio: Master", 0.25f);
    EXPECT_FLOAT_EQ(SceneAudioState::sMasterLevel, mSavedMaster);
}

TEST_F(SceneSettingsTest, PresentValuesArePushedOnceWhenHooked) {
    mpSet->SetKeyValue<float>(Symbol("Scene Time Scale"), 0.5f, true);
    mpSet->SetKeyValue<bool>(Symbol("Scene Input Enabled"), false, true);
    mpSet->SetKeyValue<Color>(Symbol("Fog Color"), Color(0.5f, 0.25f, 0.0f, 1.0f), true);
    mpSet->SetKeyValue<EnumTonemapType>(Symbol("FX Tonemap Type"), EnumTonemapType(2), true);
    mpSet->SetKeyValue<float>(Symbol("Scene Audio: Master"), 0.75f, true);
    // Nothing is hooked yet, so this flush uses up the pending changes without touching the scene.
    // What the scene shows after Hook() therefore comes from the push inside it.
    PropertySet::FlushPendingCallbacks();
    // The 99 rows that are hooked regardless, plus the one audio row whose key is now present.
    EXPECT_EQ(Hook(), 100);
    EXPECT_FLOAT_EQ(mpScene->mTimeScale, 0.5f);
    EXPECT_FALSE(mpScene->mbInputEnabled);
    EXPECT_TRUE(mpScene->mSettings.mFogColor.Equals(Color(0.5f, 0.25f, 0.0f, 1.0f)));
    EXPECT_EQ(mpScene->mSettings.mFXTonemapType.mVal, 2);
    EXPECT_FLOAT_EQ(SceneAudioState::sMasterLevel, 0.75f);
    // A change made later reaches the scene through the same hook.
    Change<float>("Scene Time Scale", 2.0f);
    EXPECT_FLOAT_EQ(mpScene->mTimeScale, 2.0f);
}

TEST_F(SceneSettingsTest, TonemapValuesAreClamped) {
    Hook();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* mKey;
        float mValue;
        float mStored;
    } cases[] = {
        {"FX Tonemap Intensity", -2.0f, 0.0f},      {"FX Tonemap Intensity", 0.0f, 0.0f},
        {"FX Tonemap Intensity", 0.5f, 0.5f},       {"FX Tonemap Intensity", nan, 0.0f},
        {"FX Tonemap White Point", 0.0f, 0.000001f}, {"FX Tonemap White Point", -3.0f, 0.000001f},
        {"FX Tonemap White Point", 2.0f, 2.0f},     {"FX Tonemap White Point", nan, 0.000001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mKey) + " " + std::to_string(c.mValue));
        Change<float>(c.mKey, 7.0f); // a different value first, so the change is seen
        Change<float>(c.mKey, c.mValue);
        const SceneSettings& s = mpScene->mSettings;
        // The comparison is exact, so a NaN that was stored would fail, being unequal even to
        // itself.
        EXPECT_EQ(std::string(c.mKey) == "FX Tonemap Intensity" ? s.mFXTonemapIntensity : s.mFXTonemapWhitePoint,
                  c.mStored);
    }
}

TEST_F(SceneSettingsTest, NegativeLevelsAndPresetsOutsideTheTableAreIgnored) {
    // The three audio keys must exist before Hook(), or their rows would stay unhooked and the
    // later changes would be ignored for the wrong reason.
    mpSet->SetKeyValue<float>(Symbol("Scene Audio: Music"), 0.5f, true);
    mpSet->SetKeyValue<float>(Symbol("Scene Audio: Master"), 0.5f, true);
    mpSet->SetKeyValue<SoundReverbPreset>(Symbol("Scene Audio Reverb"), SoundReverbPreset(4), true);
    PropertySet::FlushPendingCallbacks();
    Hook();
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.5f);
    EXPECT_EQ(SceneAudioState::sReverbPreset, 4);
    // Rejected values leave the last good one in place instead of being clamped: -1 keeps the
    // level at 0.5, not 0. Presets are valid from 0 to kPresetCount - 1, so both neighbours of
    // that range are tried.
    Change<float>("Scene Audio: Music", -1.0f);
    Change<float>("Scene Audio: Master", -1.0f);
    Change<SoundReverbPreset>("Scene Audio Reverb", SoundReverbPreset(-1));
    Change<SoundReverbPreset>("Scene Audio Reverb", SoundReverbPreset(SoundReverbPreset::kPresetCount));
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(SceneAudioState::sMasterLevel, 0.5f);
    EXPECT_EQ(SceneAudioState::sReverbPreset, 4);
    // The limits themselves are accepted: zero is a real level, and kPresetCount - 1 is the last
    // preset.
    Change<float>("Scene Audio: Music", 0.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.0f);
    Change<SoundReverbPreset>("Scene Audio Reverb", SoundReverbPreset(SoundReverbPreset::kPresetCount - 1));
    EXPECT_EQ(SceneAudioState::sReverbPreset, SoundReverbPreset::kPresetCount - 1);
}

// Each key owns a fixed mask of change bits. LightEnv Intensity, for instance, raises 0x88, which
// is 0x80 and 0x08 together. Masks are compared whole, so an extra bit fails as well as a missing
// one.
TEST_F(SceneSettingsTest, RenderKeysMarkTheirBitsOnlyForAChange) {
    Hook();
    const struct {
        const char* mKey;
        uint32_t mMask;
    } floats[] = {
        {"FX Color Opacity", 0x02},          {"FX Ambient Occlusion Intensity", 0x02},
        {"LightEnv Intensity", 0x88},        {"LightEnv Reflection Intensity", 0x08},
        {"Specular Exponent Multiplier", 0x02}, {"HDR lightmaps Intensity", 0x08},
    };
    for (const auto& c : floats) {
        SCOPED_TRACE(c.mKey);
        mpScene->mRenderChangeFlags = 0;
        Change<float>(c.mKey, 3.0f);
        EXPECT_EQ(mpScene->mRenderChangeFlags, c.mMask);
        // With the flags cleared again, the same 3.0 must leave them at zero; otherwise a set that
        // repeats its values would cause render work each time.
        mpScene->mRenderChangeFlags = 0;
        Change<float>(c.mKey, 3.0f);
        EXPECT_EQ(mpScene->mRenderChangeFlags, 0u);
    }
    const struct {
        const char* mKey;
        uint32_t mMask;
    } bools[] = {{"FX Color Enabled", 0x22}, {"FX Ambient Occlusion Enabled", 0x0A}, {"FX DOF Enabled", 0x20},
                 {"FX Brush Outline Enable", 0x20}, {"LightEnv Reflection Enabled", 0x28}};
    for (const auto& c : bools) {
        SCOPED_TRACE(c.mKey);
        mpScene->mRenderChangeFlags = 0;
        Change<bool>(c.mKey, true);
        EXPECT_EQ(mpScene->mRenderChangeFlags, c.mMask);
    }
    // Keys that only store raise nothing.
    mpScene->mRenderChangeFlags = 0;
    Change<float>("Fog Near Plane", 4.0f);
    Change<bool>("Fog Enabled", true);
    EXPECT_EQ(mpScene->mRenderChangeFlags, 0u);
    EXPECT_FLOAT_EQ(mpScene->mSettings.mFogNearPlane, 4.0f);
    EXPECT_TRUE(mpScene->mSettings.mbFogEnabled);
}

// The flags are deliberately not cleared between the two changes. A handler that stopped early
// because 0x08 was already raised would leave the first colour, red, in place.
TEST_F(SceneSettingsTest, AmbientColorChangesTheMemberEvenWhileItsBitIsPending) {
    Hook();
    Change<Color>("Ambient Color", Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(mpScene->mRenderChangeFlags, 0x08u);
    Change<Color>("Ambient Color", Color(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(mpScene->mRenderChangeFlags, 0x08u);
    EXPECT_TRUE(mpScene->mAmbientColor.Equals(Color(0.0f, 1.0f, 0.0f, 1.0f)));
}

TEST_F(SceneSettingsTest, TheLightProbeListIsMadeOnlyForAChangedLightingKey) {
    Hook();
    Change<bool>("LightEnv Enabled", true);
    Change<bool>("LightEnv Enabled", false);
    // Same value again through a new scene: nothing made.
    delete mpScene->mpLightProbeList;
    // The pointer is cleared by hand after the delete, so the next check can tell a list that was
    // made from the stale address, and nothing later uses freed memory.
    mpScene->mpLightProbeList = nullptr;
    // The key already holds false, so no change arrives and no list is made. Turning it to true is
    // a change, which makes the list and raises both 0x80 and 0x08.
    Change<bool>("LightEnv Enabled", false);
    EXPECT_EQ(mpScene->mpLightProbeList, nullptr);
    Change<bool>("LightEnv Enabled", true);
    EXPECT_NE(mpScene->mpLightProbeList, nullptr);
    EXPECT_EQ(mpScene->mRenderChangeFlags & 0x88u, 0x88u);
}

TEST_F(SceneSettingsTest, SaveGameExclusionFollowsTheKeyBothWays) {
    Hook();
    Change<bool>("Exclude From Save Games", true);
    EXPECT_EQ(mpScene->GetSceneFlags() & Scene::eExcludeFromSaveGames, 1u);
    Change<bool>("Exclude From Save Games", false);
    EXPECT_EQ(mpScene->GetSceneFlags() & Scene::eExcludeFromSaveGames, 0u);
}

TEST_F(SceneSettingsTest, TheColorOverrideStandsInForTheColorEffect) {
    Hook();
    Change<Color>("FX Color Tint", Color(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_FALSE(mpScene->IsColorFxEnabled());
    // Clears the bits left by the tint change, so that the 0x22 below comes from the override
    // calls alone.
    mpScene->mRenderChangeFlags = 0;
    mpScene->SetFXColorOverride(true);
    mpScene->SetFXColorOverrideTint(Color(1.0f, 1.0f, 1.0f, 1.0f));
    mpScene->SetFXColorOverrideOpacity(0.5f);
    EXPECT_EQ(mpScene->mRenderChangeFlags, 0x22u);
    EXPECT_TRUE(mpScene->IsColorFxEnabled());
    EXPECT_TRUE(mpScene->GetFXColorTint().Equals(Color(1.0f, 1.0f, 1.0f, 1.0f)));
    EXPECT_FLOAT_EQ(mpScene->GetFXColorOpacity(), 0.5f);
    // The override keeps its own tint beside the one from the key, so switching it off brings back
    // 0.1, 0.2, 0.3 without the key being set again.
    mpScene->SetFXColorOverride(false);
    EXPECT_TRUE(mpScene->GetFXColorTint().Equals(Color(0.1f, 0.2f, 0.3f, 1.0f)));
}

// Scenes in the open list stand by ascending priority, and a scene placed again goes after those
// with the same value. Both start at 1 with mpScene in front; setting 1 again puts it behind the
// other scene, and -4 brings it back to the head.
TEST_F(SceneSettingsTest, ARenderPrioritySetAgainMovesTheSceneBehindItsEquals) {
    auto other = std::make_unique<Scene>();
    other->mName = "other";
    mpScene->mRenderPriority = 1;
    other->mRenderPriority = 1;
    mpScene->mbActive = other->mbActive = true;
    Scene::PlaceInOpenSceneList(mpScene.get());
    Scene::PlaceInOpenSceneList(other.get());
    ASSERT_EQ(Scene::OpenSceneList().GetHead(), mpScene.get());
    Hook();
    Change<int32_t>("Scene Render Priority", 1);
    // Equal values are not announced again: the scene moves when its handler runs with the same value.
    mpScene->SetRenderPriority(1);
    EXPECT_EQ(Scene::OpenSceneList().GetHead(), other.get());
    Change<int32_t>("Scene Render Priority", -4);
    EXPECT_EQ(Scene::OpenSceneList().GetHead(), mpScene.get());
    // The list is shared by all scenes and holds these two by pointer, so they are taken out
    // before either is destroyed.
    Scene::RemoveFromOpenSceneList(mpScene.get());
    Scene::RemoveFromOpenSceneList(other.get());
}

TEST_F(SceneSettingsTest, AudioAgentsNamedWithoutALiveAgentAreNull) {
    // Gives "speaker" a record in the scene but no live agent, while "nobody" has no record at
    // all. Both cases must give an empty result.
    ASSERT_NE(mpScene->CreateAgentInfo("speaker"), nullptr);
    mpSet->SetKeyValue<String>(Symbol("Scene Audio: Listener"), String("speaker"), true);
    mpSet->SetKeyValue<String>(Symbol("Scene Audio: Player Origin"), String("nobody"), true);
    PropertySet::FlushPendingCallbacks();
    Hook();
    EXPECT_FALSE(mpScene->GetAudioListener());
    EXPECT_FALSE(mpScene->GetAudioPlayerOrigin());
}

TEST_F(SceneSettingsTest, WalkBoxesThatDoNotLoadLeaveAnEmptyHandle) {
    Hook();
    Change<Handle<WalkBoxes>>("Walk Boxes", Handle<WalkBoxes>(ResourceAddress(Symbol("missing.wbox"))));
    // A failed load must leave the handle empty, not naming a resource that is not there.
    EXPECT_TRUE(mpScene->mhWalkBoxes.IsEmpty());
}

// A stored set decides the type of each key, not the scene: a key of another type than its row's reaches no
// handler (the callback list passes it over with a message), and the scene keeps what it had.
TEST_F(SceneSettingsTest, KeysOfTheWrongTypeFromAFileReachNoHandler) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("scene.prop");
    {
        PropertySet written;
        written.SetKeyValue<int32_t>(Symbol("FX Tonemap Intensity"), -2, true);
        written.SetKeyValue<float>(Symbol("Scene Render Priority"), 3.5f, true);
        written.SetKeyValue<String>(Symbol("Scene Time Scale"), String("fast"), true);
        written.SetKeyValue<int32_t>(Symbol("Scene Audio: Music"), 0, true);
        written.SetKeyValue<float>(Symbol("Scene Input Enabled"), 0.0f, true);
        written.SetKeyValue<float>(Symbol("Shadow Color"), 1.0f, true);
        ASSERT_TRUE(written.SaveToFile(String(path.c_str())));
    }
    PropertySet* read = Own(PropertySet::LoadFromFile(String(path.c_str())));
    ASSERT_NE(read, nullptr);
    // The mistyped keys reach mpSet only through its parent, so this also covers values that are
    // inherited and not set directly.
    mpSet->AddParent(H(read), false, false, false, false);
    // Read from the scene instead of written as a number, since the check is that hooking leaves
    // it alone, whatever the default is.
    const float intensityBefore = mpScene->mSettings.mFXTonemapIntensity;
    // The recorder has to exist before Hook(), because the messages are printed during the push.
    ConsoleRecorder console("Callbacks");
    Hook();
    EXPECT_EQ(mpScene->mSettings.mFXTonemapIntensity, intensityBefore);
    EXPECT_EQ(mpScene->mRenderPriority, 0);
    EXPECT_FLOAT_EQ(mpScene->mTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), mSavedMusic);
    EXPECT_TRUE(mpScene->mbInputEnabled);
    EXPECT_EQ(mpScene->mRenderChangeFlags, 0u);
    // One message for each of the six mistyped keys, so none of them is dropped silently.
    EXPECT_EQ(console.Lines().size(), 6u);
    // The same key with the right type works.
    Change<float>("FX Tonemap Intensity", 0.25f);
    EXPECT_FLOAT_EQ(mpScene->mSettings.mFXTonemapIntensity, 0.25f);
    mpSet->ClearParents();
}

// Calls the hook without the callback list, so the hook's own type check is what is tested. The
// row takes an int32_t: a value labelled float or given no type at all must leave the priority at
// 0, and only the matching type lets 7 through.
TEST_F(SceneSettingsTest, AHookCalledDirectlyWithoutTheRowsTypeReadsNothing) {
    const ScenePropertyKey* row = ScenePropertyKeys::Find(Symbol("Scene Render Priority"));
    ASSERT_NE(row, nullptr);
    SceneKeyHook hook(mpScene.get(), row);
    const double wide = 12345.0;
    hook.Call(&wide, TypeDescriptionOf<float>());
    hook.Call(&wide, nullptr);
    EXPECT_EQ(mpScene->mRenderPriority, 0);
    const int32_t priority = 7;
    hook.Call(&priority, TypeDescriptionOf<int32_t>());
    EXPECT_EQ(mpScene->mRenderPriority, 7);
}

} // namespace
