// Render features (what the device and the quality level allow, what scripts switched off) and the render
// preferences kept in step with their keys.

#include "render/RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks that feature switches and preference flags report to the rest of the renderer only when
// something really changes. The fixture hooks the two notification points of RenderPrefs and
// collects their arguments in these vectors, which each test compares with the calls it expects.
// Feature words come from the device's capabilities, so a device has to be initialized before the
// table is created. The preference test goes from key to pending callback to flag, and so flushes
// callbacks before it looks.
std::vector<uint32_t> gRefreshes;
std::vector<int32_t> gLightNotes;

class RenderFeaturesTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        gRefreshes.clear();
        gLightNotes.clear();
        RenderPrefs::spRefreshScenes = [](uint32_t flags) { gRefreshes.push_back(flags); };
        RenderPrefs::spNotifyLights = [](int32_t level) { gLightNotes.push_back(level); };
    }
    // Quality level and preferences are global and would carry over into the next test, so both go
    // back to their defaults before the device fixture is taken down.
    void TearDown() override {
        RenderSetCurrentQualityLevel(0);
        RenderPrefs::Get() = RenderPrefs();
        RenderDeviceTest::TearDown();
    }
};

} // namespace

TEST_F(RenderFeaturesTest, SupportWordsFollowTheDevicesCapabilities) {
    GfxRecordingConfig noIntz;
    noIntz.mFormats.erase(eGfxFormat_INTZ);
    // Four targets that must share one bit depth: capability 16 without 17, so no "brush" at level 1.
    GfxRecordingConfig sharedDepths;
    // The adapter's and the device's capabilities are separate structures, so each limit is set in
    // both to keep them in agreement.
    sharedDepths.mAdapterCaps.mbIndependentTargetBitDepths = sharedDepths.mDeviceCaps.mbIndependentTargetBitDepths = false;
    sharedDepths.mAdapterCaps.mMaxSimultaneousTargets = sharedDepths.mDeviceCaps.mMaxSimultaneousTargets = 4;
    GfxRecordingConfig fewTargets;
    fewTargets.mAdapterCaps.mMaxSimultaneousTargets = fewTargets.mDeviceCaps.mMaxSimultaneousTargets = 2;
    fewTargets.mFormats.erase(eGfxFormat_INTZ);
    // Each bit is a feature, with one word per quality level. 0x1FF is all nine; 0xFF lacks bit 8,
    // which needs INTZ. At level 1 bits 5 and 8 are always missing, giving 0xDF, and without
    // capability 17 bit 6 goes too, giving 0x9F.
    struct Case {
        const char* what;
        GfxRecordingConfig config;
        uint32_t level0, level1;
    } cases[] = {
        {"INTZ and four targets", GfxRecordingConfig(), 0x1FF, 0xDF},
        {"no INTZ", noIntz, 0xFF, 0xDF},
        {"no INTZ, two targets", fewTargets, 0xFF, 0x9F},
        {"four targets of one bit depth", sharedDepths, 0x1FF, 0x9F},
    };
    for (const Case& c : cases) {
        mConfig = c.config;
        ASSERT_TRUE(Initialize()) << c.what;
        EXPECT_EQ(RenderDevice::HasCapability(17), (c.level1 & 0x40) != 0) << c.what;
        RenderFeatureTable::Create();
        // A second Create must leave the table with the same words as the first.
        RenderFeatureTable::Create();
        ASSERT_TRUE(RenderFeatureTable::Get());
        EXPECT_EQ(RenderFeatureTable::Get()->mWords[0], c.level0) << c.what;
        EXPECT_EQ(RenderFeatureTable::Get()->mWords[1], c.level1) << c.what;
        EXPECT_EQ(RenderFeatureTable::Get()->mWords[2], 0u) << c.what;
        // "lineardepth" only with INTZ and never at quality level 1.
        const int32_t linearDepth = RenderFeatureTable::FindFeature(Symbol("lineardepth"));
        EXPECT_EQ(linearDepth, 8);
        EXPECT_EQ(IsRenderFeatureEnabled(linearDepth), c.level0 == 0x1FF) << c.what;
        RenderSetCurrentQualityLevel(1);
        EXPECT_FALSE(IsRenderFeatureEnabled(linearDepth)) << c.what;
        EXPECT_FALSE(IsRenderFeatureEnabled(RenderFeatureTable::FindFeature(Symbol("motionblur")))) << c.what;
        // Back to level 0 because the next case starts by asking about features at that level.
        RenderSetCurrentQualityLevel(0);
        RenderFeatureTable::Destroy();
        // The capabilities are those of the initialized device, so table and device both go before
        // the next case brings another configuration.
        RenderDevice::Shutdown();
    }
}

// A refresh is sent only when the feature's state flips: off, off, on makes two refreshes, not
// three. A call that can't change anything, for lack of a valid index or a table, must send none.
TEST_F(RenderFeaturesTest, SwitchingAFeatureRefreshesTheScenesOnlyWhenItChanges) {
    ASSERT_TRUE(Initialize());
    RenderFeatureTable::Create();
    const int32_t glow = RenderFeatureTable::FindFeature(Symbol("GLOW"));
    ASSERT_EQ(glow, 4) << "names are case-blind symbols";
    EXPECT_TRUE(IsRenderFeatureEnabled(glow));
    SetRenderFeatureEnabled(glow, false);
    SetRenderFeatureEnabled(glow, false);
    EXPECT_FALSE(IsRenderFeatureEnabled(glow));
    EXPECT_EQ(gRefreshes, std::vector<uint32_t>{255}) << "off twice refreshes once";
    SetRenderFeatureEnabled(glow, true);
    EXPECT_TRUE(IsRenderFeatureEnabled(glow));
    EXPECT_EQ(gRefreshes.size(), 2u);

    // Names that are none of the nine, and bits out of range, change nothing.
    const int32_t unknown = RenderFeatureTable::FindFeature(Symbol("bloom"));
    EXPECT_EQ(unknown, -1);
    // An unknown name gives -1, and callers may pass that straight on, so both functions have to
    // check the range before they use the index as a bit number.
    SetRenderFeatureEnabled(unknown, false);
    SetRenderFeatureEnabled(40, false);
    EXPECT_FALSE(IsRenderFeatureEnabled(unknown));
    EXPECT_FALSE(IsRenderFeatureEnabled(40));
    EXPECT_EQ(gRefreshes.size(), 2u);

    // Without a table every feature is off and nothing is found.
    RenderFeatureTable::Destroy();
    EXPECT_FALSE(IsRenderFeatureEnabled(0));
    EXPECT_EQ(RenderFeatureTable::FindFeature(Symbol("normalmap")), -1);
    SetRenderFeatureEnabled(0, false);
    EXPECT_EQ(gRefreshes.size(), 2u);
}

// Register does nothing until the preferences exist, and hooks each key once however often it is
// called. A key hooked twice would show as two refreshes, {72, 72} instead of {72}. Each key
// drives one flag, and some also refresh the scenes; only "Gamma Correct" notifies the lights as
// well.
TEST_F(RenderFeaturesTest, RenderPreferencesFollowTheirKeys) {
    RenderPrefs::Register();
    EXPECT_FALSE(RenderPrefs::Get().mbRegistered) << "no preferences yet";
    Preferences();
    RenderPrefs::Register();
    RenderPrefs::Register();
    ASSERT_TRUE(RenderPrefs::Get().mbRegistered);
    // Drops whatever registering itself has sent, so that only changes of keys are counted.
    gRefreshes.clear();
    struct Case {
        const char* key;
        bool RenderPrefs::*flag;
        std::vector<uint32_t> refreshes;
        std::vector<int32_t> lights;
    } cases[] = {
        {"Legacy Light Limits", &RenderPrefs::mbLegacyLightLimits, {72}, {}},
        {"Extended Specular", &RenderPrefs::mbExtendedSpecular, {72}, {}},
        {"Force Load Full Textures", &RenderPrefs::mbForceLoadFullTextures, {}, {}},
        {"Enable Brush Outline", &RenderPrefs::mbEnableBrushOutline, {}, {}},
        {"Gamma Correct", &RenderPrefs::mbGammaCorrect, {255}, {3}},
    };
    for (const Case& c : cases) {
        gRefreshes.clear();
        gLightNotes.clear();
        EXPECT_FALSE(RenderPrefs::Get().*c.flag) << c.key << " starts off";
        Preferences().SetKeyValue<bool>(Symbol(c.key), true, true);
        // The callback may still be waiting after the key is set; the flag is certain to have
        // followed only after the flush.
        PropertySet::FlushPendingCallbacks();
        EXPECT_TRUE(RenderPrefs::Get().*c.flag) << c.key;
        EXPECT_EQ(gRefreshes, c.refreshes) << c.key << ": registered once, refreshed once";
        EXPECT_EQ(gLightNotes, c.lights) << c.key;
        // The same value again changes nothing.
        Preferences().SetKeyValue<bool>(Symbol(c.key), true, true);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(gRefreshes, c.refreshes) << c.key;
    }
    RenderPrefs::Unregister();
    EXPECT_FALSE(RenderPrefs::Get().mbRegistered);
    // The loop left this key on. Turning it off would clear the flag if a callback were still
    // hooked, and the flush makes sure that such a callback would have run before the check.
    Preferences().SetKeyValue<bool>(Symbol("Extended Specular"), false, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(RenderPrefs::Get().mbExtendedSpecular) << "no callback is left";
}
